#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

namespace app {

// The about page: the application's identity, its version and build number with the update check,
// the state of the IP geolocation database with a button that downloads a fresh copy, and the
// features list.
class AboutScreen : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(AboutScreenModel)
    // 0 while the application information is read, 1 when it failed, 2 when it is shown.
    Q_PROPERTY(int appInfoState READ appInfoState NOTIFY changed)
    Q_PROPERTY(QString version READ version NOTIFY changed)
    Q_PROPERTY(QString buildNumber READ buildNumber NOTIFY changed)
    Q_PROPERTY(bool canCheckForUpdate READ canCheckForUpdate CONSTANT)
    Q_PROPERTY(bool isCheckingUpdate READ isCheckingUpdate NOTIFY changed)
    Q_PROPERTY(bool hasCheckedUpdate READ hasCheckedUpdate NOTIFY changed)
    // The newer version found by the last check; empty when there is none.
    Q_PROPERTY(QString updateVersion READ updateVersion NOTIFY changed)
    Q_PROPERTY(bool isUpdatingGeodata READ isUpdatingGeodata NOTIFY changed)
    Q_PROPERTY(QString geodataStatus READ geodataStatus NOTIFY changed)

public:
    // The application's update check: the newer version when there is one. May throw. The shell's
    // version service installs it with the dialog that offers the update.
    using UpdateCheck = std::function<QCoro::Task<std::optional<QString>>()>;
    using UpdateDialog = std::function<QCoro::Task<>(QString version)>;
    static void setUpdateCheck(UpdateCheck check, UpdateDialog dialog);

    explicit AboutScreen(QObject* parent = nullptr);

    int appInfoState() const { return _appInfoState; }
    QString version() const { return _version; }
    QString buildNumber() const { return _buildNumber; }
    bool canCheckForUpdate() const;
    bool isCheckingUpdate() const { return _isCheckingUpdate; }
    bool hasCheckedUpdate() const { return _hasCheckedUpdate; }
    QString updateVersion() const { return _updateResult.value_or(QString()); }
    bool isUpdatingGeodata() const { return _isUpdatingGeodata; }
    QString geodataStatus() const { return _geodataStatus; }

    // The view calls it once when the page is created: reads the application information and the
    // database state.
    Q_INVOKABLE void start();
    Q_INVOKABLE void startGeodataUpdate();
    Q_INVOKABLE void startUpdateCheck();

    QCoro::Task<> loadGeodataStatus();
    QCoro::Task<> updateGeodata();
    QCoro::Task<> checkForUpdate();

signals:
    void changed();

private:
    void loadAppInfo();

    int _appInfoState = 0;
    QString _version;
    QString _buildNumber;
    bool _isCheckingUpdate = false;
    std::optional<QString> _updateResult;
    bool _hasCheckedUpdate = false;
    bool _isUpdatingGeodata = false;
    QString _geodataStatus = QStringLiteral("加载中...");
    bool _started = false;
};

}  // namespace app
