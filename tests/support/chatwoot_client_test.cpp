// The Chatwoot client against the fake Chatwoot server: contact, conversation, history, sending, live
// events over the socket, a vanished conversation, and the local store.

#include "common/manual_clock.h"
#include "common/test_support.h"
#include "fakes/fake_chatwoot_server.h"
#include "support/chatwoot_test_support.h"
#include "support/chatwoot_client.h"
#include "support/chatwoot_message_json.h"
#include "support/chatwoot_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <condition_variable>
#include <mutex>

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
    // The size of each batch of live messages.
    QList<int> batches;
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
        c.onMessagesReceived = [this](QList<ChatwootMessage> l) {
            received.append(l);
            batches.append(static_cast<int>(l.size()));
        };
        c.onMessageDelivered = [this](ChatwootMessage m, QString echo) { delivered.append({m, echo}); };
        c.onStoredMessagesRetrieved = [this](QList<ChatwootMessage> l) { stored.append(l); };
        c.onMessagesRetrieved = [this](QList<ChatwootMessage> l) { retrieved.append(l); };
        c.onError = [this](QString e) { errors.append(e); };
        return c;
    }
};

// The one stored conversation file, read as JSON (null when there is none).
Json storedFile()
{
    const QStringList files = QDir(ChatwootStore::folder()).entryList(QDir::Files);
    if (files.size() != 1)
        return nullptr;
    QFile file(ChatwootStore::folder() + QLatin1Char('/') + files.first());
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    return Json::parse(file.readAll().toStdString(), nullptr, false);
}

qint64 storedFileSize()
{
    const QStringList files = QDir(ChatwootStore::folder()).entryList(QDir::Files);
    return files.size() == 1 ? QFileInfo(ChatwootStore::folder() + QLatin1Char('/') + files.first()).size() : -1;
}

QStringList contentsOf(const Json& file)
{
    QStringList list;
    if (!file.is_object())
        return list;
    for (const Json& message : file.value("messages", Json::array()))
        list << QString::fromStdString(message.value("content", ""));
    return list;
}

class ChatwootClientTest : public AppTest {
protected:
    FakeChatwootServer server;
    ChatwootEventsToFake events{server};
    Reports reports;

