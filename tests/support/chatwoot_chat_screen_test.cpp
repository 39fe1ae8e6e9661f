// The native chat page's model against the fake Chatwoot server: connecting, the message list, sending
// with echo ids, a vanished conversation, the time-out, attachments, the emoji panel and date headers.

#include "common/log_capture.h"
#include "common/manual_clock.h"
#include "common/test_support.h"
#include "fakes/fake_chatwoot_server.h"
#include "support/chatwoot_test_support.h"
#include "support/chatwoot_chat_screen.h"
#include "support/chatwoot_store.h"
#include "support/customer_service.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

// Tests drive a ChatwootChatScreen through its public calls and watch its list model, the toast
// history and the navigation depth. Server replies arrive in real time and are awaited with
// waitUntil; time-outs and batch delays run on a ManualClock where a test creates one, and move
// only when it is advanced. Navigation, toasts and the chat-open flag are process-wide, hence the
// resets on both sides of each test.
class ChatwootChatScreenTest : public AppTest {
protected:
    // The stack starts with the root alone, depth 1, so that a page pushed by show() and closed
    // again brings it back to 1.
    ChatwootChatScreenTest()
    {
        NavigationService::instance().reset();
        NavigationService::instance().resetTo(QStringLiteral("/"));
        ToastService::instance().reset();
    }
    // A test may end with its page still open, which would leave the flag set for the next one.
    ~ChatwootChatScreenTest() override
    {
        NavigationService::instance().reset();
        ToastService::instance().reset();
        CustomerService::instance().setChatOpen(false);
    }

    // The uuid is a text that occurs nowhere else, so a search through the contact can prove its
    // absence. UUID is asked for among the attributes on purpose: it must be left out even then.
    // The user has no subscription (std::nullopt).
    ChatwootChatScreen::Params params() const
    {
        User user;
        user.id = 7;
        user.email = QStringLiteral("alice@example.com");
        user.uuid = QStringLiteral("secret-proxy-uuid");
        return {server.baseUrl(), server.inbox(), user, std::nullopt,
                {QStringLiteral("Plan"), QStringLiteral("UUID"), QStringLiteral("User_ID")}};
    }
    // The page as the navigator shows it.
    void show(ChatwootChatScreen& screen)
    {
        NavigationService::instance().pushNamed(QStringLiteral("qrc:/Pendrix/Support/ChatwootChatScreen.qml"));
        screen.start(params());
    }
    // A message without content gives an empty string and is not skipped, so positions in the list
    // match the rows.
    QStringList contents(ChatwootChatScreen& screen) const
    {
        QStringList list;
        for (const ChatMessageItem& item : screen.messages()->items())
            list << item.content.value_or(QString());
        return list;
    }

    // `events` is built from `server`, so `server` has to be declared first; members are also
    // destroyed in reverse order.
    FakeChatwootServer server;
    ChatwootEventsToFake events{server};
    LogCapture log;
};

