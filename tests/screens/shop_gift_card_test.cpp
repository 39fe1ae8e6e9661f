// The gift card page: what each panel family's reply shows, the empty code, the user refresh before
// the dialog, and the page's close after "确定".

#include "screens_test_support.h"
#include "shop_pages_test_support.h"

#include "screens/shop/gift_card_screen.h"
#include "state/user_provider.h"

namespace app::test {
namespace shop_gift_card_test {

using Json = nlohmann::ordered_json;

// Drives the gift card page against the fake panel and checks what the user ends up seeing. A test
// sets the panel's reply, puts a code into a new GiftCardScreen and redeems it, then reads the
// outcome from the dialog and toast services and from the panel's request log. Those services
// outlive a single screen, so the table tests reset them before each case and TearDown clears the
// dialogs. A success leaves the dialog open and the screen busy until it is answered; a failure
// ends with a toast.
class GiftCardTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        signInDemo();
    }
    void TearDown() override
    {
        DialogService::instance().reset();
        // A user load may still be running when a test ends, so it is waited out before the logout
        // instead of overlapping it.
        waitUntil([] { return !UserProvider::instance().isLoading(); });
        awaitTask(UserProvider::instance().logout());
        ScreenTest::TearDown();
    }

    // Redeems and gives the text of the result dialog ("" when none opened); the dialog stays open.
    QString redeemShowing(GiftCardScreen& screen)
    {
        screen.startRedeem();
        // Either end has to stop the wait: a failure clears busy without a dialog, while a success
        // stays busy as long as its dialog is open. Waiting for busy alone would run into the
        // timeout on each success.
        waitUntil([&] { return !screen.busy() || DialogService::instance().topId() != 0; });
        const int top = DialogService::instance().topId();
        return top == 0 ? QString() : DialogService::instance().request(top).properties.value("message").toString();
    }
};

TEST_F(GiftCardTest, ClassicRepliesAndWhatTheyShow)
{
    usePanel(PanelType::v2boardRuel);
    // SetUp signed in before the panel type was switched, so the session is made again under the
    // new type.
    signInDemo();
    struct Case {
        Json reply;
        const char* dialog;  // "" when a toast shows instead
        const char* toast;
    };
    // Type 1 counts in cents, so 1050 shows as ¥10.50; type 3 takes 50 as GB and type 2 takes 30
    // as days. The unlisted type 7 gets a general text, and without a type the panel's message is
    // shown, or a fixed text when there is none. A data of 1 counts as success just like true.
    const Case cases[] = {
        {{{"data", 1}, {"type", 1}, {"value", 1050}}, "💰 余额增加 ¥10.50", ""},
        {{{"data", true}, {"type", 3}, {"value", 50}}, "📶 流量增加 50GB", ""},
        {{{"data", true}, {"type", 2}, {"value", 30}}, "📅 有效期延长 30 天", ""},
        {{{"data", true}, {"type", 7}, {"value", 1}}, "✅ 礼品卡兑换成功", ""},
        {{{"data", true}, {"message", "已到账"}}, "已到账", ""},
        {{{"data", true}}, "礼品卡兑换成功", ""},
        {{{"data", false}, {"message", "卡已用过"}}, "", "卡已用过"},
        {{{"data", false}}, "", "礼品卡兑换失败"},
    };
    for (const Case& c : cases) {
        ToastService::instance().reset();
        DialogService::instance().reset();
        panel.route(QStringLiteral("POST"), QStringLiteral("/api/v1/user/redeemgiftcard"), FakeResponse::json(c.reply));
        GiftCardScreen screen;
        screen.setCode(QStringLiteral("  CARD-1  "));
        const QString dialog = redeemShowing(screen);
        EXPECT_EQ(dialog, QString::fromUtf8(c.dialog)) << c.reply.dump();
        // An empty string has the terminator as its first character, so this is true just for the
        // cases that expect a toast.
        if (*c.toast) {
            ASSERT_TRUE(waitUntil([&] { return !screen.busy(); }));
            EXPECT_EQ(toasts(), QStringList({QString::fromUtf8(c.toast)})) << c.reply.dump();
            EXPECT_EQ(screen.code(), QStringLiteral("  CARD-1  "));  // kept for another try
        } else {
            // The field is already cleared while the result dialog is still open.
            EXPECT_EQ(screen.code(), QString());
        }
    }
    const QList<RecordedRequest> sent = panel.requestsTo(QStringLiteral("/api/v1/user/redeemgiftcard"));
    ASSERT_FALSE(sent.isEmpty());
    EXPECT_EQ(sent[0].json(), Json({{"giftcard", "CARD-1"}}));  // without the blanks
}

