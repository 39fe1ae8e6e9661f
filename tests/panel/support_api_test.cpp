/*
 * Runs the ticket, invite, traffic and notice APIs end to end against a fake panel and checks both
 * what callers get back and what was sent. Each test starts signed in as the demo account, takes
 * an API object from the shared registry and waits for its task to finish. The fake keeps state
 * between calls, so later steps depend on earlier ones, as when a ticket is created, listed,
 * answered and closed. Replacing a route with a canned answer shows how odd or failing replies are
 * handled. Log lines and recorded requests serve as further evidence.
 */
#include "common/manual_clock.h"
#include "panel/api_registry.h"
#include "v2board_test_support.h"

using namespace app;
using namespace app::test;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

const QString noticePath = QStringLiteral("/api/v1/user/notice/fetch");

// Builds items with ids 1 to count and a fixed creation time for each, so that no notice date
// depends on the clock. A count of 0 gives an empty list. With fetchFromPanel false, the notice
// API must answer from these items alone.
NoticesConfig configuredNotices(int count, bool fetchFromPanel = true)
{
    NoticesConfig config;
    config.fetchFromPanel = fetchFromPanel;
    for (int i = 1; i <= count; ++i) {
        NoticeItemConfig item;
        item.id = i;
        item.title = QStringLiteral("配置公告 %1").arg(i);
        item.createdAt = 1'700'000'000 + i;
        config.items.append(item);
    }
    return config;
}

class SupportApiTest : public V2boardPanelTest {
protected:
    void SetUp() override
    {
        V2boardPanelTest::SetUp();
        signInDemo();
    }
    ApiRegistry& registry() { return ApiRegistry::instance(); }
};

TEST_F(SupportApiTest, TicketConversation)
{
    TicketApi& tickets = registry().ticketApi();
    const ApiResult<Ticket> created = awaitTask(tickets.create(QStringLiteral("无法连接"), QStringLiteral("请帮忙"), 2));
    ASSERT_TRUE(created.success);
    // A bare true carries no ticket, so subject and message can only be the arguments handed to
    // create, and the id stays empty.
    EXPECT_EQ(created.data->subject, QStringLiteral("无法连接"));  // the panel answered true
    EXPECT_EQ(created.data->message, QStringLiteral("请帮忙"));
    EXPECT_FALSE(created.data->id);
    // Comparing the dumped text pins the key order and the value types too: level has to go out as
    // the number 2, not as a string.
    EXPECT_EQ(panel.requestsTo("/api/v1/user/ticket/save").last().json().dump(),
              R"({"subject":"无法连接","message":"请帮忙","level":2})");
    EXPECT_TRUE(log.contains(QStringLiteral("[TicketApi.create] Response: HTTP 200, ")));

    const ApiResult<QList<Ticket>> list = awaitTask(tickets.fetch());
    ASSERT_TRUE(list.success);
    ASSERT_EQ(list.data->size(), 2);
    // Creating gave no id, so the list has to supply one. The new ticket is the last of the two
    // entries.
    const qint64 id = *list.data->last().id;

    ASSERT_TRUE(awaitTask(tickets.reply(id, QStringLiteral("补充信息"))).success);
    const ApiResult<PanelTicketDetail> detail = awaitTask(tickets.getDetail(id));
    ASSERT_TRUE(detail.success);
    // One reply makes two messages: index 0 is the opening text and index 1 the reply, which is
    // marked as the user's own.
    ASSERT_EQ(detail.data->messages.size(), 2);
    EXPECT_EQ(detail.data->messages[1].message, QStringLiteral("补充信息"));
    EXPECT_TRUE(detail.data->messages[1].isMe);
    EXPECT_EQ(panel.requestsTo("/api/v1/user/ticket/fetch").last().url.query(), QStringLiteral("id=%1").arg(id));

    ASSERT_TRUE(awaitTask(tickets.close(id)).success);
    const ApiResult<bool> late = awaitTask(tickets.reply(id, QStringLiteral("还在吗")));
    EXPECT_FALSE(late.success);
    EXPECT_EQ(late.message, QStringLiteral("工单已关闭，无法回复"));

    // An object where the list belongs counts as no tickets. The call still succeeds, so callers
    // see an empty list rather than an error.
    panel.route("GET", "/api/v1/user/ticket/fetch", FakePanel::v2Data({{"id", 1}}));
    const ApiResult<QList<Ticket>> odd = awaitTask(tickets.fetch());
    ASSERT_TRUE(odd.success);
    EXPECT_TRUE(odd.data->isEmpty());

    // Nothing answers on the closed port, so no panel message exists. The caller gets the general
    // text for a failed close, while the technical cause goes to the log.
    usePanel(PanelType::quorrel, {}, {QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())});
    EXPECT_EQ(awaitTask(tickets.close(1)).message, QStringLiteral("关闭工单失败，请稍后重试"));
    EXPECT_TRUE(log.contains(QStringLiteral("[TicketApi.close] Error: ")));
}