// One whole visit: connect, read the history, send, receive live, close. The parts build on each
// other, so the counts run on: 1 welcome, 3 after two sends, 4 after the agent's answer.
TEST_F(ChatwootChatScreenTest, ConnectsShowsTheConversationAndSends)
{
    ChatwootChatScreen screen;
    // The tester checks on every model signal that rows, indexes and counts agree, so a wrong
    // begin/end pair fails the test even where no expectation looks.
    QAbstractItemModelTester tester(screen.messages());
    const qint64 conversation = server.lastConversation() + 1;
    server.addMessage(conversation, QStringLiteral("欢迎"), 1, 1767225600);
    show(screen);
    EXPECT_TRUE(CustomerService::instance().isChatOpen());
    EXPECT_TRUE(screen.isConnecting());
    ASSERT_TRUE(waitUntil([&] { return !screen.isConnecting() && screen.messages()->count() == 1; }));
    EXPECT_TRUE(screen.hasClient());
    // The contact carries the user id, never the proxy credential.
    ASSERT_EQ(server.contacts().size(), 1);
    const Json attributes = server.contacts().first().at("custom_attributes");
    // Exact equality: UUID was asked for as well, and any further key would fail here.
    EXPECT_EQ(attributes, (Json{{"Plan", "无订阅"}, {"User_ID", 7}}));
    EXPECT_EQ(server.contacts().first().dump().find("secret-proxy-uuid"), std::string::npos);

    // Two quick sends: each bubble shows at once and is replaced by its confirmed message.
    screen.setInputText(QStringLiteral("  第一条 "));
    screen.sendMessage();
    EXPECT_EQ(screen.inputText(), QString());
    screen.setInputText(QStringLiteral("第二条"));
    screen.sendMessage();
    ASSERT_EQ(screen.messages()->count(), 3);
    const auto& items = screen.messages()->items();
    // A bubble has no id until the server confirms it. Both sends are under way together, so
    // distinct echo ids are what lets each answer find its own bubble.
    EXPECT_FALSE(items.at(1).id);
    EXPECT_NE(items.at(1).echoId, items.at(2).echoId);
    EXPECT_EQ(items.at(1).content, QStringLiteral("第一条"));
    ASSERT_TRUE(waitUntil([&] {
        const auto& now = screen.messages()->items();
        return now.size() == 3 && now.at(1).id && now.at(2).id;
    }));
    // Still three entries in the order typed: the confirmed messages took the place of the
    // bubbles. Appending them would have made five.
    EXPECT_EQ(contents(screen), (QStringList{QStringLiteral("欢迎"), QStringLiteral("第一条"), QStringLiteral("第二条")}));
    EXPECT_EQ(server.messagesOf(conversation).size(), 3u);

    // Blanks alone send nothing.
    screen.setInputText(QStringLiteral("   "));
    // The text is trimmed before it is sent, as "  第一条 " above became "第一条", so three blanks leave
    // nothing to send.
    screen.sendMessage();
    EXPECT_EQ(screen.messages()->count(), 3);

    // A live agent message lands in the list; typing shows.
    ASSERT_TRUE(waitUntil([&] { return server.subscribedSockets() == 1; }));
    server.pushTyping(conversation, true);
    ASSERT_TRUE(waitUntil([&] { return screen.isAgentTyping(); }));
    server.pushAgentMessage(conversation, QStringLiteral("收到"), 1767226000);
    ASSERT_TRUE(waitUntil([&] { return screen.messages()->count() == 4; }));
    EXPECT_FALSE(screen.messages()->items().last().isFromUser);
    // What the user writes must not end up in the log.
    EXPECT_FALSE(log.contains(QStringLiteral("第一条")));

    screen.close();
    EXPECT_FALSE(CustomerService::instance().isChatOpen());
    EXPECT_TRUE(ToastService::instance().history().isEmpty());
}

// The page learns of the loss from a failed load, empties its list, and makes a new conversation
// only when there is something to send.
TEST_F(ChatwootChatScreenTest, AVanishedConversationIsMadeAgainOnTheNextSend)
{
    ChatwootChatScreen screen;
    show(screen);
    ASSERT_TRUE(waitUntil([&] { return !screen.isConnecting(); }));
    const qint64 first = server.lastConversation();
    server.dropConversation(first);
    // Dropping the conversation on the server tells the page nothing; this request is what runs
    // into the missing conversation.
    screen.client()->loadMessages();
    ASSERT_TRUE(waitUntil([&] { return screen.conversationMissing(); }));
    EXPECT_EQ(screen.messages()->count(), 0);

    screen.setInputText(QStringLiteral("有人吗"));
    screen.sendMessage();
    EXPECT_EQ(screen.messages()->count(), 1);  // shown at once
    // The count is 1 before and after, so the id is the only sign that the confirmed message has
    // replaced the bubble.
    ASSERT_TRUE(waitUntil([&] { return screen.messages()->count() == 1 && screen.messages()->items().first().id; }));
    // Ids rise by one, so first + 1 means exactly one new conversation, and the message in it was
    // not sent twice.
    EXPECT_EQ(server.lastConversation(), first + 1);
    EXPECT_EQ(server.messagesOf(first + 1).size(), 1u);
    EXPECT_TRUE(ToastService::instance().history().isEmpty());
}

