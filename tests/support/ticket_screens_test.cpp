// The ticket pages against the fake V2Board-style panel: the list, creating a ticket, reading,
// replying and closing, with the failures the user sees.

#include "screens/screens_test_support.h"

#include "panel/api_registry.h"
#include "state/user_provider.h"
#include "support/create_ticket_dialog.h"
#include "support/ticket_detail_screen.h"
#include "support/ticket_list_screen.h"
#include "ui/dialog_service.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <memory>

namespace app::test {
namespace {

using Json = nlohmann::ordered_json;

const QString kNetworkProblem = QStringLiteral("您的网络似乎有点问题，请稍后重试");

class TicketScreensTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        DialogService::instance().reset();
        NavigationService::instance().resetTo(QStringLiteral("/main"));
        awaitTask(UserProvider::instance().logout());
    }

    // The pages pushed over the main frame.
    static QStringList opened() { return pages().mid(1); }

    void TearDown() override
    {
        DialogService::instance().reset();
        NavigationService::instance().reset();
        awaitTask(UserProvider::instance().logout());
        ScreenTest::TearDown();
    }

    void signInWithUser()
    {
        signInDemo();
        awaitTask(UserProvider::instance().fetchUserInfo());
        ASSERT_TRUE(UserProvider::instance().user());
    }

    QList<RecordedRequest> posts(const char* path) const { return panel.requestsTo(QString::fromLatin1(path)); }
};

TEST_F(TicketScreensTest, ListLoadsAndKeepsRowsOnFailure)
{
    signInDemo();
    TicketListScreen list;
    QAbstractItemModelTester tester(list.tickets(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_TRUE(list.isLoading());
    awaitTask(list.load());
    EXPECT_FALSE(list.isLoading());
    ASSERT_EQ(list.tickets()->count(), 1);
    EXPECT_EQ(list.tickets()->items()[0].subject, QStringLiteral("无法连接节点"));
    EXPECT_FALSE(list.isEmpty());

    // Any failure gives one toast and keeps the rows: status, unreadable reply, panel message.
    const FakeResponse failures[] = {
        FakeResponse::withStatus(500),
        FakeResponse::text("<html>oops</html>", "text/html"),
        FakeResponse::json({{"message", "系统维护"}}, 400),
    };
    for (const FakeResponse& failure : failures) {
        ToastService::instance().reset();
        panel.route("GET", "/api/v1/user/ticket/fetch", failure);
        awaitTask(list.load());
        EXPECT_EQ(toasts(), QStringList{kNetworkProblem});
        EXPECT_EQ(list.tickets()->count(), 1);
        EXPECT_FALSE(list.isLoading());
    }

    // An empty list is the empty state.
    panel.route("GET", "/api/v1/user/ticket/fetch", FakePanel::v2Data(Json::array()));
    awaitTask(list.load());
    EXPECT_TRUE(list.isEmpty());
}

TEST_F(TicketScreensTest, CreateButtonNeedsAPlan)
{
    TicketListScreen list;
    // Nobody signed in.
    awaitTask(list.create());
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("请先订阅套餐后再提交工单")});
    EXPECT_TRUE(opened().isEmpty());

    struct Case {
        const char* name;
        Json expiredAt;
        bool opens;
    };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const Case cases[] = {
        {"no expiry", nullptr, true},
        {"expiry 0", 0, true},
        {"expired a second ago", now - 1, false},
        {"expires tomorrow", now + 86400, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToastService::instance().reset();
        NavigationService::instance().resetTo(QStringLiteral("/main"));
        panel.account(FakeV2boardPanel::demoEmail())["expired_at"] = c.expiredAt;
        signInWithUser();
        list.createTicket();
        if (c.opens) {
            EXPECT_EQ(opened(), QStringList{QStringLiteral("/create-ticket")});
            EXPECT_TRUE(toasts().isEmpty());
            NavigationService::instance().pop();  // back without a result: nothing loads
        } else {
            EXPECT_TRUE(opened().isEmpty());
            EXPECT_EQ(toasts(), QStringList{QStringLiteral("请先订阅套餐后再提交工单")});
        }
    }
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/ticket/fetch")), 0);
}

TEST_F(TicketScreensTest, CreateTicketAndTheListShowsIt)
{
    signInWithUser();
    TicketListScreen list;
    awaitTask(list.load());
    ASSERT_EQ(list.tickets()->count(), 1);
    list.createTicket();
    ASSERT_EQ(opened(), QStringList{QStringLiteral("/create-ticket")});

    CreateTicketDialog dialog;
    EXPECT_TRUE(dialog.showsLevel());
    EXPECT_EQ(dialog.level(), 1);
    // Blanks only are empty; the subject is checked first.
    dialog.setSubject(QStringLiteral("   "));
    awaitTask(dialog.submit());
    dialog.setSubject(QStringLiteral(" 节点超时 "));
    awaitTask(dialog.submit());
    EXPECT_EQ(toasts(), (QStringList{QStringLiteral("请输入工单主题"), QStringLiteral("请输入问题描述")}));
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/ticket/save")), 0);

    // A refusal of the panel keeps the page and the input.
    ToastService::instance().reset();
    panel.route("POST", "/api/v1/user/ticket/save", FakeResponse::json({{"message", "存在未关闭的工单"}}, 400));
    dialog.setMessage(QStringLiteral("\n香港节点超时\n"));
    awaitTask(dialog.submit());
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("存在未关闭的工单")});
    EXPECT_EQ(opened(), QStringList{QStringLiteral("/create-ticket")});
    EXPECT_FALSE(dialog.isSubmitting());
    // A refusal without a message.
    panel.route("POST", "/api/v1/user/ticket/save", FakeResponse::json({{"data", nullptr}}, 400));
    ToastService::instance().reset();
    awaitTask(dialog.submit());
    EXPECT_EQ(toasts().size(), 1);
    EXPECT_EQ(opened(), QStringList{QStringLiteral("/create-ticket")});

    // The untouched level is sent as 1 (中); success closes the page with true and the list loads.
    panel.unroute("POST", "/api/v1/user/ticket/save");
    ToastService::instance().reset();
    awaitTask(dialog.submit());
    EXPECT_EQ(panel.requestsTo("/api/v1/user/ticket/save").last().json().dump(),
              R"({"subject":"节点超时","message":"香港节点超时","level":1})");
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("工单创建成功")});
    EXPECT_TRUE(opened().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !list.isLoading() && list.tickets()->count() == 2; }));
    EXPECT_EQ(list.tickets()->items()[1].subject, QStringLiteral("节点超时"));
}

