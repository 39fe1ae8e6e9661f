#include "module/module_startup.h"

#include "config/app_config_service.h"
#include "config/crypto_config.h"
#include "config/secure_storage.h"
#include "log/log.h"
#include "log/log_service.h"
#include "module/wiring.h"
#include "panel/aes_util.h"
#include "panel/network_service.h"
#include "panel/region_detector.h"
#include "panel/token_service.h"
#include "platform/app_info.h"
#include "proxy/core_controller.h"
#include "proxy/geodata_service.h"
#include "proxy/proxy_service.h"
#include "proxy/system_proxy_service.h"
#include "shell/guarded_step.h"
#include "shell/startup_state.h"
#include "shell/tray/tray_host.h"
#include "shell/tray/tray_service.h"
#include "shell/window/window_service.h"
#include "shell/window/window_service_scope.h"
#include "state/theme_provider.h"
#include "state/user_provider.h"

#include <QApplication>
#include <QCoreApplication>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlError>
#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

namespace app {
namespace {

void mainLog(const QString& message)
{
    logLine(u"Main", message);
}

// One start-up step in its own guard: a failure is logged with the step's text and start-up goes on.
template <typename Step>
QCoro::Task<bool> guarded(QString failureText, Step step)
{
    return guardedStep(&mainLog, std::move(failureText), std::move(step));
}

// Starts a background operation without waiting; its failure is only logged.
template <typename Step>
void startInBackground(QString failureText, Step step, std::function<void()> onDone = {})
{
    startGuardedStep(&mainLog, std::move(failureText), std::move(step), std::move(onDone));
}

// Started as the first action of the start-up; the timing lines of the log read it. (A process-wide
// value rather than a capture: closures with captures handed to an awaited coroutine call are
// destroyed twice by this compiler.)
QElapsedTimer& startupStopwatch()
{
    static QElapsedTimer stopwatch;
    return stopwatch;
}

QString elapsedMs()
{
    return QString::number(startupStopwatch().elapsed());
}

void installErrorHook(QQmlApplicationEngine* engine)
{
    // The hook writes each warning once; the engine no longer prints it as a Qt message too.
    engine->setOutputWarningsToStandardError(false);
    QObject::connect(engine, &QQmlEngine::warnings, engine, [](const QList<QQmlError>& errors) {
        for (const QQmlError& error : errors) {
            const QString text = error.description();
            if (ModuleStartup::isIgnoredError(text))
                continue;
            mainLog(QStringLiteral("Qt 错误: ") + text);
            mainLog(QStringLiteral("堆栈: ") + error.url().toString() + QLatin1Char(':') + QString::number(error.line()));
        }
    });
}

void installExitCleanup()
{
    ExitCleanup cleanup;
    cleanup.disableSystemProxy = []() -> QCoro::Task<> {
        if (!co_await SystemProxyService::disable())
            throw std::runtime_error("系统代理关闭失败");
    };
    cleanup.stopCore = []() -> QCoro::Task<> { co_await CoreController::instance().stop(); };
    auto* scope = new WindowServiceScope(std::move(cleanup), QCoreApplication::instance());  // lives until exit
    scope->attach();
}

}  // namespace

std::optional<DeviceType>& currentDeviceType()
{
    static std::optional<DeviceType> type;
    return type;
}

QCoro::Task<> detectDeviceType()
{
    if (!currentDeviceType())
        currentDeviceType() = DeviceType::desktop;
    co_return;
}

bool ModuleStartup::isIgnoredError(const QString& text)
{
    return text.contains(QLatin1String("_pressedKeys.containsKey")) || text.contains(QLatin1String("KeyDownEvent is dispatched"));
}

namespace {

bool& startupStarted()
{
    static bool started = false;
    return started;
}

}  // namespace

void ModuleStartup::allowRestartForTests()
{
    startupStarted() = false;
}

QCoro::Task<> ModuleStartup::run(QQmlApplicationEngine* engine, Options options)
{
    if (startupStarted())
        co_return;
    startupStarted() = true;

    // The composition root: every seam between the services, before any of them starts.
    wireServices();

    // 1. Stopwatch.
    startupStopwatch().start();
    mainLog(QStringLiteral("🚀 应用启动开始"));

    // 2. The engine holds the root view; its window stays hidden until the first frame is released.
    mainLog(QStringLiteral("⏱️ Qt 绑定完成: ") + elapsedMs() + QStringLiteral("ms"));

    // 3. Watchdog: the first frame appears after 3 s at the latest.
    QTimer::singleShot(options.watchdog, [] {
        if (StartupState::instance().releaseFrame())
            mainLog(QStringLiteral("⚠️ 启动超时 (3s)，强制移除启动图"));
    });

    // 4. Errors of the UI toolkit go to the log.
    installErrorHook(engine);

    // 5. Window. (The window service handles its own failures.)
    co_await guarded(QStringLiteral("窗口初始化失败: "), []() -> QCoro::Task<> {
        co_await WindowService::instance().initWindow();
        mainLog(QStringLiteral("窗口初始化完成"));
    });

    // 6. Application information.
    co_await guarded(QStringLiteral("开机自启服务初始化失败: "), []() -> QCoro::Task<> {
        (void)AppInfo::current();
        mainLog(QStringLiteral("开机自启服务初始化完成"));
        co_return;
    });

    // 7. Device.
    co_await guarded(QStringLiteral("设备检测失败: "), [] { return detectDeviceType(); });

    // 8. Logging.
    co_await guarded(QStringLiteral("日志服务初始化失败: "), []() -> QCoro::Task<> {
        const std::optional<QString> folder = co_await LogService::instance().init(LogService::fileLogSwitch());
        if (folder)
            mainLog(QStringLiteral("日志目录: ") + *folder);
    });

    // 9. Panel transport.
    co_await guarded(QStringLiteral("网络服务初始化失败: "), []() -> QCoro::Task<> {
        NetworkService::instance().init();
        co_return;
    });

    // 10. Configuration.
    co_await guarded(QStringLiteral("应用配置初始化失败: "), []() -> QCoro::Task<> {
        co_await AppConfigService::instance().init();
        mainLog(QStringLiteral("⏱️ 应用配置完成: ") + elapsedMs() + QStringLiteral("ms"));
    });

    // 11. Request-path encryption.
    co_await guarded(QStringLiteral("AES 工具初始化失败: "), []() -> QCoro::Task<> {
        co_await AesUtil::init();
        CryptoConfig::logStatus();
    });

    // 12. Token.
    co_await guarded(QStringLiteral("Token 服务初始化失败: "), []() -> QCoro::Task<> {
        co_await TokenService::instance().init();
        mainLog(QStringLiteral("⏱️ Token 服务完成: ") + elapsedMs() + QStringLiteral("ms"));
    });

    // 13. Background services, started in this order and never awaited. Those that no page needs at
    // once (the geodata, the region probes, the old protected store, the tray with its icon files) wait
    // for the first frame when the runner offers that, so that they do not hold it back; the proxy's
    // port, settings and state and the clean-up of a system proxy left on start here, before the user state.
    struct BackgroundStep {
        bool waitsForFirstFrame;
        std::function<void()> start;
    };
    const std::vector<BackgroundStep> background = {
        {true, [] { startInBackground(QStringLiteral("地理数据库初始化失败: "), [] { return GeodataService::instance().init(); }); }},
        {true, [] {
             startInBackground(QStringLiteral("地区检测服务初始化失败: "), []() -> QCoro::Task<> {
                 RegionDetector::instance().init();
                 co_return;
             });
         }},
        {false, [] { startInBackground(QStringLiteral("代理端口服务初始化失败: "), [] { return ProxyService::loadProxyPort(); }); }},
        {false, [] { startInBackground(QStringLiteral("订阅设置服务初始化失败: "), [] { return ProxyService::loadProxySettings(); }); }},
        {true, [] {
             startInBackground(QStringLiteral("Windows DPAPI 迁移失败: "),
                               [] { return SecureStorage::instance().migrateLegacyStore(); });
         }},
        {true, [] {
             startInBackground(QStringLiteral("托盘服务初始化失败: "), []() -> QCoro::Task<> {
                 TrayService& tray = TrayService::instance();
                 if (!tray.host()) {
                     // The tray icon and its menu are widgets: they need the widget application.
                     if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
                         throw std::runtime_error("托盘需要 QApplication");
                     tray.setHost(new QtTrayHost(QCoreApplication::instance()));  // lives until exit
                 }
                 co_await tray.init();
             });
         }},
        {false, [] {
             startInBackground(
                 QStringLiteral("清理系统代理失败: "), []() -> QCoro::Task<> { co_await SystemProxyService::disable(); },
                 [] { mainLog(QStringLiteral("已清理残留系统代理")); });
         }},
        {false, [] { startInBackground(QStringLiteral("代理服务初始化失败: "), [] { return ProxyService::instance().init(); }); }},
    };
    std::vector<std::function<void()>> afterFirstFrame;
    for (const BackgroundStep& step : background) {
        if (step.waitsForFirstFrame && options.afterFirstFrame)
            afterFirstFrame.push_back(step.start);
        else
            step.start();
    }
    if (!afterFirstFrame.empty()) {
        options.afterFirstFrame([afterFirstFrame] {
            for (const std::function<void()>& start : afterFirstFrame)
                start();
        });
    }

    // 14. User state: the user's data from the panel when a login is stored.
    co_await guarded(QStringLiteral("用户 Provider 初始化失败: "), [] { return UserProvider::instance().init(); });

    // 15. Theme: the built-in theme until the configuration's theme is applied; every later theme change
    // of the configuration is applied again.
    co_await guarded(QStringLiteral("主题 Provider 初始化失败: "), []() -> QCoro::Task<> {
        ThemeProvider& theme = ThemeProvider::instance();
        co_await theme.init();
        theme.applyThemeConfig(AppConfigService::instance().config().theme);
        AppConfigService::instance().setThemeChangedCallback(
            [] { ThemeProvider::instance().applyThemeConfig(AppConfigService::instance().config().theme); });
    });

    // 16. The one clean-up at exit (system proxy off, core stopped) around the whole UI.
    installExitCleanup();

    // 16. The root application may appear now.
    StartupState::instance().setUiReady();

    // 17. Release the first frame unless the watchdog already did.
    if (StartupState::instance().releaseFrame())
        mainLog(QStringLiteral("✅ 同步初始化完成: ") + elapsedMs() + QStringLiteral("ms，进入应用"));

    // 18.
    mainLog(QStringLiteral("🎉 runApp 开始"));
}

}  // namespace app
