#pragma once

#include "platform/clock.h"
#include "shell/tray/tray_host.h"

#include <QByteArray>
#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace app {

class ClockTimer;
class ProxyService;

// The notification-area icon and its menu: a colour icon while the proxy runs and a grey one
// otherwise, the tooltip "Larkvale加速", and a context menu that repeats the main actions (window,
// connect and disconnect, nodes with their delays, delay test, mode, TUN, run at logon, configuration
// reload, quit). It follows ProxyService and rebuilds the menu after every change and after each of its
// own actions. Closing the window only hides it, so this is the way back to it and the one place
// where the module ends.
class TrayService : public QObject {
    Q_OBJECT
public:
    static TrayService& instance();

    static constexpr const char* kToolTip = "Larkvale加速";
    static constexpr const char* kIconAsset = "assets/images/icon/app_icon.png";
    static constexpr int kIconSize = 256;

    // The tray the service drives; start-up installs the real one, tests a fake.
    void setHost(TrayHost* host);
    TrayHost* host() const { return _host; }

    // Icon, menu, listeners, node names; called once by the start-up, which does not wait for it.
    QCoro::Task<> init();
    QCoro::Task<> updateIcon();
    QCoro::Task<> updateMenu();
    QCoro::Task<> loadNodes();
    // The home page calls this after each successful subscription load.
    QCoro::Task<> refreshNodes();
    void onProxyStateChanged();
    void onTrayEvent(const app::TrayEvent& event);

    // --- click actions ---
    QCoro::Task<> showMainWindow();
    // wasRunning: how the menu showed the proxy when it was built.
    QCoro::Task<> toggleProxy(bool wasRunning);
    QCoro::Task<> selectNode(QString name);
    QCoro::Task<> selectMode(QString mode);
    QCoro::Task<> toggleTun();
    QCoro::Task<> runDelayTest();
    QCoro::Task<> toggleAutoStart();
    QCoro::Task<> reloadConfig();
    QCoro::Task<> quit();

    // --- icon files in the temporary folder ---
    QCoro::Task<std::optional<QString>> buildColorIcon();
    QCoro::Task<std::optional<QString>> buildGrayIcon();
    // The colour file's path (built when missing), else the asset's own path.
    QCoro::Task<QString> colorIcon();
    static QString colorIconFilePath();
    static QString grayIconFilePath();
    // Exactly 256 x 256 by nearest-neighbour sampling; a 256 x 256 image is returned unchanged.
    static QImage resizeToIconSize(const QImage& source);
    // BT.601 luminance for red, green and blue; alpha times 0.6.
    static QImage grayAndFaded(const QImage& source);
    // The ICO container holding one 256 x 256 PNG.
    static QByteArray icoContainer(const QByteArray& png);

    // --- state (tests read it) ---
    QStringList nodeNames() const { return _nodeNames; }
    QHash<QString, int> trayDelays() const { return _trayDelays; }
    std::optional<bool> autoStartEnabled() const { return _autoStartEnabled; }
    std::optional<bool> wasRunning() const { return _wasRunning; }

    // --- what lies outside the tray ---
    // The full reload of the configuration and the services that depend on it.
    void setConfigReloader(std::function<QCoro::Task<>()> reloader) { _configReloader = std::move(reloader); }
    // Ends the process with the code; by default at once.
    void setProcessExit(std::function<void(int)> exit) { _processExit = std::move(exit); }
    // How long quit waits for its clean-up before it ends the process anyway (3 s).
    void setQuitFallback(std::chrono::milliseconds delay) { _quitFallback = delay; }

    // Back to the first state, listeners removed (tests).
    void resetForTests();

private:
    TrayService();

    bool proxyRunning() const;
    QCoro::Task<QList<TrayMenuItem>> nodeSubmenu();
    QCoro::Task<QString> autoSelectLabel();
    QCoro::Task<bool> autoStartState();
    QString nodeLabel(const QString& name) const;
    void endProcess(int code);

    ProxyService& _proxy;
    QPointer<TrayHost> _host;
    QMetaObject::Connection _hostConnection;
    QMetaObject::Connection _proxyConnection;
    QStringList _nodeNames;
    QHash<QString, int> _trayDelays;
    std::optional<bool> _wasRunning;
    std::optional<bool> _autoStartEnabled;
    std::optional<QString> _colorIconPath;
    std::optional<QString> _grayIconPath;
    std::function<QCoro::Task<>()> _configReloader;
    std::function<void(int)> _processExit;
    std::chrono::milliseconds _quitFallback{3000};
    std::unique_ptr<ClockTimer> _quitTimer;
    quint64 _menuBuild = 0;  // the latest menu build; older ones are dropped
};

}  // namespace app
