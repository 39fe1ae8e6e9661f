// The full reload of configuration and services against real parts: the fake core as a real child
// process, the system proxy through its stand-in file, object storage on loopback serving the
// configuration, the preference and secure stores in temporary folders. The region probes and the
// geodata sources point at loopback ports where nothing listens.

#include "tray_test_support.h"

#include "proxy/core_fixture.h"

#include "config/app_config.h"
#include "config/app_config_service.h"
#include "config/asset_bundle.h"
#include "config/config.h"
#include "config/secure_storage.h"
#include "fakes/fake_http_server.h"
#include "module/module_startup.h"
#include "panel/aes_util.h"
#include "panel/network_service.h"
#include "panel/region_detector.h"
#include "platform/preferences.h"
#include "proxy/core_config_loader.h"
#include "proxy/geodata_service.h"
#include "proxy/proxy_service.h"
#include "proxy/system_proxy_service.h"
#include "proxy/system_proxy_values.h"
#include "shell/config_reload_helper.h"
#include "shell/root_app.h"
#include "shell/tray/tray_service.h"
#include "shell/window/window_service.h"
#include "ui/navigation_service.h"

#include <QDir>
#include <QFile>
#include <QQmlApplicationEngine>

#include <memory>
#include <stdexcept>

using namespace std::chrono_literals;

namespace app::test {
namespace config_reload_test {

const QString kTag = QStringLiteral("[ConfigReloadHelper] ");

QString line(const char* text)
{
    return kTag + QString::fromUtf8(text);
}

// The helper's own lines of a whole reload in which every step succeeds.
QStringList cleanReload(bool connected)
{
    QStringList lines = {line("开始重载配置... (clearCache=true)")};
    if (connected)
        lines << line("✅ 已断开代理连接");
    lines << line("✅ 已关闭内核进程") << line("✅ 已清理系统代理") << line("✅ 缓存已清除") << line("✅ OSS 配置已重新加载")
          << line("✅ AES 加密工具已重新初始化") << line("✅ NetworkService 已重新初始化")
          << line("✅ TokenService 已重新初始化") << line("✅ 所有服务已重新初始化");
    return lines;
}

// A child process whose kill is refused while refusals are left; everything else goes to the real one.
class RefusingKillProcess final : public ChildProcess {
public:
    RefusingKillProcess(std::unique_ptr<ChildProcess> inner, std::shared_ptr<int> refusals)
        : _inner(std::move(inner)), _refusals(std::move(refusals))
    {
        connect(_inner.get(), &ChildProcess::standardOutputLine, this, &ChildProcess::standardOutputLine);
        connect(_inner.get(), &ChildProcess::standardErrorLine, this, &ChildProcess::standardErrorLine);
        connect(_inner.get(), &ChildProcess::finished, this, &ChildProcess::finished);
        connect(_inner.get(), &ChildProcess::failedToStart, this, &ChildProcess::failedToStart);
    }
    bool isRunning() const override { return _inner->isRunning(); }
    qint64 processId() const override { return _inner->processId(); }
    void kill() override
    {
        if (*_refusals > 0) {
            --*_refusals;
            throw std::runtime_error("kill refused");
        }
        _inner->kill();
    }
    QCoro::Task<bool> waitForFinished(std::chrono::milliseconds timeout) override { return _inner->waitForFinished(timeout); }

private:
    std::unique_ptr<ChildProcess> _inner;
    std::shared_ptr<int> _refusals;
};

// Hands every call to the fixture's launcher and wraps the programs it starts.
class RefusingKillLauncher final : public ProcessLauncher {
public:
    explicit RefusingKillLauncher(ProcessLauncher& inner) : _inner(inner) { setInstance(this); }
    ~RefusingKillLauncher() override { setInstance(&_inner); }
    QCoro::Task<ProcessResult> run(QString program, QStringList arguments, std::chrono::milliseconds timeout) override
    {
        return _inner.run(std::move(program), std::move(arguments), timeout);
    }
    std::unique_ptr<ChildProcess> start(QString program, QStringList arguments, QProcessEnvironment environment) override
    {
        std::unique_ptr<ChildProcess> child = _inner.start(std::move(program), std::move(arguments), std::move(environment));
        if (!child)
            return child;
        return std::make_unique<RefusingKillProcess>(std::move(child), refusals);
    }