TEST_F(TicketScreensTest, DetailReplyAndClose)
{
    signInDemo();
    TicketDetailScreen detail;
    detail.setTicketId(1);
    EXPECT_EQ(detail.title(), QStringLiteral("工单详情"));
    QSignalSpy scrolled(&detail, &TicketDetailScreen::scrollToEndRequested);
    QAbstractItemModelTester tester(detail.messages(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    awaitTask(detail.load());
    ASSERT_TRUE(detail.hasTicket());
    EXPECT_EQ(detail.title(), QStringLiteral("无法连接节点"));
    EXPECT_EQ(detail.subtitle(), QStringLiteral("#1 · 进行中"));
    EXPECT_TRUE(detail.canClose());
    EXPECT_EQ(scrolled.count(), 1);
    ASSERT_EQ(detail.messages()->count(), 2);
    EXPECT_TRUE(detail.messages()->messages()[0].mine);
    EXPECT_FALSE(detail.messages()->messages()[1].mine);

    // Blanks send nothing.
    detail.setReplyText(QStringLiteral("  \n "));
    awaitTask(detail.reply());
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("请输入回复内容")});
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/ticket/reply")), 0);

    // A reply is sent trimmed, the field empties and the conversation loads again.
    ToastService::instance().reset();
    detail.setReplyText(QStringLiteral(" 已更新，仍然不行 "));
    awaitTask(detail.reply());
    EXPECT_EQ(panel.requestsTo("/api/v1/user/ticket/reply").last().json().dump(),
              R"({"id":1,"message":"已更新，仍然不行"})");
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("回复成功")});
    EXPECT_TRUE(detail.replyText().isEmpty());
    EXPECT_FALSE(detail.isSending());
    ASSERT_EQ(detail.messages()->count(), 3);
    EXPECT_EQ(detail.messages()->messages()[2].text, QStringLiteral("已更新，仍然不行"));

    // Cancelling the confirmation sends nothing; confirming closes the ticket and the page.
    NavigationService::instance().pushNamed(QStringLiteral("/ticket-detail"));
    ToastService::instance().reset();
    detail.startClose();
    ASSERT_NE(DialogService::instance().topId(), 0);
    const DialogRequest asked = DialogService::instance().request(DialogService::instance().topId());
    EXPECT_EQ(asked.title, QStringLiteral("确认关闭"));
    EXPECT_EQ(asked.message, QStringLiteral("关闭后将无法继续回复，确定关闭此工单吗？"));
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("取消")));
    spinFor(std::chrono::milliseconds(50));
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/ticket/close")), 0);
    EXPECT_EQ(opened(), QStringList{QStringLiteral("/ticket-detail")});

    detail.startClose();
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("确定")));
    ASSERT_TRUE(waitUntil([] { return NavigationService::instance().pages().size() == 1; }));
    EXPECT_EQ(panel.requestsTo("/api/v1/user/ticket/close").last().json().dump(), R"({"id":1})");
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("工单已关闭")});

    // The closed ticket: no close button, no reply bar; a reply sent anyway shows the panel's refusal.
    awaitTask(detail.load());
    EXPECT_TRUE(detail.isClosed());
    EXPECT_FALSE(detail.canClose());
    EXPECT_EQ(detail.subtitle(), QStringLiteral("#1 · 已关闭"));
    ToastService::instance().reset();
    detail.setReplyText(QStringLiteral("还在吗"));
    awaitTask(detail.reply());
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("工单已关闭，无法回复")});
    EXPECT_EQ(detail.replyText(), QStringLiteral("还在吗"));

    // A failed close keeps the page.
    panel.route("POST", "/api/v1/user/ticket/close", FakePanel::v2Error(QStringLiteral("工单已关闭")));
    NavigationService::instance().pushNamed(QStringLiteral("/ticket-detail"));
    ToastService::instance().reset();
    detail.startClose();
    ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("确定")));
    ASSERT_TRUE(waitUntil([] { return !ToastService::instance().history().isEmpty(); }));
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("工单已关闭")});
    EXPECT_EQ(opened(), QStringList{QStringLiteral("/ticket-detail")});
}

