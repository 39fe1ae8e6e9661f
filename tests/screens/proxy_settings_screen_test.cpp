// The advanced settings page: the port field's checks, saving the port with and without a running
// proxy (and a reconnect that fails), the copied address, the rule summary and the two switches.

#include "config/secure_storage.h"
#include "home_test_support.h"
#include "proxy/custom_rules_service.h"
#include "proxy/desktop_core_service.h"
#include "screens/account/proxy_settings_screen.h"
#include "shell/tray_test_support.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>


using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace proxy_settings_test {

// Rules live in the CustomRulesService singleton and the port in static ProxyService members, so
// both outlive a fixture object. The rules are cleared before and after each test, and the proxy
// settings are reset last, once the base fixture is down.
class ProxySettingsTest : public HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        CustomRulesService::instance().reset();
    }
    void TearDown() override
    {
        CustomRulesService::instance().reset();
        HomeTest::TearDown();
        ProxyService::resetSettings();
    }
    // Reads the store itself, not the screen's state, so a test can tell a value that was saved
    // from one that is only shown. A key with nothing stored gives an empty optional.
    std::optional<QString> stored(const QString& key) { return awaitTask(secureRead(key)); }

    // Saves this text through the dialog, as the "保存" button does.
    void save(ProxySettingsScreen& screen, const QString& text)
    {
        screen.openPortDialog();
        screen.setPortText(text);
        // The awaited task includes the reconnect when the proxy is running, hence the long limit.
        // Callers can read the final toast as soon as this returns.
        awaitTask(screen.editPort(), 30s);
    }
    // A port pair that is free now and that the engine accepts.
    static int freeValidPort()
    {
        // A free pair can still be refused by isValidPort, so it draws again until both hold.
        // There is no limit on the number of tries.
        for (;;) {
            const int port = freePortPair();
            if (ProxyService::isValidPort(port))
                return port;
        }
    }
};

