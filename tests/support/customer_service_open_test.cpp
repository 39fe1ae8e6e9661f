// Opening customer service: the dispatcher's choice of page for each configured system, the Crisp
// address, the custom page's bridge data and the contact attributes the chat page sends.

#include "common/log_capture.h"
#include "common/sandbox_switch.h"
#include "common/manual_clock.h"
#include "common/test_support.h"
#include "config/app_config.h"
#include "config/app_config_service.h"
#include "config/secure_storage.h"
#include "support/crisp_service.h"
#include "support/customer_service.h"
#include "support/customer_service_pages.h"
#include "support/customer_service_user.h"
#include "ui/navigation_service.h"
#include "ui/shell_palette.h"
#include "ui/toast_service.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

void useSection(const CustomerServiceConfig& section)
{
    AppConfig config = AppConfig::builtinDefault();
    config.customerService = section;
    AppConfigService::instance().useConfig(config);
}

User sampleUser()
{
    User user;
    user.id = 42;
    user.email = QStringLiteral("a b@example.com");
    user.uuid = QStringLiteral("secret-proxy-uuid");
    return user;
}

class CustomerServiceOpenTest : public AppTest {
protected:
    CustomerServiceOpenTest()
    {
        NavigationService::instance().reset();
        NavigationService::instance().resetTo(QStringLiteral("/"));
    }
    ~CustomerServiceOpenTest() override
    {
        NavigationService::instance().reset();
        CustomerService::instance().clearUser();
        CustomerService::instance().setUnreadCount(0);
        AppConfigService::instance().useConfig(AppConfig::builtinDefault());
    }

    // Opens customer service and gives the page it pushed (url, properties); closes it again.
    std::optional<std::pair<QString, QVariantMap>> openAndClose()
    {
        NavigationService& navigation = NavigationService::instance();
        QSignalSpy pushed(&navigation, &NavigationService::pushRequested);
        auto state = std::make_shared<bool>(false);
        [](std::shared_ptr<bool> done) -> QCoro::Task<> {
            co_await CustomerService::instance().open();
            *done = true;
        }(state);
        waitUntil([&] { return *state || navigation.depth() > 1; }, std::chrono::seconds(5));
        if (navigation.depth() == 1)
            return std::nullopt;
        EXPECT_FALSE(*state);  // open waits for the page
        const QString page = navigation.currentPage();
        QVariantMap properties;
        if (!pushed.isEmpty())
            properties = pushed.last().at(1).toMap();
        navigation.pop();
        EXPECT_TRUE(waitUntil([&] { return *state; }));
        return std::make_pair(page, properties);
    }

    LogCapture log;
};

