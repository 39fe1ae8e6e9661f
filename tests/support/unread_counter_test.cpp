// The background unread counter against the fake Chatwoot server: the history since the read mark,
// live messages over the socket, the open chat page, overlapping starts and the sign-out.

#include "common/log_capture.h"
#include "common/manual_clock.h"
#include "common/test_support.h"
#include "config/app_config.h"
#include "config/app_config_service.h"
#include "config/secure_storage.h"
#include "fakes/fake_chatwoot_server.h"
#include "support/chatwoot_test_support.h"
#include "support/chatwoot_client.h"
#include "support/chatwoot_store.h"
#include "support/customer_service.h"

#include <QDir>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace app::test {
namespace {

User counterUser()
{
    User user;
    user.id = 42;
    user.email = QStringLiteral("alice@example.com");
    user.uuid = QStringLiteral("secret-proxy-uuid");
    return user;
}

class UnreadCounterTest : public AppTest {
protected:
    UnreadCounterTest()
    {
        CustomerServiceConfig section;
        section.chatwoot.baseUrl = server.baseUrl();
        section.chatwoot.inboxIdentifier = server.inbox();
        section.chatwoot.identityValidationKey = QStringLiteral("validation-key");
        useSection(section);
        server.identityKey = QStringLiteral("validation-key");
    }
    ~UnreadCounterTest() override
    {
        CustomerService& service = CustomerService::instance();
        service.disconnectGlobalClient();
        service.clearUser();
        service.setChatOpen(false);
        AppConfigService::instance().useConfig(AppConfig::builtinDefault());
    }
    static void useSection(const CustomerServiceConfig& section)
    {
        AppConfig config = AppConfig::builtinDefault();
        config.customerService = section;
        AppConfigService::instance().useConfig(config);
    }

