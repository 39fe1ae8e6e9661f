// The ticket pages against the fake SSPanel Metron panel: the table with its new-reply badges,
// creating without a priority, the ticket page, replying and closing.

#include "panel/sspanel_test_support.h"

#include "state/user_provider.h"
#include "support/create_ticket_dialog.h"
#include "support/ticket_detail_screen.h"
#include "support/ticket_list_screen.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

class SspanelTicketScreensTest : public SspanelPanelTest {
protected:
    void SetUp() override
    {
        SspanelPanelTest::SetUp();
        ToastService::instance().reset();
        NavigationService::instance().reset();
        DialogService::instance().reset();
        NavigationService::instance().resetTo(QStringLiteral("/main"));
        signInDemo();
        awaitTask(UserProvider::instance().fetchUserInfo());
        ASSERT_TRUE(UserProvider::instance().user());
    }

    void TearDown() override
    {
        DialogService::instance().reset();
        NavigationService::instance().reset();
        awaitTask(UserProvider::instance().logout());
        SspanelPanelTest::TearDown();
    }

    static QStringList toasts()
    {
        QStringList texts;
        for (const ToastService::Record& record : ToastService::instance().history())
            texts << record.text;
        return texts;
    }
};

TEST_F(SspanelTicketScreensTest, TableRowsAndBadges)
{
    const QString me = UserProvider::instance().user()->username.value_or(QString());
    ASSERT_FALSE(me.isEmpty());
    panel.route("GET", "/user/ajax_data/table/ticket",
                FakeResponse::json({{"data", Json::array({
                    Json{{"id", 4}, {"title", "客服已回复"}, {"status", 1}, {"datetime", 1765000000}, {"user_name", "客服"}},
                    Json{{"id", 3}, {"title", "已关闭"}, {"status", 0}, {"user_name", "客服"}},
                    Json{{"id", 2}, {"title", "我最后回复"}, {"user_name", me.toStdString()}},
                    Json{{"id", 1}, {"title", "无作者"}},
                })}}));
    TicketListScreen list;
    awaitTask(list.load());
    const QList<TicketListItem>& rows = list.tickets()->items();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows[0].id, 4);  // the panel's order
    EXPECT_TRUE(rows[0].hasNewReply);
    EXPECT_FALSE(list.tickets()->data(list.tickets()->index(1), TicketListModel::HasNewReplyRole).toBool());
    EXPECT_TRUE(rows[1].isClosed());
    EXPECT_FALSE(rows[2].hasNewReply);
    EXPECT_FALSE(rows[2].isClosed());
    EXPECT_FALSE(rows[3].hasNewReply);
    EXPECT_EQ(panel.requestsTo(QStringLiteral("/user/ajax_data/table/ticket")).last().url.query(QUrl::FullyDecoded),
              QStringLiteral("pagination[page]=1&pagination[perpage]=20&sort[sort]=desc&sort[field]=id"));

    // The login page instead of the table: the one toast, rows kept.
    panel.route("GET", "/user/ajax_data/table/ticket", FakeResponse::text("<!DOCTYPE html><html></html>", "text/html"));
    awaitTask(list.load());
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("您的网络似乎有点问题，请稍后重试")});
    EXPECT_EQ(list.tickets()->count(), 4);
}

