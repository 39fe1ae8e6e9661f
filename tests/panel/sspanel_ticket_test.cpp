// SSPanel Metron tickets (JSON and the ticket page) and announcements.
#include "sspanel_test_support.h"

#include "config/notices_config.h"
#include "panel/auth_service.h"
#include "panel/notice_api.h"
#include "panel/sspanel_metron_notices.h"
#include "panel/sspanel_metron_ticket_api.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

class SspanelTicketTest : public SspanelPanelTest {};

// Follows one ticket through its life: list, detail, answer, detail again, close. The steps share
// the panel's state, so the comment count of 3 and the final status 0 hold only in this order.
TEST_F(SspanelTicketTest, TicketReadFromItsPageAndAnswered)
{
    signInDemo();
    SSPanelMetronTicketApi api;
    const auto list = awaitTask(api.fetch());
    ASSERT_TRUE(list.success);
    ASSERT_EQ(list.data->size(), 1);
    EXPECT_EQ(list.data->at(0).title, QStringLiteral("无法连接节点"));
    // The query is compared in its encoded form to show that the square brackets go out as they
    // are, not as percent escapes, and that the parameters keep this order.
    const RecordedRequest listRequest = panel.requestsTo(QStringLiteral("/user/ajax_data/table/ticket")).value(0);
    EXPECT_EQ(listRequest.url.query(QUrl::FullyEncoded),
              QStringLiteral("pagination[page]=1&pagination[perpage]=20&sort[sort]=desc&sort[field]=id"));

    // The panel answers this with its ticket page and not with JSON, so the fields below are read
    // out of HTML. The test of JSON details further down covers the other form through the same
    // method.
    const auto detail = awaitTask(api.getDetail(1));
    ASSERT_TRUE(detail.success) << detail.message.value_or(QString()).toStdString();
    EXPECT_EQ(detail.data->ticket.id, 1);
    EXPECT_EQ(detail.data->ticket.title, QStringLiteral("无法连接节点"));
    EXPECT_EQ(detail.data->ticket.userName, QStringLiteral("demo"));
    EXPECT_EQ(detail.data->ticket.status, 1);
    ASSERT_EQ(detail.data->comments.size(), 2);
    EXPECT_EQ(detail.data->comments[0].content, QStringLiteral("香港节点连不上"));
    EXPECT_FALSE(detail.data->comments[0].isAdmin);
    // The page gives a time without a zone. Both sides read it as local time, so the comparison
    // holds whatever zone the test runs in.
    EXPECT_EQ(detail.data->comments[0].datetime,
              QDateTime(QDate(2026, 12, 10), QTime(8, 0, 0)).toSecsSinceEpoch());
    EXPECT_EQ(detail.data->comments[1].content, QStringLiteral("请更新订阅后再试。"));  // greeting removed
    EXPECT_TRUE(detail.data->comments[1].isAdmin);

    // The answer is escaped before it is wrapped, so typed markup comes back as typed text.
    const QString typed = QStringLiteral("还是不行 <b>急</b> & 谢谢");
    const auto replied = awaitTask(api.reply(1, typed));
    ASSERT_TRUE(replied.success);
    // Answering and closing use the same path and differ in the method, so the answer is request 0
    // here and the closing is request 1 below.
    const RecordedRequest post = panel.requestsTo(QStringLiteral("/user/ticket/1")).value(0);
    EXPECT_EQ(post.method, QStringLiteral("POST"));
    EXPECT_EQ(post.form().queryItemValue(QStringLiteral("content"), QUrl::FullyDecoded),
              QStringLiteral("<p>还是不行 &lt;b&gt;急&lt;/b&gt; &amp; 谢谢</p>"));
    // The loop closes here: the text was escaped on sending and is unescaped when the page is
    // read, so the user sees exactly what was typed, with "<b>" as characters and not as bold
    // text. The new comment must also count as the user's own.
    const auto after = awaitTask(api.getDetail(1));
    ASSERT_EQ(after.data->comments.size(), 3);
    EXPECT_EQ(after.data->comments[2].content, typed);
    EXPECT_FALSE(after.data->comments[2].isAdmin);

    const auto closed = awaitTask(api.close(1));
    ASSERT_TRUE(closed.success);
    const RecordedRequest put = panel.requestsTo(QStringLiteral("/user/ticket/1")).value(1);
    EXPECT_EQ(put.method, QStringLiteral("PUT"));
    // Closing is a PUT with status 0, and it carries a fixed text as content although the user
    // typed nothing.
    EXPECT_EQ(put.body, QByteArray("status=0&content=%E5%B7%A5%E5%8D%95%E5%B7%B2%E5%85%B3%E9%97%AD"));
    EXPECT_EQ(awaitTask(api.getDetail(1)).data->ticket.status, 0);
}