    FakeChatwootServer server;
    ChatwootEventsToFake events{server};
    LogCapture log;
};

TEST_F(UnreadCounterTest, CountsTheHistorySinceTheMarkThenLiveMessages)
{
    ManualClock clock;
    CustomerService& service = CustomerService::instance();
    awaitTask(secureWrite(CustomerService::readMarkKey(), QStringLiteral("1767225600")));
    // The conversation the client is about to open already holds messages of both sides.
    const qint64 conversation = server.lastConversation() + 1;
    server.addMessage(conversation, QStringLiteral("早"), 1, 1767225600);    // at the mark: read
    server.addMessage(conversation, QStringLiteral("一"), 1, 1767225601);
    server.addMessage(conversation, QStringLiteral("问"), 0, 1767225602);
    server.addMessage(conversation, QStringLiteral("二"), 1, 1767225700);
    server.addMessage(conversation, QStringLiteral("二b"), 1, 1767225700);  // same second: the first stays
    server.addMessage(conversation, QStringLiteral("答"), 0, 1767225800);

    QSignalSpy banner(&service, &CustomerService::newMessage);
    awaitTask(service.initializeGlobalClient(counterUser()));
    ASSERT_TRUE(service.hasGlobalClient());
    // The contact proves its identity and carries nothing of the proxy credential.
    ASSERT_EQ(server.contacts().size(), 1);
    EXPECT_EQ(server.contacts().first().value("identifier_hash", "").size(), 64u);
    EXPECT_EQ(server.contacts().first().dump().find("secret-proxy-uuid"), std::string::npos);

    ASSERT_TRUE(waitUntil([&] { return service.unreadCount() == 3; }));
    EXPECT_TRUE(log.contains(QStringLiteral("[CustomerService] 📬 发现 3 条离线未读消息")));
    EXPECT_EQ(banner.count(), 0);
    clock.advance(std::chrono::seconds(1));
    ASSERT_EQ(banner.count(), 1);
    EXPECT_EQ(banner.first().first().value<ChatwootMessage>().content, QStringLiteral("二"));

    // A live agent message raises the count and the banner.
    ASSERT_TRUE(waitUntil([&] { return server.subscribedSockets() == 1; }));
    server.pushAgentMessage(conversation, QStringLiteral("在吗"), 1767226000);
    ASSERT_TRUE(waitUntil([&] { return banner.count() == 2; }));
    EXPECT_EQ(service.unreadCount(), 4);
    // While the chat page is open the count stays; the message still goes out.
    service.setChatOpen(true);
    server.pushAgentMessage(conversation, QStringLiteral("好的"), 1767226100);
    ASSERT_TRUE(waitUntil([&] { return banner.count() == 3; }));
    EXPECT_EQ(service.unreadCount(), 4);
    // Chat content stays out of the log.
    EXPECT_FALSE(log.contains(QStringLiteral("在吗")));
    EXPECT_FALSE(log.contains(QStringLiteral("validation-key")));

    // Sign-out: no client, count 0, and the local chat store is gone.
    EXPECT_TRUE(QDir(ChatwootStore::folder()).exists());
    service.disconnectGlobalClient();
    EXPECT_FALSE(service.hasGlobalClient());
    EXPECT_EQ(service.unreadCount(), 0);
    EXPECT_FALSE(QDir(ChatwootStore::folder()).exists());
}

// A server that floods the background client: every message counts, but a burst is one broadcast
// (the banner shows the newest) and one log line, not one of each per message.
TEST_F(UnreadCounterTest, AFloodCountsEveryMessageAndBroadcastsOncePerBatch)
{
    CustomerService& service = CustomerService::instance();
    QSignalSpy banner(&service, &CustomerService::newMessage);
    awaitTask(service.initializeGlobalClient(counterUser()));
    ASSERT_TRUE(service.hasGlobalClient());
    ASSERT_TRUE(waitUntil([&] { return server.subscribedSockets() == 1; }));

    // Fewer than the client ever lets wait, so that none gives way.
    constexpr int kFlood = 1500;
    static_assert(kFlood < ChatwootClient::kMaxPendingEvents);
    constexpr qint64 kFirst = 90001;
    server.floodAgentMessages(server.lastConversation(), kFlood, kFirst, QStringLiteral("刷屏"));
    ASSERT_TRUE(waitUntil([&] { return service.unreadCount() == kFlood; }, std::chrono::seconds(60)));
    EXPECT_GE(banner.count(), kFlood / ChatwootClient::kMaxEventsPerTurn);
    EXPECT_LT(banner.count(), kFlood / 2);
    EXPECT_EQ(banner.last().first().value<ChatwootMessage>().id, kFirst + kFlood - 1);
    EXPECT_LT(log.count(QStringLiteral("📬 收到")), kFlood / 2);
    EXPECT_FALSE(log.contains(QStringLiteral("刷屏")));
}

TEST_F(UnreadCounterTest, NothingNewerThanTheMarkPublishesNothing)
{
    ManualClock clock;
    CustomerService& service = CustomerService::instance();
    awaitTask(secureWrite(CustomerService::readMarkKey(), QStringLiteral("1767225700")));
    const qint64 conversation = server.lastConversation() + 1;
    server.addMessage(conversation, QStringLiteral("旧"), 1, 1767225600);
    server.addMessage(conversation, QStringLiteral("同秒"), 1, 1767225700);
    QSignalSpy counts(&service, &CustomerService::unreadCountChanged);
    QSignalSpy banner(&service, &CustomerService::newMessage);
    awaitTask(service.initializeGlobalClient(counterUser()));
    ASSERT_TRUE(waitUntil([&] { return log.contains(QStringLiteral("条历史消息")); }));
    clock.advance(std::chrono::seconds(2));
    EXPECT_EQ(counts.count(), 0);
    EXPECT_EQ(banner.count(), 0);
}

TEST_F(UnreadCounterTest, OnlyAChatwootInboxWithoutCrispStartsAClient)
{
    CustomerService& service = CustomerService::instance();
    CustomerServiceConfig crisp;
    crisp.crisp.websiteId = QStringLiteral("site");
    crisp.chatwoot.baseUrl = server.baseUrl();
    crisp.chatwoot.inboxIdentifier = server.inbox();
    CustomerServiceConfig widgetOnly;
    widgetOnly.chatwoot.baseUrl = server.baseUrl();
    widgetOnly.chatwoot.websiteToken = QStringLiteral("token");
    for (const CustomerServiceConfig& section : {crisp, widgetOnly}) {
        useSection(section);
        log.clear();
        awaitTask(service.initializeGlobalClient(counterUser()));
        EXPECT_FALSE(service.hasGlobalClient());
        EXPECT_TRUE(log.lines().isEmpty());
    }
    EXPECT_TRUE(server.server().requests().isEmpty());
}

TEST_F(UnreadCounterTest, OverlappingStartsMakeOneClientAndASignOutDropsALateOne)
{
    CustomerService& service = CustomerService::instance();
    service.initializeGlobalClient(counterUser());  // not awaited: the refreshes overlap
    awaitTask(service.initializeGlobalClient(counterUser()));
    EXPECT_TRUE(log.contains(QStringLiteral("[CustomerService] ⏳ 正在初始化中，跳过")));
    ASSERT_TRUE(waitUntil([&] { return service.hasGlobalClient(); }));
    EXPECT_EQ(server.contacts().size(), 1);

    // Signed out while a new client is being made: it is dropped when it arrives.
    service.disconnectGlobalClient();
    service.initializeGlobalClient(counterUser());  // not awaited
    service.disconnectGlobalClient();
    ASSERT_TRUE(waitUntil([&] { return !service.isInitializing(); }));
    EXPECT_FALSE(service.hasGlobalClient());
}

TEST_F(UnreadCounterTest, AFailedStartLeavesNoClient)
{
    CustomerService& service = CustomerService::instance();
    server.identityKey = QStringLiteral("another-key");
    awaitTask(service.initializeGlobalClient(counterUser()));
    EXPECT_FALSE(service.hasGlobalClient());
    EXPECT_FALSE(service.isInitializing());
    EXPECT_TRUE(log.contains(QStringLiteral("[CustomerService] ❌ 初始化全局客户端失败: HTTP 401")));
}

}  // namespace
}  // namespace app::test