TEST_F(SspanelTicketScreensTest, CreateReadReplyClose)
{
    TicketListScreen list;
    awaitTask(list.load());
    ASSERT_EQ(list.tickets()->count(), 1);
    list.createTicket();
    ASSERT_EQ(NavigationService::instance().pages(), (QStringList{QStringLiteral("/main"), QStringLiteral("/create-ticket")}));

    // No priority on this panel; the text goes as plain text inside a paragraph.
    CreateTicketDialog dialog;
    EXPECT_FALSE(dialog.showsLevel());
    dialog.setSubject(QStringLiteral("订阅"));
    dialog.setMessage(QStringLiteral("a < b & <i>c</i> \"d\""));
    awaitTask(dialog.submit());
    const QUrlQuery form = panel.requestsTo(QStringLiteral("/user/ticket")).last().form();
    EXPECT_EQ(form.queryItemValue(QStringLiteral("title"), QUrl::FullyDecoded), QStringLiteral("订阅"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("content"), QUrl::FullyDecoded),
              QStringLiteral("<p>a &lt; b &amp; &lt;i&gt;c&lt;/i&gt; \"d\"</p>"));
    EXPECT_FALSE(form.hasQueryItem(QStringLiteral("level")));
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("工单创建成功")});
    ASSERT_TRUE(waitUntil([&] { return !list.isLoading() && list.tickets()->count() == 2; }));
    const qint64 id = list.tickets()->items()[0].id;
    EXPECT_EQ(id, 2);

    // The panel answers with the ticket's web page.
    TicketDetailScreen detail;
    detail.setTicketId(id);
    awaitTask(detail.load());
    ASSERT_TRUE(detail.hasTicket());
    EXPECT_EQ(detail.title(), QStringLiteral("订阅"));
    EXPECT_EQ(detail.subtitle(), QStringLiteral("#2 · 进行中"));
    ASSERT_EQ(detail.messages()->count(), 1);
    EXPECT_TRUE(detail.messages()->messages()[0].mine);

    ToastService::instance().reset();
    detail.setReplyText(QStringLiteral("补充：香港节点"));
    awaitTask(detail.reply());
    EXPECT_EQ(panel.requestsTo(QStringLiteral("/user/ticket/2")).last().form().queryItemValue(QStringLiteral("content"), QUrl::FullyDecoded),
              QStringLiteral("<p>补充：香港节点</p>"));
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("回复成功")});
    ASSERT_EQ(detail.messages()->count(), 2);
    EXPECT_EQ(detail.messages()->messages()[1].text, QStringLiteral("补充：香港节点"));

    NavigationService::instance().pushNamed(QStringLiteral("/ticket-detail"));
    ToastService::instance().reset();
    detail.startClose();
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("确定")));
    ASSERT_TRUE(waitUntil([] { return NavigationService::instance().pages().size() == 1; }));
    const RecordedRequest put = panel.requestsTo(QStringLiteral("/user/ticket/2")).last();
    EXPECT_EQ(put.method, QStringLiteral("PUT"));
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("工单已关闭")});

    // Closed on the panel (status 0): "已关闭", no close button, the closed banner.
    awaitTask(detail.load());
    EXPECT_TRUE(detail.isClosed());
    EXPECT_FALSE(detail.canClose());
    EXPECT_EQ(detail.subtitle(), QStringLiteral("#2 · 已关闭"));
}

TEST_F(SspanelTicketScreensTest, StaffCommentsFromJson)
{
    panel.route("GET", "/user/ticket/8/view",
                FakeResponse::json({{"ret", 1},
                                    {"data", {{"ticket", {{"id", 8}, {"title", "标题"}, {"status", 1}}},
                                              {"comments", Json::array({
                                                  Json{{"content", "<p>two&nbsp;words</p>"}, {"datetime", 1765000000}},
                                                  Json{{"content", "<b>&lt;b&gt;粗&lt;/b&gt;</b>"}, {"is_admin", true}},
                                              })}}}}));
    TicketDetailScreen detail;
    detail.setTicketId(8);
    awaitTask(detail.load());
    ASSERT_EQ(detail.messages()->count(), 2);
    EXPECT_EQ(detail.messages()->messages()[0].text, QStringLiteral("two words"));
    EXPECT_TRUE(detail.messages()->messages()[0].mine);
    EXPECT_EQ(detail.messages()->messages()[1].text, QStringLiteral("<b>粗</b>"));
    EXPECT_FALSE(detail.messages()->messages()[1].mine);
    EXPECT_EQ(detail.messages()->messages()[1].timeText(), QString());
}

}  // namespace
}  // namespace app::test