TEST_F(SspanelTicketTest, CreatedTicketEscapesTheTypedText)
{
    signInDemo();
    SSPanelMetronTicketApi api;
    const auto created = awaitTask(api.create(QStringLiteral("标题"), QStringLiteral("<script>x</script>")));
    ASSERT_TRUE(created.success);
    // The demo account starts with one ticket, as the test above shows, so the new one gets id 2
    // and the list then holds two.
    EXPECT_EQ(created.data, 2);
    EXPECT_EQ(panel.requestsTo(QStringLiteral("/user/ticket")).value(0).form().queryItemValue(QStringLiteral("content"), QUrl::FullyDecoded),
              QStringLiteral("<p>&lt;script&gt;x&lt;/script&gt;</p>"));
    EXPECT_EQ(awaitTask(api.fetch()).data->size(), 2);
}

TEST_F(SspanelTicketTest, JsonDetailAndListFailures)
{
    signInDemo();
    SSPanelMetronTicketApi api;
    // A scripted path for a ticket number the other tests do not use; each later route() call
    // replaces the reply before it.
    const QString view = QStringLiteral("/user/ticket/9/view");
    // Two failures with their own messages: a refused request without msg, and an accepted one
    // without data. They have to stay distinct, as the second means that the panel answered but
    // had no ticket to show.
    panel.route(QStringLiteral("GET"), view, FakeResponse::json({{"ret", 0}}));
    EXPECT_EQ(awaitTask(api.getDetail(9)).message, QStringLiteral("获取工单详情失败"));
    panel.route(QStringLiteral("GET"), view, FakeResponse::json({{"ret", 1}}));
    EXPECT_EQ(awaitTask(api.getDetail(9)).message, QStringLiteral("工单数据为空"));
    // The nested form, with the ticket and its comments side by side. is_admin comes as the number
    // 1 and has to read as true, and created_at is already in seconds, so 5 stays 5.
    panel.route(QStringLiteral("GET"), view,
                FakeResponse::json({{"ret", 1},
                                    {"data", {{"ticket", {{"id", 9}, {"title", "T"}}},
                                              {"comments", Json::array({{{"comment", "c"}, {"created_at", 5}, {"is_admin", 1}}})}}}}));
    const auto json = awaitTask(api.getDetail(9));
    ASSERT_TRUE(json.success);
    EXPECT_EQ(json.data->ticket.title, QStringLiteral("T"));
    EXPECT_EQ(json.data->comments.value(0).content, QStringLiteral("c"));
    EXPECT_EQ(json.data->comments.value(0).datetime, 5);
    EXPECT_TRUE(json.data->comments.value(0).isAdmin);
    // In the flat form "data" is the ticket itself, with no "ticket" member around it. Both forms
    // have to be accepted by the same method.
    panel.route(QStringLiteral("GET"), view, FakeResponse::json({{"ret", 1}, {"data", {{"id", 9}, {"title", "flat"}}}}));
    EXPECT_EQ(awaitTask(api.getDetail(9)).data->ticket.title, QStringLiteral("flat"));

    const QString table = QStringLiteral("/user/ajax_data/table/ticket");
    // For the list, ret 0 alone is no failure. What fails is a "data" that is not an array, or a
    // row that lacks its fields; both give the same message, so the user is not shown a partly
    // read list.
    panel.route(QStringLiteral("GET"), table, FakeResponse::json({{"ret", 0}}));
    EXPECT_TRUE(awaitTask(api.fetch()).success);
    panel.route(QStringLiteral("GET"), table, FakeResponse::json({{"data", {{"id", 1}}}}));
    EXPECT_EQ(awaitTask(api.fetch()).message, QStringLiteral("获取工单列表失败，请稍后重试"));
    panel.route(QStringLiteral("GET"), table, FakeResponse::json({{"data", Json::array({{{"caozuo", "x"}}})}}));
    EXPECT_EQ(awaitTask(api.fetch()).message, QStringLiteral("获取工单列表失败，请稍后重试"));
    // The leading space shows that white space before the doctype is skipped. HTML in place of the
    // list points to a lost login, hence a message of its own.
    panel.route(QStringLiteral("GET"), table, FakeResponse::text(" <!DOCTYPE html>"));
    EXPECT_EQ(awaitTask(api.fetch()).message, QStringLiteral("服务器返回了 HTML 页面，请检查登录状态"));
}

