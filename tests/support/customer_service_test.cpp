// The customer-service entry as the user state and the screens call it: the channel choice, opening
// without a configured system, the read mark and the unread count.

#include "common/log_capture.h"
#include "common/test_support.h"
#include "config/app_config.h"
#include "config/app_config_service.h"
#include "config/secure_storage.h"
#include "support/customer_service.h"
#include "ui/toast_service.h"

#include <QDateTime>
#include <QSignalSpy>

#include <cstdlib>

#include <gtest/gtest.h>

namespace app::test {
namespace {

void useCustomerService(const CustomerServiceConfig& section)
{
    AppConfig config = AppConfig::builtinDefault();
    config.customerService = section;
    AppConfigService::instance().useConfig(config);
}

class CustomerServiceTest : public AppTest {
protected:
    void TearDown() override
    {
        // The service lives for the whole process: leave it as the next test expects to find it.
        CustomerService& service = CustomerService::instance();
        service.clearUser();
        service.setChatOpen(false);
        service.setUnreadCount(0);
        AppTest::TearDown();
    }

    LogCapture log;
};

User userWithEmail(const char* email)
{
    User user;
    user.email = QString::fromUtf8(email);
    return user;
}

TEST_F(CustomerServiceTest, ChannelChoice)
{
    struct Case {
        const char* name;
        std::optional<QString> crisp;
        std::optional<QString> chatwootBase;
        std::optional<QString> inbox;
        std::optional<QString> custom;
        CustomerServiceType type;
        bool configured;
        bool counter;
    };
    const QString base = QStringLiteral("https://chat.example");
    const Case cases[] = {
        {"nothing", {}, {}, {}, {}, CustomerServiceType::none, false, false},
        {"custom script of blanks", {}, {}, {}, QStringLiteral("   "), CustomerServiceType::none, false, false},
        {"crisp and a chatwoot inbox", QStringLiteral("site"), base, QStringLiteral("inbox"), {},
         CustomerServiceType::crisp, true, false},
        {"crisp id of a blank", QStringLiteral(" "), {}, {}, {}, CustomerServiceType::crisp, true, false},
        {"chatwoot inbox", {}, base, QStringLiteral("inbox"), {}, CustomerServiceType::chatwoot, true, true},
        {"inbox without server", {}, QString(), QStringLiteral("inbox"), {}, CustomerServiceType::none, false, false},
        {"custom page", {}, {}, {}, QStringLiteral("<script></script>"), CustomerServiceType::custom, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CustomerServiceConfig section;
        section.crisp.websiteId = c.crisp;
        section.chatwoot.baseUrl = c.chatwootBase;
        section.chatwoot.inboxIdentifier = c.inbox;
        section.custom = c.custom;
        useCustomerService(section);
        EXPECT_EQ(CustomerService::currentType(), c.type);
        EXPECT_EQ(CustomerService::isConfigured(), c.configured);
        EXPECT_EQ(CustomerService::supportsGlobalNotification(), c.counter);
    }
}

TEST_F(CustomerServiceTest, OpenWithoutAConfiguredSystem)
{
    useCustomerService({});
    awaitTask(CustomerService::instance().open());
    EXPECT_TRUE(log.contains(QStringLiteral("[CustomerService] 没有配置客服系统")));
    // Nothing is marked as read and nothing is shown.
    EXPECT_FALSE(awaitTask(secureRead(QStringLiteral("chatwoot_last_read_timestamp"))));
    EXPECT_TRUE(ToastService::instance().history().isEmpty());
}

TEST_F(CustomerServiceTest, CounterOnlyForAChatwootInbox)
{
    User user;
    user.email = QStringLiteral("demo@example.com");
    useCustomerService({});
    awaitTask(CustomerService::instance().initializeGlobalClient(user));
    EXPECT_FALSE(CustomerService::instance().currentUser());
    EXPECT_FALSE(log.contains(QStringLiteral("initializeGlobalClient")));

    CustomerServiceConfig section;
    // A server that is not there: the start fails, the user is kept.
    section.chatwoot.baseUrl = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
    section.chatwoot.inboxIdentifier = QStringLiteral("inbox");
    useCustomerService(section);
    awaitTask(CustomerService::instance().initializeGlobalClient(user));
    EXPECT_TRUE(log.contains(QStringLiteral("[CustomerService] 🔍 initializeGlobalClient 检查:")));
    EXPECT_FALSE(CustomerService::instance().isInitializing());
    ASSERT_TRUE(CustomerService::instance().currentUser());
    EXPECT_EQ(CustomerService::instance().currentUser()->email, user.email);

    QSignalSpy counts(&CustomerService::instance(), &CustomerService::unreadCountChanged);
    CustomerService::instance().disconnectGlobalClient();
    ASSERT_EQ(counts.count(), 1);
    EXPECT_EQ(counts.first().first().toInt(), 0);
}

TEST_F(CustomerServiceTest, HandedOverUserAndSignOut)
{
    CustomerService& service = CustomerService::instance();
    service.setUser(userWithEmail("first@example.com"));
    ASSERT_TRUE(service.currentUser());
    ASSERT_TRUE(service.handedOverUser());
    EXPECT_EQ(service.handedOverUser()->email, QStringLiteral("first@example.com"));

    // The next hand-over replaces both; none hands over nobody.
    service.setUser(std::nullopt);
    EXPECT_FALSE(service.currentUser());
    EXPECT_FALSE(service.handedOverUser());

    // The sign-in ending forgets the user, so a chat opened after it serves no one.
    service.setUser(userWithEmail("second@example.com"));
    service.clearUser();
    EXPECT_FALSE(service.currentUser());
    EXPECT_FALSE(service.handedOverUser());
}

TEST_F(CustomerServiceTest, StoredReadMark)
{
    struct Case {
        const char* name;
        std::optional<QString> stored;
        qint64 mark;
    };
    const Case cases[] = {
        {"absent", std::nullopt, 0},
        {"seconds", QStringLiteral("1700000000"), 1700000000},
        {"not a number", QStringLiteral("yesterday"), 0},
        {"a real number", QStringLiteral("1700000000.5"), 0},
        {"empty", QString(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored)
            awaitTask(secureWrite(CustomerService::readMarkKey(), *c.stored));
        else
            awaitTask(secureDelete(CustomerService::readMarkKey()));
        EXPECT_EQ(awaitTask(CustomerService::storedReadMark()), c.mark);
    }
}

TEST_F(CustomerServiceTest, MarkAsReadTwiceWithinOneSecond)
{
    CustomerService& service = CustomerService::instance();
    service.setUnreadCount(4);
    QSignalSpy counts(&service, &CustomerService::unreadCountChanged);
    awaitTask(service.markAsRead());
    const qint64 first = awaitTask(CustomerService::storedReadMark());
    awaitTask(service.markAsRead());
    const qint64 second = awaitTask(CustomerService::storedReadMark());
    EXPECT_LE(second - first, 1);
    EXPECT_LE(std::abs(second - QDateTime::currentSecsSinceEpoch()), 5);
    // Each marking broadcasts 0, also when the count already is 0.
    ASSERT_EQ(counts.count(), 2);
    EXPECT_EQ(counts.at(0).first().toInt(), 0);
    EXPECT_EQ(counts.at(1).first().toInt(), 0);
    EXPECT_EQ(service.unreadCount(), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[CustomerService] ✅ 已标记消息为已读，时间戳: ") + QString::number(second)));
}

}  // namespace
}  // namespace app::test