TEST_F(SupportApiTest, InvitationsAndCommission)
{
    InviteApi& invites = registry().inviteApi();
    const ApiResult<InviteData> data = awaitTask(invites.fetch());
    ASSERT_TRUE(data.success);
    ASSERT_EQ(data.data->codes.size(), 1);
    EXPECT_EQ(data.data->codes[0].code, "DEMO2026");
    EXPECT_EQ(data.data->codes[0].usedCount, 12);
    EXPECT_EQ(data.data->commissionRate, 20);
    EXPECT_EQ(data.data->availableCommission, 1200);

    ASSERT_TRUE(awaitTask(invites.generate()).success);
    // The panel answers true here as well, and it is passed on as the string "true". When the
    // answer is an object with a code, that code is the result, as with "ABC" below.
    EXPECT_EQ(awaitTask(invites.generate()).data, QString("true"));
    panel.route("GET", "/api/v1/user/invite/save", FakePanel::v2Data({{"code", "ABC"}}));
    EXPECT_EQ(awaitTask(invites.generate()).data, QString("ABC"));
    // One code existed at the start and the first two generate calls added one each, making three.
    // The third call met the canned route, which adds nothing to the fake's account.
    EXPECT_EQ(awaitTask(invites.fetch()).data->codes.size(), 3);

    ASSERT_TRUE(awaitTask(invites.transfer(500)).success);
    EXPECT_EQ(panel.requestsTo("/api/v1/user/transfer").last().json().dump(), R"({"transfer_amount":500})");
    // The fake books the transfer: 1200 - 500 leaves 700. The next transfer of 100000 exceeds that
    // and is refused with the panel's own message.
    EXPECT_EQ(panel.account(FakeV2boardPanel::demoEmail())["commission_balance"], 700);
    EXPECT_EQ(awaitTask(invites.transfer(100000)).message, QStringLiteral("推广佣金余额不足"));

    ASSERT_TRUE(awaitTask(invites.withdraw(QStringLiteral("支付宝"), QStringLiteral("a@b.c"))).success);
    EXPECT_EQ(panel.requestsTo("/api/v1/user/ticket/withdraw").last().json().dump(),
              R"({"withdraw_method":"支付宝","withdraw_account":"a@b.c"})");
}

