// The Chatwoot client against the fake Chatwoot server: contact, conversation, history, sending, live
// events over the socket, a vanished conversation, and the local store.

#include "common/test_support.h"
#include "fakes/fake_chatwoot_server.h"
#include "support/chatwoot_test_support.h"
#include "support/chatwoot_client.h"
#include "support/chatwoot_store.h"

#include <QDir>

#include <gtest/gtest.h>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

// What a client reported, in order.
struct Reports {
    int welcomes = 0;
    int typingOn = 0;
    int typingOff = 0;
    QList<ChatwootMessage> received;
    QList<QPair<ChatwootMessage, QString>> delivered;
    QList<QList<ChatwootMessage>> stored;
    QList<QList<ChatwootMessage>> retrieved;
    QStringList errors;

    ChatwootCallbacks callbacks()
    {
        ChatwootCallbacks c;
        c.onWelcome = [this] { ++welcomes; };
        c.onTypingStarted = [this] { ++typingOn; };
        c.onTypingStopped = [this] { ++typingOff; };
        c.onMessageReceived = [this](ChatwootMessage m) { received.append(m); };
        c.onMessageDelivered = [this](ChatwootMessage m, QString echo) { delivered.append({m, echo}); };
        c.onStoredMessagesRetrieved = [this](QList<ChatwootMessage> l) { stored.append(l); };
        c.onMessagesRetrieved = [this](QList<ChatwootMessage> l) { retrieved.append(l); };
        c.onError = [this](QString e) { errors.append(e); };
        return c;
    }
};

class ChatwootClientTest : public AppTest {
protected:
    FakeChatwootServer server;
    ChatwootEventsToFake events{server};
    Reports reports;

    ChatwootClient::Params params(bool persistence = true)
    {
        ChatwootContact contact;
        contact.identifier = QStringLiteral("alice@example.com");
        contact.email = QStringLiteral("alice@example.com");
        contact.name = QStringLiteral("alice");
        contact.customAttributes = Json{{"Plan", "高级套餐"}};
        return {server.baseUrl(), server.inbox(), contact, persistence, reports.callbacks()};
    }
};

TEST_F(ChatwootClientTest, ContactConversationHistorySendAndLiveMessages)
{
    const qint64 conversationBefore = server.lastConversation();
    auto client = awaitTask(ChatwootClient::create(params()));
    ASSERT_EQ(server.contacts().size(), 1);
    const Json contact = server.contacts().first();
    EXPECT_EQ(contact.value("identifier", ""), "alice@example.com");
    EXPECT_EQ(contact.value("name", ""), "alice");
    EXPECT_FALSE(contact.contains("identifier_hash"));
    EXPECT_EQ(contact.at("custom_attributes").value("Plan", ""), "高级套餐");
    const qint64 conversation = client->conversationId();
    EXPECT_EQ(conversation, conversationBefore + 1);

    ASSERT_TRUE(waitUntil([&] { return server.subscribedSockets() == 1; }));
    EXPECT_EQ(reports.welcomes, 1);

    server.addMessage(conversation, QStringLiteral("您好"), 1, 1767225600);
    awaitTask(client->loadMessages());
    ASSERT_EQ(reports.retrieved.size(), 1);
    ASSERT_EQ(reports.retrieved.first().size(), 1);
    EXPECT_EQ(reports.retrieved.first().first().createdAt, QStringLiteral("2026-01-01T00:00:00Z"));
    EXPECT_TRUE(reports.retrieved.first().first().isFromAgent());

    awaitTask(client->sendMessage(QStringLiteral("我连不上"), QStringLiteral("1700000000001")));
    ASSERT_EQ(reports.delivered.size(), 1);
    EXPECT_EQ(reports.delivered.first().second, QStringLiteral("1700000000001"));
    EXPECT_EQ(reports.delivered.first().first.content, QStringLiteral("我连不上"));
    EXPECT_EQ(server.messagesOf(conversation).back().value("echo_id", ""), "1700000000001");

    // Quick sends keep the user's order: each goes out when the one before it is answered.
    const QStringList quick = {QStringLiteral("第一条"), QStringLiteral("第二条"), QStringLiteral("第三条")};
    std::vector<QCoro::Task<>> sends;
    for (int i = 0; i < quick.size(); ++i)
        sends.push_back(client->sendMessage(quick.at(i), QString::number(1700000000002 + i)));
    ASSERT_TRUE(waitUntil([&] { return reports.delivered.size() == 1 + quick.size(); }));
    const Json stored = server.messagesOf(conversation);
    ASSERT_GE(stored.size(), static_cast<size_t>(quick.size()));
    for (int i = 0; i < quick.size(); ++i) {
        const Json& message = stored.at(stored.size() - quick.size() + i);
        EXPECT_EQ(QString::fromStdString(message.value("content", "")), quick.at(i));
        EXPECT_EQ(reports.delivered.at(1 + i).first.content, quick.at(i));
    }

    server.pushTyping(conversation, true);
    server.pushAgentMessage(conversation, QStringLiteral("请重启试试"), 1767225700,
                            Json::array({Json{{"file_type", "image"}, {"data_url", "https://files.example/a.png"},
                                              {"file_name", "a.png"}}}));
    server.pushTyping(conversation, false);
    ASSERT_TRUE(waitUntil([&] { return reports.typingOff == 1; }));
    EXPECT_EQ(reports.typingOn, 1);
    ASSERT_EQ(reports.received.size(), 1);
    EXPECT_EQ(reports.received.first().content, QStringLiteral("请重启试试"));
    ASSERT_EQ(reports.received.first().attachments.size(), 1);
    EXPECT_EQ(reports.received.first().attachments.first().fileName, QStringLiteral("a.png"));
    EXPECT_TRUE(reports.errors.isEmpty()) << reports.errors.join(QLatin1Char(';')).toStdString();

    // After dispose nothing more is reported.
    client->dispose();
    server.pushAgentMessage(conversation, QStringLiteral("还在吗"), 1767225800);
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(reports.received.size(), 1);
}