// Builds one message body with the classes by which the parser finds it. The text goes in
// unescaped, so a caller can put markup and entities into it.
QString bodyDiv(const QString& html)
{
    return QStringLiteral("<div class=\"card-spacer-x py-3 toggle-off-item\">%1</div>\n").arg(html);
}

// Builds one author link. The extra class "x" shows that the parser does not need the class
// attribute to end after the name it looks for.
QString author(const QString& name)
{
    return QStringLiteral("<a href=\"#\" class=\"text-dark-75 x\">%1</a>\n").arg(name);
}

TEST(SspanelTicketPage, CommentCleaningAndStaffRules)
{
    LogCapture log;
    // Authors, times and bodies are paired by their position in the page, not by nearness. The
    // third body directly follows 乙 but belongs to the third author, 丙, and has no time because
    // the page holds just one. The second body is dropped for being empty, yet still uses up its
    // position.
    const QString page = QStringLiteral("<html>") + author(QStringLiteral("甲")) +
                         QStringLiteral("<div class=\"font-weight-bold text-muted mr-2\">2026-01-02 03:04:05</div>") +
                         bodyDiv(QStringLiteral("您好，张三\n请重启")) + author(QStringLiteral("乙")) +
                         bodyDiv(QStringLiteral("您好，请重启")) + bodyDiv(QStringLiteral("您好 a&amp;lt;b<br>c&nbsp;d")) +
                         author(QStringLiteral("丙"));
    const SSPanelTicket ticket = SSPanelMetronTicketApi::parseTicketPage(4, page);
    // The user of the ticket is the last author on the page, not the first; the staff rule below
    // compares each author with this name.
    EXPECT_EQ(ticket.userName, QStringLiteral("丙"));
    EXPECT_EQ(ticket.title, QString());
    const QList<SSPanelTicketComment> comments = SSPanelMetronTicketApi::parseComments(page, ticket.userName);
    ASSERT_EQ(comments.size(), 2);  // the second body is only a greeting and is skipped
    // The greeting takes its whole line, so "您好，张三" goes and the next line stays. In the second
    // body greeting and request share one line, which leaves nothing.
    EXPECT_EQ(comments[0].content, QStringLiteral("请重启"));
    EXPECT_TRUE(comments[0].isAdmin);
    EXPECT_TRUE(comments[0].datetime);
    // The entities are decoded once: "&amp;lt;" becomes "&lt;" and must not go on to become "<".
    // The <br> vanishes without leaving a space, which joins b and c, and &nbsp; becomes a normal
    // space.
    EXPECT_EQ(comments[1].content, QStringLiteral("a&lt;bc d"));
    EXPECT_FALSE(comments[1].datetime);
    EXPECT_FALSE(comments[1].isAdmin);  // author 丙 is the ticket's user
    // The log counts what was found before empty bodies are dropped, so it says 3 although two
    // comments come back.
    EXPECT_TRUE(log.contains(QStringLiteral("[SSPanelMetronTicketApi] 解析到 3 个用户名, 1 个时间, 3 个内容块")));

    // Without an author name the "客服回复" marker before the body decides.
    const QString marked = QStringLiteral("<span>客服回复</span>") + bodyDiv(QStringLiteral("好的"));
    EXPECT_TRUE(SSPanelMetronTicketApi::parseComments(marked, std::nullopt).value(0).isAdmin);
    EXPECT_FALSE(SSPanelMetronTicketApi::parseComments(bodyDiv(QStringLiteral("好的")), std::nullopt).value(0).isAdmin);
    EXPECT_EQ(SSPanelMetronTicketApi::parseTicketPage(1, bodyDiv(QStringLiteral("已关闭吗"))).status, 0);
}