TEST_F(SupportApiTest, TrafficLogMergedPerDay)
{
    const ApiResult<QList<TrafficLogRecord>> log7 = awaitTask(registry().statApi().getTrafficLog());
    ASSERT_TRUE(log7.success);
    // Two records an hour apart normally share a date, which gives 7 days. Shortly after midnight
    // each pair straddles two dates, so the 14 records fall on 8 days, hence the range.
    EXPECT_GE(log7.data->size(), 7);  // two records a day for seven days, an hour apart
    EXPECT_LE(log7.data->size(), 8);
    EXPECT_TRUE(log.contains(QStringLiteral("[StatApi] Response data type: list")));
    EXPECT_TRUE(log.contains(QStringLiteral("[StatApi] Raw records: 14, merged daily: %1").arg(log7.data->size())));

    // Records are merged by local date, so the times are built in local time. In UTC the two hours
    // could land on different days in some time zones.
    const auto day = [](int hour) {
        return QDateTime(QDate(2026, 5, 2), QTime(hour, 0), Qt::LocalTime).toSecsSinceEpoch();
    };
    const Json r1 = {{"record_at", day(10)}, {"u", 1}, {"d", 2}};
    const Json r2 = {{"record_at", day(8)}, {"u", 3}, {"d", 4}};
    struct Case {
        Json data;
        int days;
        qint64 u;
    };
    // A bare list and a list under "stat" are both read, and the stray "x" is skipped. r1 and r2
    // share a day, so u is 1 + 3 = 4. An unknown key or plain text yields an empty list, not a
    // failure.
    const Case cases[] = {
        {Json::array({r1, r2}), 1, 4},
        {Json{{"stat", Json::array({r1, "x", r2})}}, 1, 4},
        {Json{{"other", Json::array({r1})}}, 0, 0},
        {Json("text"), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data.dump());
        panel.route("GET", "/api/v1/user/stat/getTrafficLog", FakePanel::v2Data(c.data));
        const ApiResult<QList<TrafficLogRecord>> result = awaitTask(registry().statApi().getTrafficLog());
        ASSERT_TRUE(result.success);
        ASSERT_EQ(result.data->size(), c.days);
        // An empty list has no first element to look at.
        if (c.days)
            EXPECT_EQ(result.data->first().u, c.u);
    }
    // A record that is an object but holds a wrongly typed field fails the whole call, unlike the
    // stray "x" above, which is dropped.
    panel.route("GET", "/api/v1/user/stat/getTrafficLog", FakePanel::v2Data(Json::array({{{"u", "1"}}})));
    EXPECT_EQ(awaitTask(registry().statApi().getTrafficLog()).message, QStringLiteral("服务器返回了无效的数据格式"));
}

TEST_F(SupportApiTest, NoticesFromTheConfigurationOnly)
{
    usePanel(PanelType::quorrel, configuredNotices(3, false));
    NoticeApi& notices = registry().noticeApi();
    // Without the panel there is nothing to page through: both pages return the same three items,
    // and even a forced refresh sends no request.
    for (int page : {1, 2}) {
        const ApiResult<NoticeList> result = awaitTask(notices.fetchNotices(page, true));
        ASSERT_TRUE(result.success);
        ASSERT_EQ(result.data->notices.size(), 3);
        // Configured ids are shifted by 100000, so item 1 becomes 100001.
        EXPECT_EQ(result.data->notices[0].id, 100001);
        EXPECT_EQ(result.data->notices[2].id, 100003);
        EXPECT_EQ(result.data->total, 3);
    }
    EXPECT_EQ(panel.countTo(noticePath), 0);
    EXPECT_TRUE(notices.isCacheValid());
    EXPECT_TRUE(log.contains(QStringLiteral("[NoticeApi] 面板公告已禁用，仅返回 3 条自定义公告")));

    // With neither panel nor configured notices the result is an empty success, not an error.
    usePanel(PanelType::sspanelMetron, configuredNotices(0, false));
    const ApiResult<NoticeList> none = awaitTask(notices.fetchNotices(1, false));
    ASSERT_TRUE(none.success);
    EXPECT_TRUE(none.data->notices.isEmpty());
    EXPECT_EQ(none.data->total, 0);
}

