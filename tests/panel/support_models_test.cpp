/*
 * Feeds small JSON texts to the readers of the notice, ticket, invite and traffic models and pins
 * how each one treats absent, odd and wrongly typed fields. Some oddities fall back to a default,
 * while others throw ModelReadError, and the tests mark the border field by field. They also cover
 * the writer and equality of notices, the conversion of configured notices, and the merging of
 * traffic records by day. No panel or network is involved; a manual clock stands in where the
 * current time matters.
 */
#include "common/manual_clock.h"
#include "config/notices_config.h"
#include "panel/invite_data.h"
#include "panel/notice.h"
#include "panel/ticket.h"
#include "panel/traffic_log_record.h"

#include <gtest/gtest.h>

using namespace app;
using namespace app::test;
using Json = nlohmann::ordered_json;

namespace {

Json parse(const char* text)
{
    return Json::parse(text);
}

TEST(NoticeTest, ReaderDefaultsAndFailures)
{
    // The id is required and must be a number, so "5" as text fails. An optional field may be
    // missing, but a wrong type in it, such as a text created_at, still throws.
    EXPECT_THROW(Notice::fromJson(parse(R"({"title":"t"})")), ModelReadError);
    EXPECT_THROW(Notice::fromJson(parse(R"({"id":"5"})")), ModelReadError);
    EXPECT_THROW(Notice::fromJson(parse(R"({"id":5,"created_at":"x"})")), ModelReadError);
    const Notice bare = Notice::fromJson(parse(R"({"id":5})"));
    EXPECT_EQ(bare.title, "");
    EXPECT_EQ(bare.content, "");
    EXPECT_FALSE(bare.imgUrl);
    EXPECT_TRUE(bare.tags.isEmpty());
    EXPECT_TRUE(bare.show);
    EXPECT_FALSE(bare.sort);
    EXPECT_EQ(bare.createdAt, 0);
    EXPECT_EQ(bare.updatedAt, 0);

    // Among the numbers here just 1 means shown; 2 counts as hidden. Booleans are taken as they
    // are. Text and null say nothing usable, so the default of true applies, even for "no".
    const std::pair<const char*, bool> shows[] = {
        {"0", false}, {"1", true}, {"2", false}, {"\"no\"", true}, {"false", false}, {"true", true}, {"null", true},
    };
    for (const auto& [value, shown] : shows) {
        // The value is pasted in as raw JSON, which lets one table cover numbers, text, booleans
        // and null.
        const Json object = parse((std::string(R"({"id":1,"show":)") + value + "}").c_str());
        EXPECT_EQ(Notice::fromJson(object).show, shown) << value;
    }
    // Tags inside a list are turned into text, so 1 becomes "1". A lone string is not a list and
    // gives no tags.
    EXPECT_EQ(Notice::fromJson(parse(R"({"id":1,"tags":[1,"a"]})")).tags, QStringList({"1", "a"}));
    EXPECT_TRUE(Notice::fromJson(parse(R"({"id":1,"tags":"a"})")).tags.isEmpty());
}

TEST(NoticeTest, PopupEqualityWriterAndConfiguredNotices)
{
    Notice popup = Notice::fromJson(parse(R"({"id":3,"title":"a","tags":["公告","重要弹窗"]})"));
    // The tag need not match exactly: "重要弹窗" counts because it contains "弹窗".
    EXPECT_TRUE(popup.isPopup());
    EXPECT_FALSE(Notice::fromJson(parse(R"({"id":3})")).isPopup());
    // Equality looks at the id, so two notices with the same id and different titles are equal.
    // Comparing them does not reveal an edited title.
    EXPECT_EQ(popup, Notice::fromJson(parse(R"({"id":3,"title":"b"})")));
    EXPECT_EQ(popup.toString(), QStringLiteral("Notice(id: 3, title: a)"));

    const Json written = popup.toJson();
    // Absent optional fields are written as null, not left out, and the keys keep a fixed order.
    EXPECT_EQ(written.dump(), R"({"id":3,"title":"a","content":"","img_url":null,"tags":["公告","重要弹窗"],"show":true,"sort":null,"created_at":0,"updated_at":0})");

    // The item below sets no creation time, so the conversion takes the current time. Fixing the
    // clock makes that value predictable.
    ManualClock clock(QDateTime::fromSecsSinceEpoch(1'700'000'123));
    NoticeItemConfig item;
    item.id = 7;
    item.title = QStringLiteral("配置公告");
    item.content = QStringLiteral("内容");
    item.popup = true;
    const Notice configured = Notice::fromConfigItem(item);
    // Configured ids are moved up by 100000, here 7 to 100007. The popup flag is carried over as a
    // tag, the same mark isPopup looks for in panel notices.
    EXPECT_EQ(configured.id, 100007);
    EXPECT_EQ(configured.tags, QStringList({QStringLiteral("弹窗")}));
    EXPECT_TRUE(configured.isPopup());
    EXPECT_EQ(configured.createdAt, 1'700'000'123);
    EXPECT_EQ(configured.updatedAt, 1'700'000'123);
    EXPECT_FALSE(configured.imgUrl);
    // A configured time takes precedence over the clock and fills both createdAt and updatedAt.
    item.createdAt = 1'600'000'000;
    item.popup = false;
    const Notice dated = Notice::fromConfigItem(item);
    EXPECT_EQ(dated.createdAt, 1'600'000'000);
    EXPECT_EQ(dated.updatedAt, 1'600'000'000);
    EXPECT_TRUE(dated.tags.isEmpty());
}

TEST(NoticeTest, ListReader)
{
    const NoticeList list = NoticeList::fromJson(parse(R"({"data":[{"id":1},{"id":2}],"total":40})"));
    EXPECT_EQ(list.notices.size(), 2);
    // A stated total is kept even though it exceeds the two notices read, since it covers other
    // pages too. Without one, the number of notices read is used.
    EXPECT_EQ(list.total, 40);
    EXPECT_EQ(NoticeList::fromJson(parse(R"({"data":[{"id":1}]})")).total, 1);
    EXPECT_EQ(NoticeList::fromJson(parse(R"({})")).total, 0);
    // A missing list is an empty one, but data of the wrong shape throws, and so does a single
    // entry without an id. Notices are not skipped one by one.
    EXPECT_THROW(NoticeList::fromJson(parse(R"({"data":{"id":1}})")), ModelReadError);
    EXPECT_THROW(NoticeList::fromJson(parse(R"({"data":[{"title":"no id"}]})")), ModelReadError);
}

TEST(TicketTest, MessageForms)
{
    struct Case {
        const char* message;
        std::optional<QString> expected;
    };
    // The message is either plain text or a conversation list, of which the first entry's text is
    // taken. Other forms give no message without failing, including an empty list, a bare object
    // and a list of strings.
    const Case cases[] = {
        {R"("hi")", QString("hi")},
        {R"([{"message":"q"},{"message":"a"}])", QString("q")},
        {"[]", std::nullopt},
        {R"([{"x":1}])", std::nullopt},
        {R"({"message":"q"})", std::nullopt},
        {"5", std::nullopt},
        {R"(["q"])", std::nullopt},
    };
    for (const Case& c : cases) {
        const Json object = parse((std::string(R"({"id":1,"message":)") + c.message + "}").c_str());
        EXPECT_EQ(Ticket::fromJson(object).message, c.expected) << c.message;
    }
    // Once a list entry is an object with a message, that message must be text: a 5 there throws,
    // while a 5 directly under "message" is ignored.
    EXPECT_THROW(Ticket::fromJson(parse(R"({"message":[{"message":5}]})")), ModelReadError);
    EXPECT_THROW(Ticket::fromJson(parse(R"({"level":"high"})")), ModelReadError);
    EXPECT_THROW(Ticket::fromJson(parse(R"({"reply_status":true})")), ModelReadError);
    const Ticket closed = Ticket::fromJson(parse(R"({"id":2,"subject":"s","status":1,"level":2})"));
    EXPECT_TRUE(closed.isClosed());
    EXPECT_FALSE(Ticket::fromJson(parse(R"({"status":0})")).isClosed());
}

TEST(TicketTest, DetailAndMessages)
{
    // Plain text is no conversation, so the message list stays empty and the text is found in the
    // ticket alone.
    const PanelTicketDetail textDetail = PanelTicketDetail::fromJson(parse(R"({"id":1,"message":"hi"})"));
    EXPECT_TRUE(textDetail.messages.isEmpty());
    EXPECT_EQ(textDetail.ticket.message, QString("hi"));

    // One JSON list feeds two results: the full conversation, and the ticket's own message, which
    // is the first entry's "q".
    const PanelTicketDetail detail = PanelTicketDetail::fromJson(parse(R"({"id":1,"subject":"s","message":[
        {"id":1,"ticket_id":1,"is_me":true,"message":"q","created_at":5},
        {"id":2,"is_me":1,"message":"a"},{"id":3,"is_me":0},{"id":4,"is_me":"1"},{"id":5}]})"));
    ASSERT_EQ(detail.messages.size(), 5);
    EXPECT_EQ(detail.ticket.message, QString("q"));
    // True and the number 1 mark the user's own message. Zero, the text "1" and a missing field do
    // not.
    const bool mine[] = {true, true, false, false, false};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(detail.messages[i].isMe, mine[i]) << i;
    EXPECT_EQ(detail.messages[0].createdAt, 5);
    // An entry that is not an object fails the whole detail, so a conversation is never returned
    // with a gap.
    EXPECT_THROW(PanelTicketDetail::fromJson(parse(R"({"message":[{"id":1},"x"]})")), ModelReadError);
    EXPECT_THROW(PanelTicketMessage::fromJson(parse(R"({"ticket_id":"1"})")), ModelReadError);
}

TEST(InviteDataTest, StatAsListOrObject)
{
    // In list form the position gives the meaning: registered count, total commission, pending
    // commission, rate, available commission. The 300 comes last and the 200 is the pending
    // amount.
    const InviteData fromList = InviteData::fromJson(parse(R"({"stat":[10,500,200,20,300]})"));
    EXPECT_EQ(fromList.invitedCount, 10);
    EXPECT_EQ(fromList.totalCommission, 500);
    EXPECT_EQ(fromList.availableCommission, 300);
    EXPECT_EQ(fromList.commissionRate, 20);
    ASSERT_TRUE(fromList.stat);
    EXPECT_EQ(fromList.stat->pendingCommission, 200);

    // Positions past the end stay empty in stat, while the top-level rate falls back to 0. Code
    // that must tell "unknown" from zero has to look at stat.
    const InviteData shortList = InviteData::fromJson(parse(R"({"stat":[3]})"));
    EXPECT_EQ(shortList.stat->registeredCount, 3);
    EXPECT_FALSE(shortList.stat->totalCommission);
    EXPECT_FALSE(shortList.stat->commissionRate);
    EXPECT_EQ(shortList.commissionRate, 0);

    // A top-level rate of 0 counts as not given, so the 20 from stat replaces it. Any other value,
    // like 15, wins over stat.
    EXPECT_EQ(InviteData::fromJson(parse(R"({"commission_rate":0,"stat":[1,2,3,20]})")).commissionRate, 20);
    EXPECT_EQ(InviteData::fromJson(parse(R"({"commission_rate":15,"stat":[1,2,3,20]})")).commissionRate, 15);

    const InviteData fromMap = InviteData::fromJson(parse(R"({"stat":{"registered_count":4,"total_commission":900,
        "commission_rate":10,"valid_count":2,"available_commission":700}})"));
    EXPECT_EQ(fromMap.invitedCount, 4);
    // In object form the available_commission key is not taken over: the 700 does not show up
    // here.
    EXPECT_FALSE(fromMap.availableCommission);
    EXPECT_EQ(fromMap.commissionRate, 10);

    EXPECT_THROW(InviteData::fromJson(parse(R"({"stat":[1,"2"]})")), ModelReadError);
    EXPECT_THROW(InviteData::fromJson(parse(R"({"stat":{"valid_count":"2"}})")), ModelReadError);
    // A stat or codes value of an entirely different shape is treated as missing, whereas a wrong
    // type inside a proper list or object throws, as in the two lines above.
    EXPECT_FALSE(InviteData::fromJson(parse(R"({"stat":"x","codes":"y"})")).stat);

    const InviteData codes = InviteData::fromJson(parse(R"({"codes":[{"code":"A","pv":4},{"code":"B","pv":4,"used_count":1},
        {"id":3}]})"));
    ASSERT_EQ(codes.codes.size(), 3);
    // The use count is read from pv when used_count is missing. The second code has both, and its
    // used_count of 1 beats the pv of 4.
    EXPECT_EQ(codes.codes[0].usedCount, 4);
    EXPECT_EQ(codes.codes[1].usedCount, 1);
    EXPECT_EQ(codes.codes[2].code, "");
    EXPECT_FALSE(codes.codes[2].usedCount);
    EXPECT_THROW(InviteData::fromJson(parse(R"({"codes":[{"code":"A","limit":"3"}]})")), ModelReadError);
}

TEST(TrafficLogRecordTest, ServerRateForms)
{
    // The rate may come as a number or as numeric text, so "1.50" gives 1.5. Text that is no
    // number, a boolean and null all leave it empty without failing.
    const std::pair<const char*, std::optional<double>> rates[] = {
        {"\"1.50\"", 1.5}, {"\"fast\"", std::nullopt}, {"2", 2.0}, {"0.5", 0.5}, {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& [value, rate] : rates) {
        const Json object = parse((std::string(R"({"server_rate":)") + value + "}").c_str());
        EXPECT_EQ(TrafficLogRecord::fromJson(object).serverRate, rate) << value;
    }
    const TrafficLogRecord bare = TrafficLogRecord::fromJson(Json::object());
    EXPECT_EQ(bare.recordAt, 0);
    EXPECT_EQ(bare.u, 0);
    EXPECT_FALSE(bare.userId);
    EXPECT_THROW(TrafficLogRecord::fromJson(parse(R"({"record_id":"1"})")), ModelReadError);
    // Traffic is counted in whole bytes, so a fraction is refused, not rounded.
    EXPECT_THROW(TrafficLogRecord::fromJson(parse(R"({"u":1.5})")), ModelReadError);
}

TEST(TrafficLogRecordTest, MergedPerLocalDayInOrderOfFirstAppearance)
{
    const auto at = [](int day, int hour) {
        return QDateTime(QDate(2026, 3, day), QTime(hour, 0), Qt::LocalTime).toSecsSinceEpoch();
    };
    const auto record = [](qint64 time, qint64 u, qint64 d, qint64 user, double rate) {
        TrafficLogRecord r;
        r.recordAt = time;
        r.u = u;
        r.d = d;
        r.userId = user;
        r.serverRate = rate;
        return r;
    };
    // Three records fall on 10 March, so u is 1 + 2 + 8 = 11 and d is 10 + 20 + 80 = 110. The
    // record at 23:00 on the 9th is just an hour before midnight on the 10th, yet it stays a day
    // of its own.
    const QList<TrafficLogRecord> merged = TrafficLogRecord::mergeByDay({
        record(at(10, 10), 1, 10, 1, 1.0),
        record(at(10, 8), 2, 20, 2, 2.0),
        record(at(9, 23), 4, 40, 3, 3.0),
        record(at(10, 0), 8, 80, 4, 4.0),
    });
    ASSERT_EQ(merged.size(), 2);
    // The day's first record supplies everything that is not summed: time, user and rate. The days
    // are not sorted either, so the 10th comes before the 9th, as in the input.
    EXPECT_EQ(merged[0].recordAt, at(10, 10));
    EXPECT_EQ(merged[0].u, 11);
    EXPECT_EQ(merged[0].d, 110);
    EXPECT_EQ(merged[0].userId, 1);
    EXPECT_EQ(merged[0].serverRate, 1.0);
    EXPECT_EQ(merged[1].recordAt, at(9, 23));
    EXPECT_EQ(merged[1].u, 4);
    EXPECT_EQ(merged[1].d, 40);
    EXPECT_EQ(merged[1].userId, 3);

    EXPECT_TRUE(TrafficLogRecord::mergeByDay({}).isEmpty());
    // Time 0 is treated as an ordinary day, so all three records merge. The first has no user, and
    // the 9 of the second is not filled in.
    const QList<TrafficLogRecord> epoch =
        TrafficLogRecord::mergeByDay({TrafficLogRecord{}, record(0, 5, 5, 9, 1.0), TrafficLogRecord{}});
    ASSERT_EQ(epoch.size(), 1);
    EXPECT_EQ(epoch[0].u, 5);
    EXPECT_FALSE(epoch[0].userId);
}

}  // namespace