    // Kills still to refuse; shared with the processes, which may outlive the launcher.
    std::shared_ptr<int> refusals = std::make_shared<int>(0);

private:
    ProcessLauncher& _inner;
};

// Region probes and geodata downloads go to a loopback port where nothing listens; the first geodata
// check lies beyond the test.
void keepBackgroundServicesOnLoopback()
{
    const QString nowhere = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    RegionDetector::instance().setProbeUrls({nowhere + QStringLiteral("/cn")}, {nowhere + QStringLiteral("/intl")});
    RegionDetector::instance().setProbeTimeout(300ms);
    GeodataService::Sources sources;
    sources.releaseSite = nowhere;
    sources.firstCdn = nowhere;
    sources.secondCdn = nowhere;
    GeodataService::instance().setSources(sources);
    GeodataService::Timings timings;
    timings.firstCheck = std::chrono::hours(1);
    GeodataService::instance().setTimings(timings);
}

void serveConfigFrom(const QString& url)
{
    Config::Settings settings = Config::defaultSettings();
    settings.sourceUrls = url;
    settings.dohResolvers = {};
    settings.fetchTimeout = 2s;
    settings.dohTimeout = 500ms;
    Config::setSettings(settings);
}

class ConfigReloadTest : public CoreFixture {
protected:
    void SetUp() override
    {
        CoreFixture::SetUp();
        keepBackgroundServicesOnLoopback();

        // The reload fetches this document: a panel of its own type and one API endpoint.
        storage.start();
        panelUrl = storage.baseUrl() + QStringLiteral("/panel");
        storage.route(QStringLiteral("GET"), QStringLiteral("/app/c.dat"),
                      FakeResponse::json({{"panelType", "xboard"}, {"apiSettings", {{"urls", Json::array({panelUrl.toStdString()})}}}}));
        serveConfigFrom(storage.baseUrl() + QStringLiteral("/app/c.dat"));
        AppConfigService::Timing timing;
        timing.latencyTimeout = 500ms;
        timing.sectionFetchTimeout = 500ms;
        timing.quickLinksRetryUnit = 20ms;
        AppConfigService::instance().setTiming(timing);
        AppConfigService::instance().useConfig(AppConfig::builtinDefault());
        NetworkService::instance().init();

        resetProxyServiceForTests();

        generateTheFakeCoresConfiguration();
        ControllerClient::setSecret(QStringLiteral("s3cret"));

        subscription = Subscription::real({node(0, QStringLiteral("香港 01")), node(1, QStringLiteral("Tokyo / 2 🚀"))});

        // What the reload must forget, and one setting it must keep.
        Preferences::instance().setBool(QStringLiteral("customer_service_guide_shown"), true);
        Preferences::instance().setBool(QStringLiteral("quick_links_guide_shown"), true);
        awaitTask(secureWrite(QStringLiteral("selected_api_url"), QStringLiteral("https://old-panel.invalid/")));
        awaitTask(secureWrite(QStringLiteral("selected_api_time"), QString::number(QDateTime::currentMSecsSinceEpoch())));
        awaitTask(secureWrite(QStringLiteral("remember_last_node"), QStringLiteral("false")));
    }

    void TearDown() override
    {
        // The services started in the background finish before the folders go.
        waitForBackgroundServices();
        proxy().reset();
        GeodataService::instance().reset();
        RegionDetector::instance().reset();
        Config::resetSettings();
        AesUtil::reset();
        CoreFixture::TearDown();
    }

    static ProxyNode node(int index, const QString& name)
    {
        return ProxyNode(QString::number(index), name, QStringLiteral("ss"), QStringLiteral("127.0.0.1"), index + 1,
                         QStringLiteral("x"), QStringLiteral("aes-128-gcm"));
    }

    void connectProxy()
    {
        ASSERT_TRUE(awaitTask(proxy().ensureCoreReady(subscription), 30s)) << logs.joined().toStdString();
        ASSERT_TRUE(awaitTask(proxy().connect(subscription), 30s)) << logs.joined().toStdString();
        ASSERT_EQ(proxy().status().state, ProxyState::running);
        ASSERT_TRUE(systemProxy().enabled);
        ASSERT_TRUE(proxy().isCoreReady());
    }

    void reload()
    {
        logs.clear();
        awaitTask(ConfigReloadHelper::reloadAll(), 30s);
        reloadLines = logs.lines();
    }