TEST_F(SspanelTicketTest, AnnouncementsMixWithConfiguredNoticesAndAreCached)
{
    NoticesConfig notices;
    notices.fetchFromPanel = true;
    NoticeItemConfig item;
    item.id = 1;
    item.title = QStringLiteral("配置公告");
    item.content = QStringLiteral("c");
    notices.items = {item};
    // Puts the notices into force in place of the configuration from SetUp, which has none; this
    // has to happen before the first fetch.
    usePanel({}, {}, notices);
    signInDemo();
    AuthService::instance();  // installs the SSPanel Metron branch of the notices
    NoticeApi api;

    // The second argument forces a request. The result puts the configured notice ahead of the
    // panel's two, and the total counts all three.
    const ApiResult<NoticeList> result = awaitTask(api.fetchNotices(1, true));
    ASSERT_TRUE(result.success);
    ASSERT_EQ(result.data->notices.size(), 3);
    EXPECT_EQ(result.data->notices[0].title, QStringLiteral("配置公告"));
    EXPECT_EQ(result.data->notices[1].title, QStringLiteral("系统维护通知"));
    EXPECT_EQ(result.data->notices[1].createdAt, QDateTime(QDate(2026, 12, 1), QTime(9, 30)).toSecsSinceEpoch());
    EXPECT_EQ(result.data->notices[2].title, QStringLiteral("公告"));
    EXPECT_EQ(result.data->total, 3);
    EXPECT_TRUE(api.isCacheValid());
    EXPECT_EQ(panel.requestsTo(QStringLiteral("/user/announcement")).value(0).query.toString(), QStringLiteral("json=1"));

    // With the record of requests emptied and no refresh forced, the same three notices have to
    // come from the cache; the count of 0 proves that the panel was not asked.
    panel.clearRequests();
    EXPECT_EQ(awaitTask(api.fetchNotices(1, false)).data->notices.size(), 3);
    EXPECT_EQ(panel.countTo(QStringLiteral("/user/announcement")), 0);

    // Signed out: the login page falls back to the configured notices and keeps the cache.
    panel.revokeSessions();
    const ApiResult<NoticeList> fallback = awaitTask(api.fetchNotices(1, true));
    ASSERT_TRUE(fallback.success);
    EXPECT_EQ(fallback.data->notices.size(), 1);
    // The fallback must not replace the cache: the caller gets one notice, while the three fetched
    // earlier remain stored.
    EXPECT_EQ(api.cachedNotices()->notices.size(), 3);
    EXPECT_TRUE(log.contains(QStringLiteral("[NoticeApi] SSPanel 返回了 HTML，可能未登录，回退到自定义公告")));
}

TEST(SspanelAnnouncement, TitleAndDate)
{
    // The heading is found whatever its case and attributes, and tags inside it are removed. The
    // date is accepted with a "T" between day and time.
    const Notice upper = SSPanelMetronNotices::fromSspanelAnnouncement(
        {{"id", 3}, {"content", "<H1 class='x'><b>标题</b> 一</H1>"}, {"date", "2026-02-03T04:05:06"}});
    EXPECT_EQ(upper.id, 3);
    EXPECT_EQ(upper.title, QStringLiteral("标题 一"));
    EXPECT_EQ(upper.createdAt, QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6)).toSecsSinceEpoch());
    // A heading broken over two lines is not recognised, so the default title is used. An
    // unreadable date still gives a positive time; its exact value is not fixed, so the test
    // checks no more than that.
    const Notice broken = SSPanelMetronNotices::fromSspanelAnnouncement({{"content", "<h1>两\n行</h1>"}, {"date", "x"}});
    EXPECT_EQ(broken.title, QStringLiteral("公告"));
    EXPECT_GT(broken.createdAt, 0);
}

}  // namespace
}  // namespace app::test