// Three endings of the connecting phase: the history arrives and the time-out is void, nothing
// arrives and the time-out closes the page, or the server refuses the contact and the page closes
// without any time-out.
TEST_F(ChatwootChatScreenTest, ASilentServerOrARefusalClosesThePageWithAToast)
{
    const QString toast = QStringLiteral("您的网络似乎有点问题，请稍后重试");
    {
        ManualClock clock;
        server.silentCable = true;
        server.dropConversation(server.lastConversation() + 1);
        ChatwootChatScreen screen;
        show(screen);
        ASSERT_TRUE(waitUntil([&] { return screen.hasClient(); }));
        // The history arrives and ends the connecting view: no time-out then.
        ASSERT_TRUE(waitUntil([&] { return !screen.isConnecting(); }));
        // One second past the 15 second limit that fires in the next block, so a timer left
        // running would show its toast here.
        clock.advance(std::chrono::seconds(16));
        EXPECT_TRUE(ToastService::instance().history().isEmpty());
    }
    {
        ManualClock clock;
        server.silentCable = true;
        // Messages that never come: the history request hangs.
        NavigationService::instance().resetTo(QStringLiteral("/"));
        // With the cable silent and the history hanging, nothing can end the connecting view but
        // the time-out.
        server.hangMessages = true;
        ChatwootChatScreen screen;
        show(screen);
        ASSERT_TRUE(waitUntil([&] { return screen.hasClient(); }));
        // Exactly the limit, not a moment more: the toast has to be there as soon as the 15
        // seconds are up.
        clock.advance(std::chrono::seconds(15));
        ASSERT_EQ(ToastService::instance().history().size(), 1);
        EXPECT_EQ(ToastService::instance().history().first().text, toast);
        EXPECT_FALSE(screen.isShown());
        // Only the root is left, so the time-out also removed the page that show() had pushed.
        EXPECT_EQ(NavigationService::instance().depth(), 1);
    }
    // The history still holds the time-out's toast; without this the count of 1 below would come
    // out as 2.
    ToastService::instance().reset();
    {
        // Both creations refused: toast and close; the second try went without the hash.
        server.hangMessages = false;
        server.refuseContactsWith = 500;
        ChatwootStore::clearAll();  // no contact kept from before
        ChatwootChatScreen screen;
        show(screen);
        ASSERT_TRUE(waitUntil([&] { return !screen.isShown(); }));
        ASSERT_EQ(ToastService::instance().history().size(), 1);
        EXPECT_EQ(ToastService::instance().history().first().text, toast);
        EXPECT_TRUE(log.contains(QStringLiteral("[Chatwoot] 创建失败: HTTP 500")));
    }
}

// A burst of live messages reaches the list as one insert and one scroll, and the list is reloaded
// once for the burst, not once per message.
TEST_F(ChatwootChatScreenTest, ABurstOfLiveMessagesIsInsertedInOneBatch)
{
    // With the clock standing, the batch delay cannot run out while the messages are still coming
    // in, however slow the machine is.
    ManualClock clock;
    ChatwootChatScreen screen;
    QAbstractItemModelTester tester(screen.messages());
    const qint64 conversation = server.lastConversation() + 1;
    server.addMessage(conversation, QStringLiteral("欢迎"), 1, 1767225600);
    show(screen);
    ASSERT_TRUE(waitUntil([&] { return !screen.isConnecting() && screen.messages()->count() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return server.subscribedSockets() == 1; }));
    const QString messagesPath = QStringLiteral("/public/api/v1/inboxes/%1/contacts/").arg(server.inbox());
    // Counts only GET requests below the inbox's contacts, so creating a contact or sending a
    // message (POST) does not disturb the figure.
    const auto listRequests = [&] {
        int count = 0;
        for (const RecordedRequest& request : server.server().requests())
            count += request.method == "GET" && request.path.startsWith(messagesPath) ? 1 : 0;
        return count;
    };
    // Taken after the connection is up, so the requests of the start are not charged to the burst.
    const int listsBefore = listRequests();

    QSignalSpy inserts(screen.messages(), &QAbstractItemModel::rowsInserted);
    QSignalSpy scrolls(&screen, &ChatwootChatScreen::scrollToBottomRequested);
    constexpr int kBurst = 30;
    // The blank after the number ends it, so the later check for "消息 29 " cannot match another
    // number that begins with the same digits. The times rise by a second each, which keeps the
    // order clear.
    for (int i = 0; i < kBurst; ++i)
        server.pushAgentMessage(conversation, QStringLiteral("消息 %1 ").arg(i) + QString(2000, QChar(0x6D6A)), 1767226000 + i);
    // All 30 are held back; the list still has its single row and no insert was signalled.
    ASSERT_TRUE(waitUntil([&] { return screen.messages()->waitingCount() == kBurst; }));
    EXPECT_EQ(inserts.count(), 0);
    EXPECT_EQ(screen.messages()->count(), 1);
    // A single step of the clock releases the batch: 30 rows in one insert, 31 in the list.
    clock.advance(ChatMessageListModel::kBatchDelay);
    EXPECT_EQ(inserts.count(), 1);
    EXPECT_EQ(scrolls.count(), 1);
    ASSERT_EQ(screen.messages()->count(), 1 + kBurst);
    EXPECT_TRUE(screen.messages()->items().last().content->startsWith(QStringLiteral("消息 %1 ").arg(kBurst - 1)));

    // One reload of the list follows the burst.
    QSignalSpy resets(screen.messages(), &QAbstractItemModel::modelReset);
    // The spy was attached after the insert, so it sees only the reload. The server holds the same
    // 31 messages, and the count must stay the same: the reload replaces the rows and does not add
    // to them.
    clock.advance(std::chrono::milliseconds(500));
    ASSERT_TRUE(waitUntil([&] { return resets.count() == 1; }));
    EXPECT_EQ(listRequests(), listsBefore + 1);
    EXPECT_EQ(screen.messages()->count(), 1 + kBurst);
    EXPECT_EQ(log.count(QStringLiteral("延迟刷新消息列表")), 1);

    // A message the user types goes after the waiting ones.
    server.pushAgentMessage(conversation, QStringLiteral("还有一条"), 1767227000);
    // The clock is not advanced from here on, so the agent's message is still waiting when the
    // user sends. Sending has to release it first, or it would later land below a message typed
    // after it.
    ASSERT_TRUE(waitUntil([&] { return screen.messages()->waitingCount() == 1; }));
    screen.setInputText(QStringLiteral("好的"));
    screen.sendMessage();
    const auto& items = screen.messages()->items();
    // Guards the access to the last but one entry below.
    ASSERT_GE(items.size(), 2);
    EXPECT_EQ(items.at(items.size() - 2).content, QStringLiteral("还有一条"));
    EXPECT_EQ(items.last().content, QStringLiteral("好的"));
    screen.close();
}