TEST_F(ChatwootClientTest, TheStoreKeepsTheConversationPerServerInboxAndUser)
{
    {
        auto client = awaitTask(ChatwootClient::create(params()));
        server.addMessage(client->conversationId(), QStringLiteral("历史"), 1, 1767225600);
        awaitTask(client->loadMessages());
    }
    // The same user again: no new contact or conversation, the stored messages come first.
    auto again = awaitTask(ChatwootClient::create(params()));
    EXPECT_EQ(server.contacts().size(), 1);
    EXPECT_EQ(server.conversationCount(), 1);
    awaitTask(again->loadMessages());
    ASSERT_EQ(reports.stored.size(), 1);
    EXPECT_EQ(reports.stored.first().first().content, QStringLiteral("历史"));

    // Another user gets a contact of its own.
    ChatwootClient::Params other = params();
    other.contact->identifier = other.contact->email = QStringLiteral("bob@example.com");
    awaitTask(ChatwootClient::create(other));
    EXPECT_EQ(server.contacts().size(), 2);

    // Without persistence nothing is written; clearing the store removes every file.
    const int files = QDir(ChatwootStore::folder()).entryList(QDir::Files).size();
    EXPECT_EQ(files, 2);
    ChatwootClient::Params memory = params(false);
    memory.contact->identifier = QStringLiteral("carol@example.com");
    awaitTask(ChatwootClient::create(memory));
    EXPECT_EQ(QDir(ChatwootStore::folder()).entryList(QDir::Files).size(), files);
    ChatwootStore::clearAll();
    EXPECT_FALSE(QDir(ChatwootStore::folder()).exists());
}

TEST_F(ChatwootClientTest, AVanishedConversationIsAnErrorWith404)
{
    auto client = awaitTask(ChatwootClient::create(params()));
    server.dropConversation(client->conversationId());
    awaitTask(client->loadMessages());
    ASSERT_EQ(reports.errors.size(), 1);
    EXPECT_TRUE(reports.errors.first().contains(QLatin1String("404")));

    // Cleared, the next client opens a new conversation for the same contact.
    client->clearStored();
    auto next = awaitTask(ChatwootClient::create(params()));
    EXPECT_EQ(server.contacts().size(), 1);
    EXPECT_NE(next->conversationId(), client->conversationId());
}

TEST_F(ChatwootClientTest, RefusalsAndBadAddresses)
{
    server.refuseContactsWith = 401;
    try {
        awaitTask(ChatwootClient::create(params()));
        FAIL() << "a refused contact makes no client";
    } catch (const ChatwootError& error) {
        EXPECT_EQ(error.text(), QStringLiteral("HTTP 401"));
    }
    for (const char* base : {"file:///etc", "ftp://127.0.0.1", "javascript:alert(1)", ""}) {
        ChatwootClient::Params bad = params();
        bad.baseUrl = QString::fromLatin1(base);
        EXPECT_THROW(awaitTask(ChatwootClient::create(bad)), ChatwootError) << base;
    }
    EXPECT_EQ(chatwootCableUrl(QStringLiteral("https://chat.example/")).toString(),
              QStringLiteral("wss://chat.example/cable"));
}

TEST_F(ChatwootClientTest, ARefusedMessageIsAnError)
{
    auto client = awaitTask(ChatwootClient::create(params()));
    server.refuseMessagesWith = 500;
    awaitTask(client->sendMessage(QStringLiteral("你好"), QStringLiteral("1")));
    EXPECT_TRUE(reports.delivered.isEmpty());
    ASSERT_EQ(reports.errors.size(), 1);
    EXPECT_EQ(reports.errors.first(), QStringLiteral("HTTP 500"));
}

}  // namespace
}  // namespace app::test
