#pragma once

#include "shell/state/shell_enums.h"

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <optional>

namespace app {

// The first page of the module. After a fixed wait it decides from the stored credentials alone
// (no network) whether the user goes to the main frame or to the login page, and shows that route as
// the only page. Its view shows a spinner until then.
class AuthChecker : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AuthCheckerModel)
    // The login check is still waiting.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)

public:
    // How long the gate waits before it looks at the credentials.
    static constexpr std::chrono::milliseconds kWait{2000};

    explicit AuthChecker(QObject* parent = nullptr);

    // Starts the login check once (the view calls it when it is created); later calls do nothing.
    Q_INVOKABLE void start();

    bool loading() const { return !_result.has_value(); }
    // The answer of the login check, once it has finished (false also for a failed check).
    std::optional<bool> result() const { return _result; }

    // Waits, then answers whether a login is stored.
    QCoro::Task<bool> checkAuthState();

    // The device class, detected once per process.
    static DeviceType deviceType();

signals:
    void changed();

private:
    QCoro::Task<> run();
    void logBuild(const QString& connectionState) const;

    bool _started = false;
    std::optional<bool> _result;
    bool _failed = false;
};

}  // namespace app