TEST_F(SupportApiTest, NoticePagesMixAndCache)
{
    usePanel(PanelType::quorrel, configuredNotices(1));
    NoticeApi& notices = registry().noticeApi();
    EXPECT_FALSE(notices.isCacheValid());

    const ApiResult<NoticeList> first = awaitTask(notices.fetchNotices(1, false));
    ASSERT_TRUE(first.success);
    ASSERT_EQ(first.data->notices.size(), 6);  // the configured one, then five of the panel
    EXPECT_EQ(first.data->notices[0].id, 100001);
    EXPECT_EQ(first.data->notices[1].id, 100);
    EXPECT_TRUE(first.data->notices[1].isPopup());
    EXPECT_EQ(first.data->total, 6);  // the list reached the reader bare: its own size counts
    // The first page asks for five notices. The configured one is added on top and does not reduce
    // that number.
    EXPECT_EQ(panel.requestsTo(noticePath).last().url.query(), "current=1&pageSize=5");
    EXPECT_TRUE(log.contains(QStringLiteral("[NoticeApi] 已拼接 1 条自定义公告")));
    EXPECT_TRUE(log.contains(QStringLiteral("[NoticeApi] 已缓存 6 条公告")));

    // Without force, a valid cache answers page 1, so the request count stays at 1.
    awaitTask(notices.fetchNotices(1, false));
    EXPECT_EQ(panel.countTo(noticePath), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[NoticeApi] 使用缓存的公告数据")));

    // Page 2 goes to the panel although the cache is valid. It gets no configured notice in front,
    // and it leaves the six cached notices of page 1 in place.
    const ApiResult<NoticeList> second = awaitTask(notices.fetchNotices(2, false));
    ASSERT_TRUE(second.success);
    ASSERT_EQ(second.data->notices.size(), 2);
    EXPECT_EQ(second.data->notices[0].id, 105);
    EXPECT_EQ(panel.countTo(noticePath), 2);
    EXPECT_EQ(notices.cachedNotices()->notices.size(), 6);

    // When the panel states a total, the configured notice is added to it: 40 + 1 = 41, while the
    // list itself holds 1 + 1 = 2.
    panel.route("GET", noticePath, FakePanel::v2Data({{"data", Json::array({{{"id", 1}}})}, {"total", 40}}));
    const ApiResult<NoticeList> forced = awaitTask(notices.fetchNotices(1, true));
    ASSERT_TRUE(forced.success);
    EXPECT_EQ(forced.data->total, 41);
    EXPECT_EQ(forced.data->notices.size(), 2);
    EXPECT_EQ(notices.cachedNotices()->total, 41);

    // a malformed page and a failed page leave the cache alone
    panel.route("GET", noticePath, FakePanel::v2Data(Json::array({{{"title", "no id"}}})));
    EXPECT_EQ(awaitTask(notices.fetchNotices(1, true)).message, QStringLiteral("服务器返回了无效的数据格式"));
    panel.route("GET", noticePath, FakeResponse::withStatus(500));
    const ApiResult<NoticeList> failed = awaitTask(notices.fetchNotices(1, true));
    EXPECT_EQ(failed.message, QStringLiteral("服务器内部错误"));
    EXPECT_FALSE(failed.data);
    EXPECT_EQ(notices.cachedNotices()->total, 41);

    // Text in place of a list reads as an empty page. Page 2 is asked for because page 1 would
    // have the configured notice in front.
    panel.route("GET", noticePath, FakePanel::v2Data("text"));
    const ApiResult<NoticeList> text = awaitTask(notices.fetchNotices(2, true));
    ASSERT_TRUE(text.success);
    EXPECT_TRUE(text.data->notices.isEmpty());
    EXPECT_EQ(text.data->total, 0);
}

TEST_F(SupportApiTest, NoticeCacheAgesOutAfterThirtyMinutes)
{
    // The clock has to be in place before storeCache, so that the time stored and the time
    // compared come from the same source.
    ManualClock clock;
    NoticeApi& notices = registry().noticeApi();
    notices.storeCache(NoticeList{});
    clock.advance(29min + 59s);
    EXPECT_TRUE(notices.isCacheValid());
    // The limit itself is already too old: 29:59 is valid and 30:00 is not. The unforced fetch
    // that follows therefore has to ask the panel.
    clock.advance(1s);
    EXPECT_FALSE(notices.isCacheValid());
    awaitTask(notices.fetchNotices(1, false));
    EXPECT_EQ(panel.countTo(noticePath), 1);
}

}  // namespace