// A server that floods the page: the page holds the newest kMaxItems messages, in order, however many
// come, and takes what the user types after them as always.
TEST_F(ChatwootChatScreenTest, AFloodKeepsTheNewestMessagesWithinTheBound)
{
    ManualClock clock;
    ChatwootChatScreen screen;
    QAbstractItemModelTester tester(screen.messages());
    const qint64 conversation = server.lastConversation() + 1;
    server.addMessage(conversation, QStringLiteral("欢迎"), 1, 1767225600);
    show(screen);
    ASSERT_TRUE(waitUntil([&] { return !screen.isConnecting() && screen.messages()->count() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return server.subscribedSockets() == 1; }));

    // Has to stay above kMaxItems, or nothing would be dropped and the bound would go untested.
    constexpr int kFlood = 1500;
    constexpr qint64 kFirst = 70001;
    // 70001 + 1500 - 1 = 71500, the id of the newest message.
    const qint64 last = kFirst + kFlood - 1;
    server.floodAgentMessages(conversation, kFlood, kFirst, QStringLiteral("刷屏"));
    // Every message waits for the batch (the clock stands), the newest of them at most.
    int mostWaiting = 0;
    // Waits for the newest id and not for a count of 1500, which the waiting list never reaches
    // because it is bounded itself. The highest count seen on the way is kept, since a look at the
    // end would miss an earlier excess.
    ASSERT_TRUE(waitUntil([&] {
        mostWaiting = std::max(mostWaiting, screen.messages()->waitingCount());
        const auto& waiting = screen.messages()->waitingItems();
        return !waiting.isEmpty() && waiting.last().id == last;
    }, std::chrono::seconds(60)));
    clock.advance(ChatMessageListModel::kBatchDelay);
    EXPECT_LE(mostWaiting, ChatMessageListModel::kMaxItems);
    const auto& items = screen.messages()->items();
    ASSERT_EQ(items.size(), ChatMessageListModel::kMaxItems);
    // The list ends at 71500 and holds kMaxItems entries, so the welcome and the oldest flood
    // messages are the ones that went.
    EXPECT_EQ(items.first().id, last - ChatMessageListModel::kMaxItems + 1);
    // Each id is one above its neighbour: no gap, no duplicate and no swap within the part that
    // was kept.
    for (int i = 1; i < items.size(); ++i)
        ASSERT_EQ(*items.at(i).id, *items.at(i - 1).id + 1);
    // The first message held shows its date header.
    EXPECT_FALSE(screen.messages()->data(screen.messages()->index(0), ChatMessageListModel::DateHeaderRole).toString().isEmpty());

    screen.setInputText(QStringLiteral("别刷了"));
    screen.sendMessage();
    // The list was full, so the user's own bubble pushes out the oldest message and the count
    // stays at the bound.
    EXPECT_EQ(screen.messages()->count(), ChatMessageListModel::kMaxItems);
    EXPECT_EQ(screen.messages()->items().last().content, QStringLiteral("别刷了"));
    screen.close();
}