TEST_F(CustomerServiceOpenTest, EachConfiguredSystemOpensItsPage)
{
    const QString base = QStringLiteral("https://chat.example");
    struct Case {
        const char* name;
        std::optional<QString> crisp;
        std::optional<QString> chatwootBase;
        std::optional<QString> inbox;
        std::optional<QString> websiteToken;
        std::optional<QString> custom;
        QString page;     // empty: nothing opens
        QString url;      // of the web view, when it opens
        QString logLine;
    };
    const Case cases[] = {
        {"crisp wins over a chatwoot inbox", QStringLiteral("site-1"), base, QStringLiteral("inbox"), {}, {},
         CustomerServicePages::kWebViewPage, QStringLiteral("https://go.crisp.chat/chat/embed/?website_id=site-1"),
         QStringLiteral("[CustomerService] 使用 Crisp 客服")},
        {"inbox wins over the website token", {}, base, QStringLiteral("inbox"), QStringLiteral("tok"), {},
         CustomerServicePages::kChatPage, {}, QStringLiteral("[CustomerService] 使用 Chatwoot 客服")},
        {"website chat", {}, base, {}, QStringLiteral("tok en"), {}, CustomerServicePages::kWebViewPage,
         QStringLiteral("https://chat.example/widget?website_token=tok en"), {}},
        {"website chat under a base with a slash", {}, base + QStringLiteral("/"), {}, QStringLiteral("tok"), {},
         CustomerServicePages::kWebViewPage, QStringLiteral("https://chat.example//widget?website_token=tok"), {}},
        {"custom page", {}, {}, {}, {}, QStringLiteral("  <b>客服</b>  "), CustomerServicePages::kCustomPage, {},
         QStringLiteral("[CustomerService] 自定义客服脚本长度: 13")},
        {"custom script of blanks", {}, {}, {}, {}, QStringLiteral("   "), {}, {},
         QStringLiteral("[CustomerService] 没有配置客服系统")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        CustomerServiceConfig section;
        section.crisp.websiteId = c.crisp;
        section.chatwoot.baseUrl = c.chatwootBase;
        section.chatwoot.inboxIdentifier = c.inbox;
        section.chatwoot.websiteToken = c.websiteToken;
        section.custom = c.custom;
        useSection(section);
        const auto opened = openAndClose();
        if (c.page.isEmpty()) {
            EXPECT_FALSE(opened);
        } else {
            ASSERT_TRUE(opened);
            EXPECT_EQ(opened->first, c.page);
            if (!c.url.isEmpty()) {
                EXPECT_EQ(opened->second.value(QStringLiteral("url")).toString(), c.url);
                EXPECT_EQ(opened->second.value(QStringLiteral("title")).toString(), QStringLiteral("在线客服"));
            }
        }
        if (!c.logLine.isEmpty())
            EXPECT_TRUE(log.contains(c.logLine)) << log.lines().join(QLatin1Char('\n')).toStdString();
    }
}

// Where the web engine cannot run (as root, with its sandbox on) the web pages are refused with a toast
// and nothing is pushed; the switches that turn the sandbox off let them open again.
TEST_F(CustomerServiceOpenTest, WebPagesAreRefusedWhereTheEngineCannotRun)
{
    struct Case {
        const char* name;
        std::optional<QByteArray> disableSandbox;
        std::optional<QByteArray> chromiumFlags;
        bool refusedAsRoot;
    };
    const Case cases[] = {
        {"no switch", std::nullopt, std::nullopt, true},
        {"sandbox switched off", QByteArray("1"), std::nullopt, false},
        {"--no-sandbox among the engine's flags", std::nullopt, QByteArray("--no-sandbox --disable-gpu"), false},
        {"other engine flags", std::nullopt, QByteArray("--disable-gpu"), true},
    };
    struct System {
        const char* name;
        CustomerServiceConfig section;
        QString page;
    };
    CustomerServiceConfig crisp;
    crisp.crisp.websiteId = QStringLiteral("site-1");
    CustomerServiceConfig custom;
    custom.custom = QStringLiteral("<b>客服</b>");
    CustomerServiceConfig chatwoot;
    chatwoot.chatwoot.baseUrl = QStringLiteral("https://chat.example");
    chatwoot.chatwoot.inboxIdentifier = QStringLiteral("inbox");
    const System systems[] = {
        {"crisp", crisp, CustomerServicePages::kWebViewPage},
        {"custom page", custom, CustomerServicePages::kCustomPage},
        {"native chat, no web engine", chatwoot, CustomerServicePages::kChatPage},
    };
    for (const Case& c : cases) {
        for (const System& system : systems) {
            SCOPED_TRACE(std::string(c.name) + " / " + system.name);
            ToastService::instance().reset();
            ScopedSandboxSwitches switches(c.disableSandbox, c.chromiumFlags);
            useSection(system.section);
            const auto opened = openAndClose();
            QStringList toasts;
            for (const auto& record : ToastService::instance().history())
                toasts << record.text;
            const bool refused = c.refusedAsRoot && ScopedSandboxSwitches::runsAsRoot()
                                 && system.page != CustomerServicePages::kChatPage;
            if (refused) {
                EXPECT_FALSE(opened);
                EXPECT_EQ(toasts, QStringList{QStringLiteral("当前环境无法打开网页")});
            } else {
                ASSERT_TRUE(opened);
                EXPECT_EQ(opened->first, system.page);
                EXPECT_FALSE(toasts.contains(QStringLiteral("当前环境无法打开网页")));
            }
        }
    }
    ToastService::instance().reset();
}

TEST_F(CustomerServiceOpenTest, OpeningMarksTheMessagesAsRead)
{
    ManualClock clock(QDateTime::fromSecsSinceEpoch(1767225600));
    CustomerServiceConfig section;
    section.crisp.websiteId = QStringLiteral("site");
    useSection(section);
    CustomerService::instance().setUnreadCount(3);
    ASSERT_TRUE(openAndClose());
    EXPECT_EQ(CustomerService::instance().unreadCount(), 0);
    EXPECT_EQ(awaitTask(secureRead(CustomerService::readMarkKey())), QStringLiteral("1767225600"));

    // Nothing configured: the count stays.
    useSection({});
    CustomerService::instance().setUnreadCount(2);
    EXPECT_FALSE(openAndClose());
    EXPECT_EQ(CustomerService::instance().unreadCount(), 2);
}

TEST_F(CustomerServiceOpenTest, CrispAddressCarriesTheUserEncodedAndTheLogHidesIt)
{
    struct Case {
        const char* name;
        std::optional<User> user;
        QString query;
    };
    User noName = sampleUser();
    User emptyName = sampleUser();
    emptyName.username = QString();
    User named = sampleUser();
    named.email = QStringLiteral("li@example.com");
    named.username = QStringLiteral("小李 (VIP)");
    const Case cases[] = {
        {"no user", std::nullopt, QString()},
        {"no user name", noName, QStringLiteral("&user_email=a%20b%40example.com&user_nickname=a%20b")},
        {"empty user name", emptyName, QStringLiteral("&user_email=a%20b%40example.com")},
        {"user name", named,
         QStringLiteral("&user_email=li%40example.com&user_nickname=%E5%B0%8F%E6%9D%8E%20(VIP)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CrispService::chatUrl(QStringLiteral("site-1"), c.user),
                  QStringLiteral("https://go.crisp.chat/chat/embed/?website_id=site-1") + c.query);
    }
    EXPECT_EQ(CrispService::loggedChatUrl(QStringLiteral("s"), noName),
              QStringLiteral("https://go.crisp.chat/chat/embed/?website_id=s&user_email=[REDACTED]&user_nickname=[REDACTED]"));

    // The opening logs the hidden form only.
    CustomerServiceConfig section;
    section.crisp.websiteId = QStringLiteral("site-1");
    useSection(section);
    CustomerService::instance().setUser(noName);
    const auto opened = openAndClose();
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->second.value(QStringLiteral("url")).toString().contains(QLatin1String("a%20b%40example.com")));
    EXPECT_FALSE(log.contains(QStringLiteral("example.com")));
}

TEST_F(CustomerServiceOpenTest, BridgeDataForTheCustomPage)
{
    ManualClock clock(QDateTime(QDate(2026, 1, 15), QTime(10, 0)));
    User user = sampleUser();
    user.uuid = QString();  // even an empty credential is not used as the id
    user.balance = 1050;
    user.u = 1024LL * 1024 * 1024;
    user.transferEnable = 10LL * 1024 * 1024 * 1024;
    user.expiredAt = QDateTime(QDate(2025, 3, 7), QTime(12, 0)).toSecsSinceEpoch();
    user.banned = true;
    const QString data = customServiceBridgeData(QStringLiteral(" <script>x()</script> "), true, user,
                                                 QStringLiteral("高级"));
    EXPECT_FALSE(data.contains(QLatin1Char('+')) || data.contains(QLatin1Char('/')));
    const Json json = Json::parse(QByteArray::fromBase64(data.toLatin1(), QByteArray::Base64UrlEncoding).toStdString());
    const Json expected = {
        {"script_code", " <script>x()</script> "},
        {"is_dark", true},
        {"user_info",
         {{"user_id", "42"},
          {"email", "a b@example.com"},
          {"user_name", "a b"},
          {"plan_name", "高级"},
          {"balance", "¥10.50"},
          {"expires", "2025-03-07"},
          {"traffic", "1.00 GB / 10.00 GB"},
          {"status", "封禁"}}}};
    EXPECT_EQ(json, expected);
    // Key order as given, non-ASCII as itself.
    EXPECT_EQ(json.dump().find("\"script_code\""), 1u);

    const Json anonymous = Json::parse(
        QByteArray::fromBase64(customServiceBridgeData(QStringLiteral("s"), false, std::nullopt, std::nullopt).toLatin1(),
                               QByteArray::Base64UrlEncoding)
            .toStdString());
    EXPECT_TRUE(anonymous.at("user_info").is_null());

    User plain;
    plain.email = QStringLiteral("noid");
    plain.balance = 1000;
    const Json info = customServiceUserInfo(plain, std::nullopt);
    EXPECT_EQ(info.at("user_id"), "noid");
    EXPECT_EQ(info.at("balance"), "¥10");
    EXPECT_EQ(info.at("expires"), "未订阅");
    EXPECT_TRUE(info.at("plan_name").is_null());
    EXPECT_EQ(info.at("status"), "正常");
}

TEST_F(CustomerServiceOpenTest, ContactAttributesForTheChatPage)
{
    ManualClock clock(QDateTime(QDate(2026, 1, 15), QTime(10, 0)));
    User user = sampleUser();
    const QStringList all = {QStringLiteral("Plan"), QStringLiteral("Nope"), QStringLiteral("Commission"),
                             QStringLiteral("Expires"), QStringLiteral("Traffic_Percent"), QStringLiteral("UUID"),
                             QStringLiteral("Has_Subscription"), QStringLiteral("Device_Type"), QStringLiteral("OS")};
    EXPECT_EQ(*chatwootContactAttributes(user, all, std::nullopt),
              (Json{{"Plan", "无订阅"}, {"Expires", "未订阅"}, {"Traffic_Percent", 0}, {"Has_Subscription", false},
                    {"Device_Type", "Windows"}, {"OS", "windows"}}));
    user.planId = 3;
    user.expiredAt = 0;
    user.transferEnable = 100;
    user.u = 150;
    user.commissionBalance = 250;
    EXPECT_EQ(*chatwootContactAttributes(user, all, QStringLiteral("基础")),
              (Json{{"Plan", "基础"}, {"Commission", "¥2.50"}, {"Traffic_Percent", 100}, {"Has_Subscription", true},
                    {"Device_Type", "Windows"}, {"OS", "windows"}}));
    EXPECT_FALSE(chatwootContactAttributes(std::nullopt, all, std::nullopt));
    EXPECT_FALSE(chatwootContactAttributes(user, {}, std::nullopt));
    EXPECT_FALSE(chatwootContactAttributes(user, {QStringLiteral("UUID")}, std::nullopt));

    EXPECT_FALSE(chatwootIdentifierHash(user.email, std::nullopt));
    EXPECT_FALSE(chatwootIdentifierHash(user.email, QString()));
    // HMAC-SHA-256("The quick brown fox jumps over the lazy dog", "key").
    EXPECT_EQ(chatwootIdentifierHash(QStringLiteral("The quick brown fox jumps over the lazy dog"), QStringLiteral("key")),
              QStringLiteral("f7bc83f430538424b13298e6aa6fb143ef4d59a14946175997479dbc2d1a3cd8"));
}

}  // namespace
}  // namespace app::test