TEST_F(TicketScreensTest, DetailThatCannotBeLoaded)
{
    signInDemo();
    TicketDetailScreen detail;
    detail.setTicketId(99);
    awaitTask(detail.load());
    EXPECT_EQ(toasts(), QStringList{kNetworkProblem});
    EXPECT_FALSE(detail.isLoading());
    EXPECT_FALSE(detail.hasTicket());
    EXPECT_EQ(detail.title(), QStringLiteral("工单详情"));
    EXPECT_EQ(detail.subtitle(), QString());
    EXPECT_EQ(detail.messages()->count(), 0);
    // The reply bar stays: replying needs only the id.
    EXPECT_FALSE(detail.isClosed());
    EXPECT_FALSE(detail.canClose());

    // A loaded ticket stays when a later load fails.
    detail.setTicketId(1);
    awaitTask(detail.load());
    ASSERT_TRUE(detail.hasTicket());
    ToastService::instance().reset();
    panel.route("GET", "/api/v1/user/ticket/fetch", FakeResponse::withStatus(502));
    awaitTask(detail.load());
    EXPECT_EQ(toasts(), QStringList{kNetworkProblem});
    EXPECT_TRUE(detail.hasTicket());
    EXPECT_EQ(detail.messages()->count(), 2);
}

TEST_F(TicketScreensTest, ClosedPageIgnoresLateReplies)
{
    signInDemo();
    FakeResponse slow = FakePanel::v2Data(Json::array());
    slow.delayMs = 300;
    panel.route("GET", "/api/v1/user/ticket/fetch", slow);

    auto list = std::make_unique<TicketListScreen>();
    list->start();
    auto detail = std::make_unique<TicketDetailScreen>();
    detail->setTicketId(1);
    detail->start();
    ASSERT_TRUE(waitUntil([&] { return panel.countTo(QStringLiteral("/api/v1/user/ticket/fetch")) == 2; }));
    list.reset();
    detail.reset();
    // A request made after both is answered after both.
    const ApiResult<QList<Ticket>> later = awaitTask(ApiRegistry::instance().ticketApi().fetch());
    EXPECT_TRUE(later.success);
    spinFor(std::chrono::milliseconds(20));
    EXPECT_TRUE(toasts().isEmpty());
}

}  // namespace
}  // namespace app::test
