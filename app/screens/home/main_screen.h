#pragma once

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

namespace app {

// The main frame of a signed-in user. For now it holds only the sign-out: AuthService.logout, then
// "/login" as the only page.
class MainScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MainScreenModel)
    Q_PROPERTY(bool isLoggingOut READ isLoggingOut NOTIFY isLoggingOutChanged)

public:
    explicit MainScreen(QObject* parent = nullptr);

    bool isLoggingOut() const { return _isLoggingOut; }

    // The logout button (ignored while a logout runs).
    Q_INVOKABLE void logout();
    QCoro::Task<> _logout();

signals:
    void isLoggingOutChanged();

private:
    bool _isLoggingOut = false;
};

}  // namespace app