TEST_F(GiftCardTest, XboardRepliesAndWhatTheyShow)
{
    usePanel(PanelType::xboard);
    signInDemo();
    struct Case {
        Json reply;
        int status;
        const char* dialog;
        const char* toast;
    };
    // Each reward becomes a line "type: value" under the message, so 余额 with 10 gives "兑换成功\n余额:
    // 10"; an empty array leaves the message alone. A bare true is a format error here, although
    // the classic panels accept it.
    const Case cases[] = {
        {{{"data", {{"message", "兑换成功"}, {"rewards", Json::array({Json{{"type", "余额"}, {"value", 10}}})}}}}, 200,
         "兑换成功\n余额: 10", ""},
        {{{"data", {{"message", "好"}, {"rewards", Json::array()}}}}, 200, "好", ""},
        {{{"data", true}}, 200, "", "礼品卡兑换响应格式错误"},
        {{{"message", "兑换码无效"}}, 400, "", "兑换码无效"},
    };
    for (const Case& c : cases) {
        ToastService::instance().reset();
        // The previous case's screen is gone by now but its dialog is still open; left there, it
        // would be taken for this case's result.
        DialogService::instance().reset();
        panel.route(QStringLiteral("POST"), QStringLiteral("/api/v1/user/giftcard/redeem"),
                    FakeResponse::json(c.reply, c.status));
        GiftCardScreen screen;
        screen.setCode(QStringLiteral("X1"));
        EXPECT_EQ(redeemShowing(screen), QString::fromUtf8(c.dialog)) << c.reply.dump();
        if (*c.toast) {
            ASSERT_TRUE(waitUntil([&] { return !screen.busy(); }));
            EXPECT_EQ(toasts(), QStringList({QString::fromUtf8(c.toast)})) << c.reply.dump();
        }
    }
    EXPECT_EQ(panel.requestsTo(QStringLiteral("/api/v1/user/giftcard/redeem"))[0].json(), Json({{"code", "X1"}}));
    // This panel family has its own path and its own key for the code; the classic path must stay
    // unused.
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/redeemgiftcard")), 0);
}

TEST_F(GiftCardTest, EmptyCodeSendsNothingAndNeverTurnsBusy)
{
    GiftCardScreen screen;
    int busyChanges = 0;
    // Counts the signals that arrive while busy is true, so other changes, such as a new code, do
    // not matter.
    QObject::connect(&screen, &GiftCardScreen::changed, [&] { busyChanges += screen.busy() ? 1 : 0; });
    panel.clearRequests();
    for (const char* code : {"", "   "}) {
        screen.setCode(QString::fromUtf8(code));
        awaitTask(screen.redeem());
    }
    EXPECT_EQ(toasts(), QStringList({"请输入礼品卡码", "请输入礼品卡码"}));
    EXPECT_EQ(busyChanges, 0);
    EXPECT_TRUE(panel.requests().isEmpty());
    // The function beneath the page refuses an empty code as well, and reports it in its result.
    EXPECT_EQ(awaitTask(redeemGiftCardCode(UserProvider::instance(), QString())).message, QStringLiteral("请输入礼品卡码"));
}

TEST_F(GiftCardTest, UserIsFreshBeforeTheDialogAndConfirmingClosesThePage)
{
    ShopPages pages;
    // The page needs an entry on the navigation stack, as its close is observed through that
    // entry's result.
    pages.open(QStringLiteral("/gift-card"));
    GiftCardScreen screen;
    screen.setCode(QStringLiteral("GIFT-BALANCE"));
    panel.clearRequests();
    EXPECT_EQ(redeemShowing(screen), QStringLiteral("💰 余额增加 ¥10.50"));
    // The user was loaded again before the dialog opened, after the redemption.
    const QList<RecordedRequest>& requests = panel.requests();
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests.first().path, QStringLiteral("/api/v1/user/redeemgiftcard"));
    EXPECT_GE(panel.countTo(QStringLiteral("/api/v1/user/info")), 1);
    // Busy lasts until the dialog is answered, which blocks a second redemption behind it.
    EXPECT_TRUE(screen.busy());
    EXPECT_FALSE(DialogService::instance().request(DialogService::instance().topId()).dismissible);

    DialogService::instance().answer(DialogService::instance().topId(), true);
    ASSERT_TRUE(waitUntil([&] { return pages.result->has_value(); }));
    // The first star reaches the optional and the second its value, which is why has_value is
    // awaited first.
    EXPECT_EQ(**pages.result, QVariant(true));
    EXPECT_FALSE(screen.busy());
}

TEST_F(GiftCardTest, TextsFollowThePanelType)
{
    // The subtitle and the number of help lines differ by type, but the closing warning is the
    // same for these three.
    const std::tuple<PanelType, const char*, int> cases[] = {
        {PanelType::xboard, "使用礼品卡获取充值、套餐或随机奖励", 4},
        {PanelType::quorrel, "使用礼品卡获取余额、流量、时长或套餐", 5},
        {PanelType::v2board, "使用礼品卡获取相应权益", 2},
    };
    for (const auto& [type, subtitle, lines] : cases) {
        usePanel(type);
        GiftCardScreen screen;
        EXPECT_EQ(screen.subtitle(), QString::fromUtf8(subtitle));
        EXPECT_EQ(screen.helpLines().size(), lines);
        EXPECT_EQ(screen.helpLines().last(), QStringLiteral("礼品卡一旦兑换无法撤销"));
    }
}

TEST_F(GiftCardTest, LeavingDuringARedemptionShowsNothing)
{
    // The reply is a refusal that would show a toast if the screen were still there when it
    // arrives.
    panel.route(QStringLiteral("POST"), QStringLiteral("/api/v1/user/redeemgiftcard"), [](const RecordedRequest&) {
        FakeResponse response = FakeResponse::json({{"data", false}, {"message", "无效"}});
        response.delayMs = 200;
        return response;
    });
    auto screen = std::make_unique<GiftCardScreen>();
    screen->setCode(QStringLiteral("LATE"));
    screen->startRedeem();
    // 50 ms lets the request go out, well before the reply at 200 ms; the later 400 ms run past
    // that reply.
    spinFor(std::chrono::milliseconds(50));
    screen.reset();
    spinFor(std::chrono::milliseconds(400));
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_EQ(DialogService::instance().topId(), 0);
}

}  // namespace shop_gift_card_test
}  // namespace app::test