    // The helper's lines up to the end of the reload itself.
    QStringList helperLines() const { return reloadLines.filter(kTag); }
    int at(const QString& text) const { return static_cast<int>(reloadLines.indexOf(text)); }

    void waitForBackgroundServices()
    {
        waitUntil([] { return GeodataService::instance().isInitialized() && !RegionDetector::instance().isDetecting(); }, 15s);
        waitUntil([this] { return logs.contains(QStringLiteral("[ProxyService] 用户未登录，跳过订阅检查定时器")); }, 5s);
    }

    SystemProxySetting systemProxy() { return awaitTask(SystemProxyValues::instance().read()); }
    static ProxyService& proxy() { return ProxyService::instance(); }
    static std::optional<QString> stored(const char* key) { return awaitTask(secureRead(QString::fromUtf8(key))); }

    FakeHttpServer storage;
    QString panelUrl;
    Subscription subscription = Subscription::empty();
    QStringList reloadLines;
};

TEST_F(ConfigReloadTest, WhileConnectedTheProxyIsDisconnectedTheCoreStoppedAndTheSystemProxySwitchedOff)
{
    connectProxy();
    reload();

    EXPECT_EQ(helperLines(), cleanReload(true)) << reloadLines.join('\n').toStdString();
    // The proxy service's own disconnect comes first, the core-ready flag is cleared after the core stops.
    const int disconnecting = at(QStringLiteral("[ProxyService] 开始断开连接..."));
    const int disconnected = at(line("✅ 已断开代理连接"));
    const int coreStopped = at(line("✅ 已关闭内核进程"));
    const int readyReset = at(QStringLiteral("[ProxyService] 🔄 内核就绪状态已重置"));
    const int systemProxyOff = at(line("✅ 已清理系统代理"));
    EXPECT_GE(disconnecting, 0);
    EXPECT_LT(disconnecting, disconnected);
    EXPECT_LT(coreStopped, readyReset);
    EXPECT_LT(readyReset, systemProxyOff);

    EXPECT_EQ(proxy().status().state, ProxyState::stopped);
    EXPECT_FALSE(service().hasProcess());
    EXPECT_FALSE(proxy().isCoreReady());
    EXPECT_FALSE(systemProxy().enabled);
}

TEST_F(ConfigReloadTest, WhileStoppedThereIsNoDisconnectButTheCoreIsStoppedAllTheSame)
{
    startCore();
    ASSERT_TRUE(awaitTask(SystemProxyService::enable()));
    ASSERT_EQ(proxy().status().state, ProxyState::stopped);
    reload();

    EXPECT_EQ(helperLines(), cleanReload(false)) << reloadLines.join('\n').toStdString();
    EXPECT_LT(at(QStringLiteral("[ProxyService] 开始断开连接...")), 0);
    EXPECT_FALSE(service().hasProcess());
    EXPECT_EQ(proxy().status().state, ProxyState::stopped);
    EXPECT_FALSE(systemProxy().enabled);
}

TEST_F(ConfigReloadTest, TheEndpointChoiceAndBothGuidesAreForgottenAndTheNewConfigurationIsInForce)
{
    reload();
    ASSERT_EQ(helperLines(), cleanReload(false)) << reloadLines.join('\n').toStdString();

    // Both first-time guides show again.
    EXPECT_FALSE(Preferences::instance().contains(QStringLiteral("customer_service_guide_shown")));
    EXPECT_FALSE(Preferences::instance().contains(QStringLiteral("quick_links_guide_shown")));
    // The cached endpoint is gone (a single configured endpoint is used without being stored), so the
    // next request works with the endpoint chosen from the new configuration.
    EXPECT_EQ(stored("selected_api_url"), std::nullopt);
    EXPECT_EQ(stored("selected_api_time"), std::nullopt);
    EXPECT_EQ(AppConfigService::instance().selectedApiUrl(), std::optional<QString>(panelUrl));
    EXPECT_EQ(AppConfigService::instance().currentApiUrl(), panelUrl);
    EXPECT_EQ(AppConfigService::instance().panelType(), PanelType::xboard);
    EXPECT_GE(storage.countTo(QStringLiteral("/app/c.dat")), 1);
    // The user's settings stay; the request-path IV is there again.
    EXPECT_EQ(stored("remember_last_node"), std::optional<QString>(QStringLiteral("false")));
    EXPECT_TRUE(AesUtil::middlewareIv().has_value());

    // The restarted services read the settings again.
    waitForBackgroundServices();
    EXPECT_FALSE(ProxyService::rememberLastNode);
    EXPECT_TRUE(GeodataService::instance().isInitialized());
}

// The reload tells whether the configuration was read again; a second reload while one runs does
// nothing and says so.
TEST_F(ConfigReloadTest, TheOutcomeSaysWhetherTheConfigurationWasReadAndReloadsNeverOverlap)
{
    auto first = ConfigReloadHelper::reload();
    EXPECT_TRUE(ConfigReloadHelper::isReloading());
    EXPECT_FALSE(awaitTask(ConfigReloadHelper::reload()));
    EXPECT_TRUE(logs.contains(QStringLiteral("[ConfigReloadHelper] 重载已在进行，忽略本次请求")));
    EXPECT_TRUE(awaitTask(std::move(first), 30s));
    EXPECT_FALSE(ConfigReloadHelper::isReloading());
    waitForBackgroundServices();

    // The storage no longer serves the document and there is no local file: only the built-in default
    // is left, and that is a failure.
    storage.route(QStringLiteral("GET"), QStringLiteral("/app/c.dat"), FakeResponse::withStatus(500));
    AssetBundle::setRoot(folders.root() + QStringLiteral("/no-bundle"));
    logs.clear();
    EXPECT_FALSE(awaitTask(ConfigReloadHelper::reload(), 30s));
    EXPECT_FALSE(ConfigReloadHelper::isReloading());
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[ConfigReloadHelper] OSS refresh 失败: 未能读取配置")))
        << logs.joined().toStdString();
    EXPECT_EQ(AppConfigService::instance().configOrigin(), ConfigLoadOrigin::builtinDefault);
}

// Offline, no remote source answers: the local configuration stands in, as at start-up, and the reload
// has done its work all the same: the connection ends, both first-time guides show again and the
// local configuration is in force.
TEST_F(ConfigReloadTest, OfflineTheLocalConfigurationStandsInAndTheReloadCountsAsDone)
{
    serveConfigFrom(QStringLiteral("http://127.0.0.1:%1/app/c.dat").arg(closedPort()));
    const QString bundle = folders.root() + QStringLiteral("/bundle");
    const QString localPanel = storage.baseUrl() + QStringLiteral("/local-panel");
    ASSERT_TRUE(QDir().mkpath(bundle + QStringLiteral("/assets/data")));
    QFile local(bundle + QStringLiteral("/assets/data/c.dat"));
    ASSERT_TRUE(local.open(QIODevice::WriteOnly));
    local.write(QByteArray(R"({"panelType": "quorrel", "apiSettings": {"urls": [")") + localPanel.toUtf8() + R"("]}})");
    local.close();
    AssetBundle::setRoot(bundle);
    connectProxy();

    logs.clear();
    EXPECT_TRUE(awaitTask(ConfigReloadHelper::reload(), 30s));
    const QStringList lines = logs.lines();
    EXPECT_TRUE(lines.contains(line("OSS refresh 失败: 未能读取配置"))) << logs.joined().toStdString();
    EXPECT_TRUE(lines.contains(line("远程配置不可用，本地配置已生效")));
    EXPECT_TRUE(lines.contains(line("✅ 已断开代理连接")));
    EXPECT_EQ(proxy().status().state, ProxyState::stopped);
    EXPECT_FALSE(service().hasProcess());
    EXPECT_FALSE(systemProxy().enabled);
    EXPECT_FALSE(Preferences::instance().contains(QStringLiteral("customer_service_guide_shown")));
    EXPECT_FALSE(Preferences::instance().contains(QStringLiteral("quick_links_guide_shown")));
    EXPECT_EQ(AppConfigService::instance().configOrigin(), ConfigLoadOrigin::asset);
    EXPECT_EQ(AppConfigService::instance().panelType(), PanelType::quorrel);
    EXPECT_EQ(AppConfigService::instance().currentApiUrl(), localPanel);
}

TEST_F(ConfigReloadTest, AFailureWhileStoppingTheCoreSkipsTheRestOfThatBlockButTheSystemProxyStillGoesOff)
{
    RefusingKillLauncher refusing(launcher);
    startCore();
    ASSERT_TRUE(awaitTask(SystemProxyService::enable()));
    proxy().setCoreReady(true);
    *refusing.refusals = 1;
    reload();

    const QStringList lines = helperLines();
    EXPECT_TRUE(lines.contains(line("停止代理/内核失败: kill refused"))) << reloadLines.join('\n').toStdString();
    EXPECT_FALSE(lines.contains(line("✅ 已关闭内核进程")));
    EXPECT_LT(at(QStringLiteral("[ProxyService] 🔄 内核就绪状态已重置")), 0);
    EXPECT_TRUE(proxy().isCoreReady());  // the rest of the block did not run
    EXPECT_GT(at(line("✅ 已清理系统代理")), at(line("停止代理/内核失败: kill refused")));
    EXPECT_FALSE(systemProxy().enabled);
    // Every later step still ran.
    EXPECT_EQ(lines.last(), line("✅ 所有服务已重新初始化"));
    EXPECT_TRUE(lines.contains(line("✅ OSS 配置已重新加载")));
    EXPECT_TRUE(service().hasProcess());
    awaitTask(controller().stop());  // the next stop kills it
    EXPECT_FALSE(service().hasProcess());
}

TEST_F(ConfigReloadTest, ASystemProxyThatCannotBeSwitchedOffIsReportedAsAFailure)
{
    // The stand-in values cannot be read when their file is a folder.
    ASSERT_TRUE(QDir().mkpath(SystemProxyValues::standInPath()));
    reload();

    const QStringList lines = helperLines();
    EXPECT_TRUE(lines.contains(line("清理系统代理失败: 系统代理关闭失败"))) << reloadLines.join('\n').toStdString();
    EXPECT_FALSE(lines.contains(line("✅ 已清理系统代理")));
    EXPECT_TRUE(lines.contains(line("✅ 已关闭内核进程")));
    EXPECT_EQ(lines.last(), line("✅ 所有服务已重新初始化"));
}

// The start-up hands the full reload to the tray: "重载配置" stops the connection, reloads, shows the
// window and goes back to the root route.
TEST_F(ConfigReloadTest, TheTrayReloadEntryRunsTheFullReloadThatTheStartUpWired)
{
    TrayService& tray = TrayService::instance();
    tray.resetForTests();
    FakeTrayHost host;
    tray.setHost(&host);
    RecordingWindowHost window;
    WindowService::instance().resetForTest();
    WindowService::instance().setHost(&window);

    QQmlApplicationEngine engine;
    ModuleStartup::allowRestartForTests();  // as the process's first start
    awaitTask(ModuleStartup::run(&engine, {}), 30s);
    ASSERT_TRUE(waitUntil([&] { return host.find({QStringLiteral("重载配置")}) != nullptr; })) << logs.joined().toStdString();
    connectProxy();

    NavigationService& navigator = RootApp::rootNavigatorKey();
    navigator.reset();
    QObject view;
    navigator.attachNavigator(&view);
    navigator.pushNamed(QStringLiteral("/main"));
    logs.clear();
    window.calls.clear();

    ASSERT_TRUE(host.click({QStringLiteral("重载配置")}));
    ASSERT_TRUE(waitUntil([&] { return logs.contains(QStringLiteral("[TrayService] 重载配置完成")); }, 30s)) << logs.joined().toStdString();
    const QStringList lines = logs.lines();
    const int reloaded = static_cast<int>(lines.indexOf(line("✅ 所有服务已重新初始化")));
    const int jumping = static_cast<int>(lines.indexOf(QStringLiteral("[TrayService] ✅ 服务重新初始化完成，准备跳转...")));
    EXPECT_GE(reloaded, 0) << logs.joined().toStdString();
    EXPECT_GT(jumping, reloaded);
    EXPECT_TRUE(lines.contains(line("✅ 已断开代理连接")));
    EXPECT_FALSE(logs.contains(QStringLiteral("重载配置失败")));
    EXPECT_EQ(proxy().status().state, ProxyState::stopped);
    EXPECT_FALSE(systemProxy().enabled);
    EXPECT_TRUE(window.calls.contains(QStringLiteral("show")));
    EXPECT_EQ(navigator.pages(), QStringList({QStringLiteral("/")}));

    navigator.attachNavigator(nullptr);
    waitForBackgroundServices();
    tray.resetForTests();
    WindowService::instance().setHost(nullptr);
}

}  // namespace config_reload_test
}  // namespace app::test