TEST(ProxySettingsPort, FieldTextsThatNameAUsablePort)
{
    // The accepted range is 1024 to 65534, less 19089 and 19090. The rows fit a port used together
    // with the one above it: 65535 has none above, and 19089 would take 19090. Leading zeros are
    // plain decimal at any length, while a number too big for an int gives nullopt and does not
    // wrap. Signs and spaces are refused, though a lenient integer parser would take them.
    const struct {
        const char* text;
        std::optional<int> port;
    } cases[] = {
        {"1023", std::nullopt},  {"1024", 1024},           {"65534", 65534},        {"65535", std::nullopt},
        {"65536", std::nullopt}, {"", std::nullopt},        {"08080", 8080},         {"19090", std::nullopt},
        {"19089", std::nullopt}, {"19091", 19091},          {"12a4", std::nullopt},  {"-2000", std::nullopt},
        {"+2000", std::nullopt}, {" 2000", std::nullopt},   {"99999999999999999999999999", std::nullopt},
        {"0000000000000000000000002000", 2000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProxySettingsScreen::parsePort(QString::fromUtf8(c.text)), c.port) << c.text;

    // the field lets only digits in
    ProxySettingsScreen screen;
    // The field drops the other characters and keeps the rest, where parsePort refuses the whole
    // text: "12a4" would become "124" here but is nullopt there.
    screen.setPortText(QStringLiteral("7a8-9 0"));
    EXPECT_EQ(screen.portText(), QStringLiteral("7890"));
}

TEST(ProxySettingsSummary, RuleAndSourceCounts)
{
    // The rule count decides first: with 0 rules, even 3 sources still give the prompt. The source
    // count is added only when both numbers are above 0.
    const struct {
        int rules, remotes;
        const char* text;
    } cases[] = {
        {0, 0, "添加远程规则或手动配置"},
        {0, 3, "添加远程规则或手动配置"},
        {5, 0, "已配置 5 条规则"},
        {12, 2, "已配置 12 条规则（2 个远程源）"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProxySettingsScreen::summaryText(c.rules, c.remotes), QString::fromUtf8(c.text));
}

TEST_F(ProxySettingsTest, InvalidPortKeepsTheDialogAndStoresNothing)
{
    const int before = ProxyService::mixedPort;
    ProxySettingsScreen screen;
    // These are digits or empty, because the field would strip anything else and the portText
    // check below would then compare different texts.
    for (const char* text : {"1023", "65535", "", "19089", "99999999999999999999999"}) {
        SCOPED_TRACE(text);
        // Without this, toasts() would also hold the messages of the earlier rounds.
        ToastService::instance().reset();
        save(screen, QString::fromUtf8(text));
        EXPECT_EQ(toasts(), QStringList{"端口无效"});
        EXPECT_TRUE(screen.portDialogOpen());
        EXPECT_EQ(screen.portText(), QString::fromUtf8(text));
    }
    EXPECT_EQ(ProxyService::mixedPort, before);
    EXPECT_FALSE(stored(QStringLiteral("proxy_port")));
}

TEST_F(ProxySettingsTest, PortSavedWhileNotRunningTakesEffectAtTheNextConnect)
{
    // In each of these states the save only stores the port: one "已保存" toast and no reconnect.
    for (const ProxyState state : {ProxyState::stopped, ProxyState::starting, ProxyState::stopping, ProxyState::error}) {
        SCOPED_TRACE(proxyStateText(state).toStdString());
        ToastService::instance().reset();
        proxy().setStatus({state});
        const int port = freeValidPort();
        ProxySettingsScreen screen;
        QSignalSpy changes(&screen, &ProxySettingsScreen::changed);
        save(screen, QString::number(port));
        EXPECT_EQ(toasts(), QStringList{"已保存"});
        EXPECT_FALSE(screen.portDialogOpen());
        // At least one signal is required; the exact number is left open.
        EXPECT_GE(changes.count(), 1);
        EXPECT_EQ(screen.mixedPort(), port);
        // The flag marks a saved port that the proxy does not use yet. A successful reconnect
        // clears it, as the connected test below checks.
        EXPECT_TRUE(ProxyService::portChanged);
        EXPECT_EQ(stored(QStringLiteral("proxy_port")), QString::number(port));
        // the copied address uses the new port
        screen.copyAddress();
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("127.0.0.1:%1").arg(port));
        // Only the last toast is compared, since "已保存" from the save is still in the list.
        EXPECT_EQ(toasts().last(), QStringLiteral("已复制"));
    }
    // The last round leaves the error state set, so it is put back before teardown.
    proxy().setStatus({ProxyState::stopped});
}

TEST_F(ProxySettingsTest, FailedReconnectSaysSoAndKeepsThePort)
{
    // running, but with nothing to reconnect to
    proxy().setStatus({ProxyState::running});
    // Only the status says running, since no connect was made. The save therefore takes the
    // reconnect road and fails there.
    const int port = freeValidPort();
    ProxySettingsScreen screen;
    save(screen, QString::number(port));
    EXPECT_EQ(toasts(), (QStringList{"重连中", "重连失败，请在首页重新连接"}));
    // The loading toast must have been replaced, or the page would seem to be reconnecting still.
    EXPECT_NE(ToastService::instance().kind(), ToastService::Loading);
    // A failed reconnect does not roll the port back, neither in memory nor in the store.
    EXPECT_EQ(ProxyService::mixedPort, port);
    EXPECT_EQ(stored(QStringLiteral("proxy_port")), QString::number(port));
    EXPECT_FALSE(screen.portDialogOpen());
    proxy().setStatus({ProxyState::stopped});
}

TEST_F(ProxySettingsTest, PortSavedWhileConnectedReconnectsOnTheNewPort)
{
    signInDemo();
    const Subscription subscription = awaitTask(SubscriptionService::instance().fetchSubscription(), 20s);
    // The core must be ready before connect. Both steps are asserted because the rest means
    // nothing without a live connection, and the logs are printed to show why one failed.
    ASSERT_TRUE(awaitTask(proxy().ensureCoreReady(subscription), 30s)) << logs.joined().toStdString();
    ASSERT_TRUE(awaitTask(proxy().connect(subscription), 30s)) << logs.joined().toStdString();
    // Drops the toasts of the connect above, so the list compared below holds only those of the
    // save.
    ToastService::instance().reset();

    const int port = freeValidPort();
    // This must run before the save, while mixedPort still holds the old port. Afterwards the
    // search text would not match, and replace would silently change nothing.
    generated.replace(QStringLiteral("mixed-port: %1\n").arg(ProxyService::mixedPort),
                      QStringLiteral("mixed-port: %1\n").arg(port));
    ProxySettingsScreen screen;
    save(screen, QString::number(port));
    EXPECT_EQ(toasts(), (QStringList{"重连中", "已生效"})) << logs.joined().toStdString();
    EXPECT_EQ(proxy().status().state, ProxyState::running);
    EXPECT_EQ(screen.proxyAddress(), QStringLiteral("127.0.0.1:%1").arg(port));
    EXPECT_FALSE(ProxyService::portChanged);
}

TEST_F(ProxySettingsTest, SwitchesFlipAtOnceAndAreStored)
{
    ProxySettingsScreen screen;
    // The start values are read, not assumed, so the test holds whatever the defaults are.
    const bool via = screen.updateSubscriptionViaProxy();
    const bool remember = screen.rememberLastNode();
    screen.setUpdateSubscriptionViaProxy(!via);
    screen.setRememberLastNode(!remember);
    EXPECT_EQ(screen.updateSubscriptionViaProxy(), !via);
    EXPECT_EQ(screen.rememberLastNode(), !remember);
    const QString viaText = !via ? QStringLiteral("true") : QStringLiteral("false");
    const QString rememberText = !remember ? QStringLiteral("true") : QStringLiteral("false");
    // The setters give no task to wait on, so the store is polled until the new value arrives. The
    // getters above must already show it by then.
    EXPECT_TRUE(waitUntil([&] { return stored(QStringLiteral("proxy_update_subscription")) == viaText; }));
    EXPECT_TRUE(waitUntil([&] { return stored(QStringLiteral("remember_last_node")) == rememberText; }));
}

TEST_F(ProxySettingsTest, SummaryFollowsTheMergedRules)
{
    ProxySettingsScreen screen;
    EXPECT_EQ(screen.rulesSummary(), QStringLiteral("添加远程规则或手动配置"));
    // Of these four lines, the "#" line and the one that is no rule are not counted, which leaves
    // 2.
    awaitTask(CustomRulesService::instance().setLocalRules(
        QStringLiteral("DOMAIN-SUFFIX,example.com,DIRECT\n# note\nIP-CIDR,10.0.0.0/8,DIRECT\nbogus line\n")));
    // The spy starts after the rules are set, so the one signal it counts comes from
    // onRulesChanged alone.
    QSignalSpy changes(&screen, &ProxySettingsScreen::changed);
    awaitTask(screen.onRulesChanged());
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(screen.rulesSummary(), QStringLiteral("已配置 2 条规则"));
}

}  // namespace proxy_settings_test