    // A message as the store keeps it.
    static ChatwootMessage message(qint64 id, QString content)
    {
        ChatwootMessage m;
        m.id = id;
        m.content = std::move(content);
        m.messageType = 1;
        m.createdAt = QStringLiteral("2026-01-15T02:00:00Z");
        return m;
    }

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

// A chat server that floods the client with huge agent messages after sign-in: the store is written
// once for the burst, each message is kept cut, the earlier conversation survives, and a client made
// after a restart reads it all back.
TEST_F(ChatwootClientTest, AFloodOfHugeMessagesKeepsTheConversationReadable)
{
    ManualClock clock;
    auto client = awaitTask(ChatwootClient::create(params()));
    const qint64 conversation = client->conversationId();
    const QStringList earlier = {QStringLiteral("您好"), QStringLiteral("我连不上"), QStringLiteral("请重启试试")};
    for (int i = 0; i < earlier.size(); ++i)
        server.addMessage(conversation, earlier.at(i), i % 2 == 0 ? 1 : 0, 1767225600 + i);
    awaitTask(client->loadMessages());
    clock.advance(ChatwootStore::kSaveDelay);
    // Written in the background.
    ASSERT_TRUE(waitUntil([&] { return contentsOf(storedFile()) == earlier; }));
    const qint64 sizeBefore = storedFileSize();

    // About 900 KB per event, far more than a message may hold.
    ASSERT_TRUE(waitUntil([&] { return server.subscribedSockets() == 1; }));
    constexpr int kFlood = 24;
    const QString huge(900 * 1024, QLatin1Char('x'));
    for (int i = 0; i < kFlood; ++i)
        server.pushAgentMessage(conversation, QString::number(i) + huge, 1767226000 + i);
    ASSERT_TRUE(waitUntil([&] { return reports.received.size() == kFlood; }, std::chrono::seconds(60)));
    for (const ChatwootMessage& message : reports.received) {
        ASSERT_TRUE(message.content);
        EXPECT_EQ(message.content->size(), kChatwootMaxContentChars);
        EXPECT_TRUE(message.content->endsWith(QChar(0x2026)));
    }
    // Not one rewrite per message: the burst waits for one write.
    EXPECT_EQ(storedFileSize(), sizeBefore);
    clock.advance(ChatwootStore::kSaveDelay);
    ASSERT_TRUE(waitUntil([&] { return storedFileSize() != sizeBefore && storedFile().is_object(); }, std::chrono::seconds(30)));
    const Json written = storedFile();
    ASSERT_TRUE(written.is_object());
    const QStringList contents = contentsOf(written);
    ASSERT_EQ(contents.size(), earlier.size() + kFlood);
    EXPECT_EQ(contents.mid(0, earlier.size()), earlier);
    EXPECT_LE(storedFileSize(), ChatwootStore::kMaxStoredBytes + 4096);
    EXPECT_LT(storedFileSize(), ChatwootStore::kMaxFileBytes);

    // After a restart the stored conversation comes back first.
    client->dispose();
    client.reset();
    auto again = awaitTask(ChatwootClient::create(params()));
    EXPECT_EQ(server.contacts().size(), 1);
    EXPECT_EQ(again->conversationId(), conversation);
    awaitTask(again->loadMessages());
    ASSERT_FALSE(reports.stored.isEmpty());
    const QList<ChatwootMessage>& stored = reports.stored.last();
    ASSERT_EQ(stored.size(), earlier.size() + kFlood);
    for (int i = 0; i < earlier.size(); ++i)
        EXPECT_EQ(stored.at(i).content, earlier.at(i));
    EXPECT_TRUE(stored.last().content->startsWith(QString::number(kFlood - 1)));
}

// A hostile server that sends small message events as fast as the socket takes them: the client reads
// them in slices and handles them in batches, each within one turn of the event loop (the loop turns
// between two batches), keeps what waits bounded, and ends with the newest messages, in order, in its
// store.
TEST_F(ChatwootClientTest, AFloodOfSmallEventsIsTakenInBoundedBatches)
{
    ManualClock clock;
    auto client = awaitTask(ChatwootClient::create(params()));
    const qint64 conversation = client->conversationId();
    ASSERT_TRUE(waitUntil([&] { return server.subscribedSockets() == 1; }));

    // Counts the turns of the event loop, and the most events waiting at any of them.
    int turns = 0;
    int mostWaiting = 0;
    QTimer ticker;
    ticker.setInterval(0);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        ++turns;
        mostWaiting = std::max(mostWaiting, client->pendingEventCount());
    });
    QList<int> turnOfBatch;
    ticker.start();

    constexpr int kFlood = 6000;
    constexpr qint64 kFirst = 50001;
    const qint64 last = kFirst + kFlood - 1;
    server.floodAgentMessages(conversation, kFlood, kFirst, QStringLiteral("您好，这是一条很短的消息"));
    int seenBatches = 0;
    ASSERT_TRUE(waitUntil([&] {
        while (seenBatches < reports.batches.size()) {
            turnOfBatch.append(turns);
            ++seenBatches;
        }
        return !reports.received.isEmpty() && reports.received.last().id == last;
    }, std::chrono::seconds(60)));
    ticker.stop();

    EXPECT_GE(reports.batches.size(), 2);
    for (int size : reports.batches)
        EXPECT_LE(size, ChatwootClient::kMaxEventsPerTurn);
    EXPECT_LE(mostWaiting, ChatwootClient::kMaxPendingEvents);
    EXPECT_GT(turns, reports.batches.size());
    // Oldest first, none twice; only the oldest can have given way.
    for (int i = 1; i < reports.received.size(); ++i)
        ASSERT_LT(reports.received.at(i - 1).id, reports.received.at(i).id);
    EXPECT_LE(reports.received.size(), kFlood);
    EXPECT_GE(reports.received.size(), ChatwootClient::kMaxPendingEvents);
    EXPECT_EQ(reports.received.last().content, QString::number(last) + QStringLiteral(" 您好，这是一条很短的消息"));
    EXPECT_EQ(client->pendingEventCount(), 0);

    // The store keeps the newest, within its bound, and writes them.
    clock.advance(ChatwootStore::kSaveDelay);
    client->dispose();
    const QStringList written = contentsOf(storedFile());
    ASSERT_EQ(written.size(), ChatwootStore::kMaxMessages);
    EXPECT_EQ(written.last(), QString::number(last) + QStringLiteral(" 您好，这是一条很短的消息"));
    EXPECT_EQ(written.first(), QString::number(last - ChatwootStore::kMaxMessages + 1) + QStringLiteral(" 您好，这是一条很短的消息"));
    EXPECT_TRUE(reports.errors.isEmpty()) << reports.errors.join(QLatin1Char(';')).toStdString();
}