// Closing has to end the pending time-out too; otherwise the user would get a network toast for a
// page already left.
TEST_F(ChatwootChatScreenTest, ClosingDuringTheWaitShowsNothingLater)
{
    ManualClock clock;
    server.silentCable = true;
    ChatwootChatScreen screen;
    show(screen);
    ASSERT_TRUE(waitUntil([&] { return screen.hasClient(); }));
    screen.close();
    // Well past the 15 seconds after which an open page would give up.
    clock.advance(std::chrono::seconds(20));
    EXPECT_TRUE(ToastService::instance().history().isEmpty());
    EXPECT_FALSE(screen.hasClient());
}

// Calls the conversion directly, with no server involved. Of seven attachments three remain: the
// picture, the named file and the unnamed file. The video goes for its type, the empty address for
// having nothing to load, and the file: and javascript: addresses because only web links may reach
// the page.
TEST_F(ChatwootChatScreenTest, AttachmentsKeepImagesAndFilesWithWebLinks)
{
    ChatwootChatScreen screen;
    ChatwootMessage message;
    message.id = 5;
    message.content = QStringLiteral("看图");
    message.messageType = 1;
    message.createdAt = QStringLiteral("2026-01-15T02:00:00Z");
    message.attachments = {
        {QStringLiteral("image"), QStringLiteral("https://files.example/a.png"), {}, {}},
        {QStringLiteral("file"), QStringLiteral("https://files.example/b.pdf"), {}, QStringLiteral("b.pdf")},
        {QStringLiteral("file"), QStringLiteral("https://files.example/c"), {}, std::nullopt},
        {QStringLiteral("video"), QStringLiteral("https://files.example/v.mp4"), {}, {}},
        {QStringLiteral("image"), QString(), {}, {}},
        {QStringLiteral("file"), QStringLiteral("file:///etc/passwd"), {}, QStringLiteral("passwd")},
        {QStringLiteral("image"), QStringLiteral("javascript:alert(1)"), {}, {}},
    };
    const ChatMessageItem item = screen.parseAttachments(message);
    EXPECT_FALSE(item.isFromUser);
    EXPECT_EQ(item.content, QStringLiteral("看图"));
    ASSERT_EQ(item.attachments.size(), 3);
    EXPECT_EQ(item.attachments.at(1).fileName, QStringLiteral("b.pdf"));

    ChatMessageListModel model;
    model.setItems({item});
    const QVariantList tiles = model.data(model.index(0), ChatMessageListModel::AttachmentsRole).toList();
    // The third attachment came without a file name, so the model supplies a general label for the
    // tile.
    EXPECT_EQ(tiles.at(2).toMap().value(QStringLiteral("fileName")).toString(), QStringLiteral("附件"));

    // A bad created-at gives the present time.
    ManualClock clock;
    message.createdAt = QStringLiteral("not a time");
    // Equality is possible only because the manual clock stands still; two readings of a running
    // clock would differ.
    EXPECT_EQ(screen.parseAttachments(message).createdAt, clock.now());
}

// First the fixed emoji list, then editing at the end of the input, then the order in which the
// panel gives up and takes back the input focus.
TEST_F(ChatwootChatScreenTest, EmojiPanelAndDeletion)
{
    ChatwootChatScreen screen;
    const QStringList emojis = ChatwootChatScreen::emojiList();
    ASSERT_EQ(emojis.size(), 64);
    EXPECT_EQ(emojis.first(), QStringLiteral("😀"));
    // This entry is two code points, the heart U+2764 and the variation selector U+FE0F, so it
    // shows whether the list keeps such pairs together.
    EXPECT_EQ(emojis.at(54), QStringLiteral("❤️"));
    EXPECT_EQ(emojis.last(), QStringLiteral("🎊"));

    struct Case {
        QString before;
        QString after;
    };
    // Deletion works on what the user sees as one character, not on UTF-16 units: ❤️ is a sign
    // plus a selector, 👍 a surrogate pair, 好 a single unit. Removing one unit would leave half a
    // character in the first two cases. Empty input stays empty.
    const Case cases[] = {
        {QStringLiteral("好❤️"), QStringLiteral("好")},
        {QStringLiteral("a👍"), QStringLiteral("a")},
        {QStringLiteral("你好"), QStringLiteral("你")},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        screen.setInputText(c.before);
        screen.deleteLastCharacter();
        EXPECT_EQ(screen.inputText(), c.after) << c.before.toStdString();
    }
    screen.setInputText(QStringLiteral("ab"));
    screen.appendEmoji(QStringLiteral("🎉"));
    EXPECT_EQ(screen.inputText(), QStringLiteral("ab🎉"));
    screen.clearInput();
    EXPECT_EQ(screen.inputText(), QString());

    ManualClock clock;
    // Records each focus request in order; false gives the focus up, true asks for it back.
    QList<bool> focus;
    QObject::connect(&screen, &ChatwootChatScreen::inputFocusRequested, [&](bool f) { focus << f; });
    screen.start(params());  // shown, so that the focus comes back
    screen.toggleEmojiPicker();
    EXPECT_TRUE(screen.showEmojiPicker());
    EXPECT_EQ(focus, (QList<bool>{false}));
    // Opening the panel drops the focus at once and asks for it again after 100 ms, which the
    // standing clock keeps apart as two steps.
    clock.advance(std::chrono::milliseconds(100));
    EXPECT_EQ(focus, (QList<bool>{false, true}));
    screen.toggleEmojiPicker();
    EXPECT_FALSE(screen.showEmojiPicker());
    // Closing asks for the focus straight away, with no false before it and no delay.
    EXPECT_EQ(focus, (QList<bool>{false, true, true}));
    screen.close();
}

// A row gets a header when its date differs from that of the row before; the first row has one in
// any case. The wording depends on today's date, which is pinned to 15 January 2026, 10:00.
TEST_F(ChatwootChatScreenTest, DateHeadersAndTimes)
{
    // The clock and the messages use the machine's own zone, so the test gives the same dates
    // wherever it runs.
    const QTimeZone local = QTimeZone::systemTimeZone();
    ManualClock clock(QDateTime(QDate(2026, 1, 15), QTime(10, 0), local));
    ChatMessageListModel model;
    QAbstractItemModelTester tester(&model);
    const auto at = [&](QDate date, QTime time) {
        ChatMessageItem item;
        item.createdAt = QDateTime(date, time, local);
        item.content = QStringLiteral("x");
        return item;
    };
    model.setItems({
        at(QDate(2026, 1, 3), QTime(8, 5)),
        at(QDate(2026, 1, 14), QTime(23, 59)),
        at(QDate(2026, 1, 15), QTime(0, 1)),
        at(QDate(2026, 1, 15), QTime(9, 30)),
    });
    QStringList headers;
    QStringList times;
    for (int row = 0; row < model.rowCount(); ++row) {
        headers << model.data(model.index(row), ChatMessageListModel::DateHeaderRole).toString();
        times << model.data(model.index(row), ChatMessageListModel::TimeTextRole).toString();
    }
    // 23:59 and 00:01 are two minutes apart but fall on different dates, so they read yesterday
    // and today: calendar days count, not hours passed. 09:30 shares its date with the row before
    // and gets an empty header.
    EXPECT_EQ(headers, (QStringList{QStringLiteral("2026-01-03"), QStringLiteral("昨天"), QStringLiteral("今天"), QString()}));
    EXPECT_EQ(times, (QStringList{QStringLiteral("08:05"), QStringLiteral("23:59"), QStringLiteral("00:01"),
                                  QStringLiteral("09:30")}));
}

// The log line names the id of the message held, 9, as the point to load before. The second call
// must not add another line, and afterwards the page reports that there is no more to load.
TEST_F(ChatwootChatScreenTest, LoadingMoreOnlyLogsOnce)
{
    ChatwootChatScreen screen;
    ChatMessageItem item;
    item.id = 9;
    screen.messages()->setItems({item});
    screen.loadMore();
    screen.loadMore();
    EXPECT_EQ(log.lines().filter(QStringLiteral("开始加载更多历史消息，beforeId: 9")).size(), 1);
    EXPECT_FALSE(screen.hasMore());
}

}  // namespace
}  // namespace app::test