// The event bound counts bytes whatever the script: an event of Chinese text (three bytes a
// character) just within the bound arrives, one just past it is refused and the connection is closed.
TEST_F(ChatwootClientTest, AChineseEventWithinTheBoundArrivesAndOnePastItIsRefused)
{
    auto client = awaitTask(ChatwootClient::create(params()));
    const qint64 conversation = client->conversationId();
    ASSERT_TRUE(waitUntil([&] { return server.subscribedSockets() == 1; }));
    // What an event takes besides its content.
    server.pushAgentMessage(conversation, QStringLiteral("中"), 1767226000);
    ASSERT_TRUE(waitUntil([&] { return reports.received.size() == 1; }));
    const qint64 overhead = server.lastEventBytes - 3;
    const qsizetype within = (ChatwootClient::kMaxEventBytes - overhead) / 3;

    server.pushAgentMessage(conversation, QString(within, QChar(0x4E2D)), 1767226001);
    ASSERT_LE(server.lastEventBytes, ChatwootClient::kMaxEventBytes);
    ASSERT_GT(server.lastEventBytes, ChatwootClient::kMaxEventBytes - 6);
    ASSERT_TRUE(waitUntil([&] { return reports.received.size() == 2; }, std::chrono::seconds(30)));
    const ChatwootMessage& arrived = reports.received.last();
    ASSERT_TRUE(arrived.content);
    EXPECT_EQ(arrived.content->size(), kChatwootMaxContentChars);
    EXPECT_TRUE(arrived.content->startsWith(QString(100, QChar(0x4E2D))));
    EXPECT_TRUE(arrived.content->endsWith(QChar(0x2026)));

    server.pushAgentMessage(conversation, QString(within + 1, QChar(0x4E2D)), 1767226002);
    ASSERT_GT(server.lastEventBytes, ChatwootClient::kMaxEventBytes);
    ASSERT_TRUE(waitUntil([&] { return server.subscribedSockets() == 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(reports.received.size(), 2);
}

// The store on its own: a large message is kept cut without pushing out what is there, and many
// large ones push out the oldest so that the file stays below what is read back.
TEST_F(ChatwootClientTest, TheStoreCutsLargeMessagesAndEvictsTheOldestWithinTheReadersLimit)
{
    ManualClock clock;
    const auto bytesOf = [](const ChatwootMessage& m) {
        return static_cast<qint64>(chatwootMessageToJson(m).dump().size());
    };
    // Control characters take six bytes each in the file.
    const QString escaped(kChatwootMaxContentChars, QChar(1));
    QString path;
    {
        ChatwootStore store(server.baseUrl(), server.inbox(), QStringLiteral("dave@example.com"), true);
        path = store.filePath();
        store.setContact(QStringLiteral("source-1"), QStringLiteral("token-1"));
        store.setConversation(7);
        for (int i = 0; i < 3; ++i)
            store.addMessage(message(i + 1, QStringLiteral("早前 %1").arg(i)));
        store.addMessage(message(10, escaped));
        ASSERT_EQ(store.messages().size(), 4);
        EXPECT_EQ(store.messages().first().content, QStringLiteral("早前 0"));
        EXPECT_LE(bytesOf(store.messages().last()), ChatwootStore::kMaxStoredMessageBytes);
        EXPECT_TRUE(store.messages().last().content->endsWith(QChar(0x2026)));
        // A good message stays as it is.
        EXPECT_EQ(ChatwootStore::storedForm(message(1, QStringLiteral("早前 0"))).content, QStringLiteral("早前 0"));

        constexpr int kMany = 250;
        for (int i = 0; i < kMany; ++i)
            store.addMessage(message(100 + i, escaped));
        EXPECT_LT(store.messages().size(), kMany);
        EXPECT_EQ(store.messages().last().id, 100 + kMany - 1);
        EXPECT_TRUE(store.hasPendingWrite());
        clock.advance(ChatwootStore::kSaveDelay);
        ASSERT_TRUE(waitUntil([&] { return !store.hasPendingWrite(); }, std::chrono::seconds(30)));
        EXPECT_LE(QFileInfo(path).size(), ChatwootStore::kMaxStoredBytes + 4096);
    }
    // Read back whole.
    ChatwootStore again(server.baseUrl(), server.inbox(), QStringLiteral("dave@example.com"), true);
    EXPECT_EQ(again.sourceId(), QStringLiteral("source-1"));
    EXPECT_EQ(again.conversationId(), 7);
    ASSERT_FALSE(again.messages().isEmpty());
    EXPECT_EQ(again.messages().last().id, 100 + 250 - 1);

    // A write that is still waiting goes to disk when the store ends, and none after a sign-out.
    {
        ChatwootStore store(server.baseUrl(), server.inbox(), QStringLiteral("erin@example.com"), true);
        store.setContact(QStringLiteral("source-2"), QStringLiteral("token-2"));
        store.addMessage(message(1, QStringLiteral("最后一条")));
        EXPECT_TRUE(store.hasPendingWrite());
    }
    {
        ChatwootStore store(server.baseUrl(), server.inbox(), QStringLiteral("erin@example.com"), true);
        ASSERT_EQ(store.messages().size(), 1);
        EXPECT_EQ(store.messages().first().content, QStringLiteral("最后一条"));
        store.addMessage(message(2, QStringLiteral("登出之后")));
        ChatwootStore::clearAll();
    }
    EXPECT_FALSE(QDir(ChatwootStore::folder()).exists());
}

// The delayed write of the messages runs on another thread, in order: while one write is held the
// GUI thread goes on (new messages come in), copies made meanwhile give way to the newest, flush()
// waits for the running write and leaves the final content, and a clear during a write that waits
// or runs leaves no file.
class ChatwootStoreWriterTest : public ChatwootClientTest {
protected:
    // Holds every background write until release() (on the writer's thread).
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool open = false;
        int entered = 0;
        QThread* thread = nullptr;
    };
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();

    void SetUp() override
    {
        ChatwootStore::setBeforeBackgroundWriteForTests([g = gate] {
            std::unique_lock lock(g->mutex);
            ++g->entered;
            g->thread = QThread::currentThread();
            g->changed.notify_all();
            // Bounded, so that a failed check never leaves a store's end waiting for ever.
            g->changed.wait_for(lock, std::chrono::seconds(30), [&] { return g->open; });
        });
    }
    void TearDown() override
    {
        release();
        ChatwootStore::setBeforeBackgroundWriteForTests({});
    }
    void release()
    {
        const std::lock_guard lock(gate->mutex);
        gate->open = true;
        gate->changed.notify_all();
    }
    int entered()
    {
        const std::lock_guard lock(gate->mutex);
        return gate->entered;
    }
    static QStringList fileContents(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {QStringLiteral("<none>")};
        return contentsOf(Json::parse(file.readAll().toStdString(), nullptr, false));
    }
};

TEST_F(ChatwootStoreWriterTest, ALargeStoreIsWrittenOffTheGuiThreadInOrderAndFlushKeepsTheLast)
{
    ManualClock clock;
    ChatwootStore store(server.baseUrl(), server.inbox(), QStringLiteral("frank@example.com"), true);
    const QString path = store.filePath();
    // About the largest store: 200 messages of 20,000 Chinese characters, 60 KB each in the file.
    const QString big(kChatwootMaxContentChars, QChar(0x4E2D));
    for (int i = 0; i < 200; ++i)
        store.addMessage(message(i, QString::number(i) + big));
    EXPECT_FALSE(QFile::exists(path));
    clock.advance(ChatwootStore::kSaveDelay);
    // The write is held on its own thread while the GUI thread goes on taking messages.
    ASSERT_TRUE(waitUntil([&] { return entered() == 1; }));
    {
        const std::lock_guard lock(gate->mutex);
        EXPECT_NE(gate->thread, QThread::currentThread());
    }
    EXPECT_TRUE(store.hasPendingWrite());
    for (int round = 0; round < 3; ++round) {
        store.addMessage(message(1000 + round, QStringLiteral("新消息 %1").arg(round)));
        clock.advance(ChatwootStore::kSaveDelay);
    }
    QCoreApplication::processEvents();
    EXPECT_EQ(entered(), 1);
    EXPECT_FALSE(QFile::exists(path));

    release();
    ASSERT_TRUE(waitUntil([&] { return !store.hasPendingWrite(); }, std::chrono::seconds(30)));
    // The held copy, then only the newest of the three that came meanwhile.
    EXPECT_EQ(entered(), 2);
    const QStringList written = fileContents(path);
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(written.last(), QStringLiteral("新消息 2"));
    EXPECT_EQ(written.size(), store.messages().size());
    EXPECT_LE(QFileInfo(path).size(), ChatwootStore::kMaxStoredBytes + 4096);

    // A burst then flush(): the last content is on disk when flush() returns, the held write
    // included, and no older copy comes after it.
    {
        const std::lock_guard lock(gate->mutex);
        gate->open = false;
    }
    store.addMessage(message(2000, QStringLiteral("第一批")));
    clock.advance(ChatwootStore::kSaveDelay);
    ASSERT_TRUE(waitUntil([&] { return entered() == 3; }));
    store.addMessage(message(2001, QStringLiteral("最后")));
    release();
    store.flush();
    EXPECT_FALSE(store.hasPendingWrite());
    EXPECT_EQ(fileContents(path).last(), QStringLiteral("最后"));
    QCoreApplication::processEvents();
    EXPECT_EQ(fileContents(path).last(), QStringLiteral("最后"));
    EXPECT_EQ(fileContents(path).size(), store.messages().size());
}

// The writer keeps its own copy of the messages from the changes it is handed: every kind of change
// (added, replaced, the oldest pushed out, all replaced, cleared) ends in the file as in the store,
// whether written in the background or at once.
TEST_F(ChatwootStoreWriterTest, TheFileFollowsEveryKindOfChange)
{
    release();
    ManualClock clock;
    ChatwootStore store(server.baseUrl(), server.inbox(), QStringLiteral("heidi@example.com"), true);
    const auto inStore = [&] {
        QStringList list;
        for (const ChatwootMessage& m : store.messages())
            list << *m.content;
        return list;
    };
    const auto writtenInBackground = [&] {
        clock.advance(ChatwootStore::kSaveDelay);
        EXPECT_TRUE(waitUntil([&] { return !store.hasPendingWrite(); }));
        return fileContents(store.filePath());
    };

    store.setMessages({message(1, QStringLiteral("一")), message(2, QStringLiteral("二")), message(3, QStringLiteral("三"))});
    EXPECT_EQ(writtenInBackground(), (QStringList{"一", "二", "三"}));

    store.addMessages({message(2, QStringLiteral("二改")), message(4, QStringLiteral("四"))});
    EXPECT_EQ(writtenInBackground(), (QStringList{"一", "二改", "三", "四"}));

    QList<ChatwootMessage> many;
    for (int i = 0; i < ChatwootStore::kMaxMessages + 20; ++i)
        many.append(message(100 + i, QString::number(100 + i)));
    store.addMessages(many);
    store.addMessage(message(110 + 20, QStringLiteral("改过")));
    const QStringList afterMany = writtenInBackground();
    EXPECT_EQ(afterMany.size(), ChatwootStore::kMaxMessages);
    EXPECT_EQ(afterMany, inStore());
    EXPECT_TRUE(afterMany.contains(QStringLiteral("改过")));

    // Changes waiting for their write, then an immediate one: both end in the file.
    store.setMessages({message(7, QStringLiteral("七"))});
    store.addMessage(message(8, QStringLiteral("八")));
    store.setConversation(42);
    EXPECT_EQ(fileContents(store.filePath()), (QStringList{"七", "八"}));
    store.addMessage(message(9, QStringLiteral("九")));
    store.flush();
    EXPECT_EQ(fileContents(store.filePath()), (QStringList{"七", "八", "九"}));

    store.clearConversation();
    EXPECT_EQ(fileContents(store.filePath()), QStringList());
    store.addMessage(message(10, QStringLiteral("十")));
    EXPECT_EQ(writtenInBackground(), QStringList{QStringLiteral("十")});
}

TEST_F(ChatwootStoreWriterTest, AClearDuringAWaitingOrRunningWriteLeavesNoFile)
{
    ManualClock clock;
    {
        ChatwootStore store(server.baseUrl(), server.inbox(), QStringLiteral("grace@example.com"), true);
        store.setContact(QStringLiteral("source-3"), QStringLiteral("token-3"));
        ASSERT_TRUE(QFile::exists(store.filePath()));
        store.addMessage(message(1, QStringLiteral("登出之前")));
        clock.advance(ChatwootStore::kSaveDelay);
        ASSERT_TRUE(waitUntil([&] { return entered() == 1; }));
        // A second copy waits behind the held one.
        store.addMessage(message(2, QStringLiteral("又一条")));
        clock.advance(ChatwootStore::kSaveDelay);
        ChatwootStore::clearAll();
        EXPECT_FALSE(QDir(ChatwootStore::folder()).exists());
        release();
        ASSERT_TRUE(waitUntil([&] { return !store.hasPendingWrite(); }));
        EXPECT_FALSE(QDir(ChatwootStore::folder()).exists());
        // Nor at the store's end.
    }
    EXPECT_FALSE(QDir(ChatwootStore::folder()).exists());
}

}  // namespace
}  // namespace app::test
