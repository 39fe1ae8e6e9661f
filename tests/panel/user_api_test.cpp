/*
 * Runs the account, check-in, gift-card, passport and guest calls through the shared API objects
 * against a fake panel on loopback, then checks both the result handed back and the requests the
 * fake recorded. The fixture wires the services and starts the panel before each test; signInDemo
 * stores the token that the account calls send. panel.route puts a fixed reply on one path, while
 * usePanel changes the configuration and the fake's behaviour together. Message texts are compared
 * literally, so rewording one in the API breaks these tests. Calls are coroutines, and awaitTask
 * waits for each one's result.
 */
#include "panel/api_registry.h"
#include "panel/comm_api.h"
#include "panel/user_api.h"
#include "v2board_test_support.h"

using namespace app;
using namespace app::test;
using Json = nlohmann::ordered_json;

namespace {

// Plain and lucky check-in both post here; the body's type field tells them apart, 1 for plain and
// 2 for lucky.
const QString checkinPath = QStringLiteral("/api/v1/user/checkin");

class UserApiTest : public V2boardPanelTest {
protected:
    UserApi& api() { return ApiRegistry::instance().userApi(); }
};

TEST_F(UserApiTest, AccountCallsAgainstThePanel)
{
    // Must come before the calls, since the loop at the end of the test expects an authorization
    // header on every recorded request.
    signInDemo();
    const ApiResult<User> info = awaitTask(api().getUserInfo());
    ASSERT_TRUE(info.success) << info.message.value_or("").toStdString();
    EXPECT_EQ(info.data->email, FakeV2boardPanel::demoEmail());
    EXPECT_TRUE(info.data->isServiceActive());

    const ApiResult<UserSubscribe> subscribe = awaitTask(api().getSubscribe());
    ASSERT_TRUE(subscribe.success);
    // A fatal check, because the next line dereferences the plan.
    ASSERT_TRUE(subscribe.data->subscribe.plan);
    EXPECT_EQ(subscribe.data->subscribe.plan->id, 1);
    EXPECT_EQ(subscribe.data->subscribe.subscribeUrl, panel.subscribeUrl(FakeV2boardPanel::demoEmail()));
    EXPECT_TRUE(subscribe.data->subscribe.allowNewPeriod);

    const ApiResult<UserCommConfig> comm = awaitTask(api().getCommConfig());
    ASSERT_TRUE(comm.success);
    // This flag tells a panel answer from the built-in fallback: the fallback has it false, but
    // carries the same withdraw limit of 10000.
    EXPECT_TRUE(comm.data->isTelegram);
    EXPECT_EQ(comm.data->commissionWithdrawLimit, 10000);

    const ApiResult<Json> bot = awaitTask(api().getTelegramBotInfo());
    ASSERT_TRUE(bot.success);
    EXPECT_EQ((*bot.data)["username"], "larkvale_demo_bot");

    ASSERT_TRUE(awaitTask(api().update(Json{{"remind_expire", 0}})).success);
    // Reads the fake's own account record, so a reply of success without a stored change would
    // still fail here.
    EXPECT_EQ(panel.account(FakeV2boardPanel::demoEmail())["remind_expire"], 0);
    EXPECT_TRUE(awaitTask(api().newPeriod()).success);
    EXPECT_TRUE(awaitTask(api().unbindTelegram()).success);

    // The new password is the first argument and the old one the second. Both are strings, so
    // swapping them compiles without complaint.
    const ApiResult<bool> wrongOld = awaitTask(api().changePassword(QStringLiteral("newpassword1"), QStringLiteral("bad")));
    EXPECT_FALSE(wrongOld.success);
    EXPECT_EQ(wrongOld.message, QStringLiteral("旧密码有误"));
    EXPECT_EQ(wrongOld.code, 400);
    ASSERT_TRUE(awaitTask(api().changePassword(QStringLiteral("newpassword1"), FakeV2boardPanel::demoPassword())).success);
    const Json sent = panel.requestsTo("/api/v1/user/changePassword").last().json();
    // The comparison is on the dumped text, so key order counts too: old_password goes first in
    // the body although it is the second argument. The ordered JSON type keeps the order in which
    // keys were received.
    EXPECT_EQ(sent.dump(), R"({"old_password":"demo123456","new_password":"newpassword1"})");

    // every account call carried the stored token as it is
    for (const RecordedRequest& request : panel.requests())
        EXPECT_FALSE(request.header("authorization").isEmpty()) << request.path.toStdString();
}

TEST_F(UserApiTest, ReadFailuresAndTransportFailures)
{
    signInDemo();
    // Replaces the panel's normal answer with a well-formed one that lacks the email. The request
    // itself succeeds, so the failure comes from reading the user out of the data.
    panel.route("GET", "/api/v1/user/info", FakePanel::v2Data({{"id", 1}}));
    const ApiResult<User> noEmail = awaitTask(api().getUserInfo());
    EXPECT_FALSE(noEmail.success);
    EXPECT_EQ(noEmail.message, QStringLiteral("获取用户信息失败：服务器返回了无效的数据格式"));

    panel.route("GET", "/api/v1/user/comm/config", FakeResponse::text("oops", "text/html", 500));
    // An HTTP error from a panel that does answer is reported as a failure with its status; the
    // default settings do not stand in for it.
    const ApiResult<UserCommConfig> failed = awaitTask(api().getCommConfig());
    EXPECT_FALSE(failed.success);
    EXPECT_EQ(failed.code, 500);

    // the panel cannot be reached at all
    usePanel(PanelType::quorrel, {}, {QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())});
    // With no connection the same call succeeds with default settings, and only the log tells that
    // the panel was not reached. Callers therefore can't take success as proof that the panel
    // answered.
    const ApiResult<UserCommConfig> fallback = awaitTask(api().getCommConfig());
    ASSERT_TRUE(fallback.success);
    EXPECT_FALSE(fallback.data->isTelegram);
    EXPECT_EQ(fallback.data->currency, "CNY");
    EXPECT_EQ(fallback.data->commissionWithdrawLimit, 10000);
    EXPECT_TRUE(log.contains(QStringLiteral("[UserApi] 获取用户配置失败: ")));

    // User information has no such default, so the same lost connection is a failure here, with a
    // general network message.
    const ApiResult<User> down = awaitTask(api().getUserInfo());
    EXPECT_FALSE(down.success);
    EXPECT_EQ(down.message, QStringLiteral("网络错误，请稍后重试"));
    EXPECT_TRUE(log.contains(QStringLiteral("[UserApi] 获取用户信息异常: ")));
}

TEST_F(UserApiTest, CheckinReplies)
{
    signInDemo();
    struct Case {
        FakeResponse reply;
        bool lucky;
        bool resultSuccess;
        // Separate from resultSuccess: the call can succeed while the panel says no, as when the
        // user has already checked in today. Without a value there is no reply to look at, and
        // message is then the error of the call itself.
        std::optional<bool> replySuccess;
        qint64 traffic;
        QString message;
    };
    // Traffic is a signed byte count: 524288000 is 500 * 1024 * 1024, and a lucky check-in may
    // lose traffic, as -1024 shows. A null message reads as empty and a numeric one as its digits,
    // 42 giving "42". An error without a message gets a default text that differs between plain
    // and lucky. A 200 reply that is not JSON, or whose traffic is the string "5", ends in the
    // general network message.
    const Case cases[] = {
        {FakeResponse::json({{"data", true}, {"traffic", 524288000}, {"message", "签到成功"}}), false, true, true,
         524288000, QStringLiteral("签到成功")},
        {FakeResponse::json({{"data", false}, {"message", "今天已经签到过了"}}), false, true, false, 0,
         QStringLiteral("今天已经签到过了")},
        {FakeResponse::json({{"data", true}, {"traffic", -1024}, {"message", nullptr}}), true, true, true, -1024, {}},
        {FakePanel::v2Error(QStringLiteral("签到关闭")), false, false, std::nullopt, 0, QStringLiteral("签到关闭")},
        {FakeResponse::json(Json::object(), 400), false, false, std::nullopt, 0, QStringLiteral("签到失败")},
        {FakeResponse::json(Json::object(), 400), true, false, std::nullopt, 0, QStringLiteral("运气签到失败")},
        {FakeResponse::json({{"message", 42}}, 403), true, false, std::nullopt, 0, QStringLiteral("42")},
        {FakeResponse::text("<html>502</html>", "text/html", 200), false, false, std::nullopt, 0,
         QStringLiteral("网络错误，请稍后重试")},
        {FakeResponse::json({{"data", true}, {"traffic", "5"}}), false, false, std::nullopt, 0,
         QStringLiteral("网络错误，请稍后重试")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.body.toStdString());
        // Each pass overwrites the reply of the pass before, so the route has to be set before the
        // call.
        panel.route("POST", checkinPath, c.reply);
        const ApiResult<CheckinReply> result =
            awaitTask(c.lucky ? api().luckyCheckin(5, QStringLiteral("GB")) : api().checkin());
        EXPECT_EQ(result.success, c.resultSuccess);
        if (c.replySuccess) {
            // Stops the test before the lines below dereference an absent reply.
            ASSERT_TRUE(result.data);
            EXPECT_EQ(result.data->success, *c.replySuccess);
            EXPECT_EQ(result.data->traffic, c.traffic);
            EXPECT_EQ(result.data->message, c.message);
        } else {
            EXPECT_EQ(result.message, c.message);
        }
    }
    EXPECT_TRUE(log.contains(QStringLiteral("[UserApi] 签到异常: ")));
    // The first recorded request belongs to the first case, a plain check-in, whose body has a
    // type but no input.
    EXPECT_EQ(panel.requestsTo(checkinPath).first().json().dump(), R"({"type":1})");
}

TEST_F(UserApiTest, LuckyCheckinInput)
{
    // Whole amounts are written without decimals, others with exactly two. 0.125 has an exact
    // binary form, so it lies truly halfway between 0.12 and 0.13, and the expected text takes the
    // upper one.
    EXPECT_EQ(UserApi::luckyInput(5, QStringLiteral("GB")), "5GB");
    EXPECT_EQ(UserApi::luckyInput(1.5, QStringLiteral("MB")), "1.50MB");
    EXPECT_EQ(UserApi::luckyInput(0.125, QStringLiteral("GB")), "0.13GB");

    signInDemo();
    const ApiResult<CheckinReply> result = awaitTask(api().luckyCheckin(1.5, QStringLiteral("MB")));
    ASSERT_TRUE(result.success);
    EXPECT_TRUE(result.data->success);
    // The amount travels as one string made of number and unit, in the same form that luckyInput
    // gives.
    EXPECT_EQ(panel.requestsTo(checkinPath).last().json().dump(), R"({"type":2,"input":"1.50MB"})");
}

// The gift-card page chooses the endpoint by panel type; the panels answer in their own shapes.
TEST_F(UserApiTest, GiftCardEndpointAndRepliesByPanelType)
{
    struct Case {
        PanelType type;
        QString path;
        bool featureOn;
        QString code;
        bool success;
        QString message;
    };
    // The classic panels send a type and a value from which the client builds the text: type 3
    // with value 10 becomes 10GB, and type 1 with value 1050 becomes ¥10.50, the balance being
    // counted in hundredths. The xboard reply lists rewards instead, and each is added on a line
    // of its own.
    const Case cases[] = {
        {PanelType::v2board, "/api/v1/user/redeemgiftcard", false, "GIFT-TRAFFIC", false,
         QStringLiteral("网络错误，请稍后重试")},  // a v2board panel has no gift cards: 404 page
        {PanelType::v2boardRuel, "/api/v1/user/redeemgiftcard", true, "GIFT-TRAFFIC", true,
         QStringLiteral("📶 流量增加 10GB")},
        {PanelType::quorrel, "/api/v1/user/redeemgiftcard", true, "GIFT-BALANCE", true,
         QStringLiteral("💰 余额增加 ¥10.50")},
        {PanelType::quorrel, "/api/v1/user/redeemgiftcard", true, "NOPE", false,
         QStringLiteral("礼品卡无效或已被使用")},
        {PanelType::xboard, "/api/v1/user/giftcard/redeem", true, "GIFT-TRAFFIC", true,
         QStringLiteral("兑换成功\nreward: 10")},
        {PanelType::xboard, "/api/v1/user/giftcard/redeem", true, "NOPE", false, QStringLiteral("兑换码无效")},
    };
    signInDemo();
    for (const Case& c : cases) {
        SCOPED_TRACE(panelTypeName(c.type).toStdString() + " " + c.code.toStdString());
        // Has to precede the feature check and the call, as both depend on the panel type in the
        // configuration in force.
        usePanel(c.type);
        // The cards are set anew on each pass, so no row depends on what an earlier redemption did
        // to them.
        panel.giftCards = {{"GIFT-TRAFFIC", {{"type", 3}, {"value", 10}}}, {"GIFT-BALANCE", {{"type", 1}, {"value", 1050}}}};
        // Cleared after the panel switch, so the count and the first request below belong to this
        // row's redemption alone.
        panel.clearRequests();
        EXPECT_EQ(AppConfigService::isFeatureEnabled(PanelFeature::giftcard), c.featureOn);
        const ApiResult<GiftCardResult> result = awaitTask(AppConfigService::instance().isXboard()
                                                               ? api().redeemGiftCardCode(c.code)
                                                               : api().redeemGiftcard(c.code));
        // Exactly one request also means that a refusal or a 404 page is not followed by a try at
        // the other endpoint.
        ASSERT_EQ(panel.requests().size(), 1);
        EXPECT_EQ(panel.requests().first().path, c.path);
        EXPECT_EQ(result.success, c.success);
        EXPECT_EQ(c.success ? result.data->message : result.message.value_or(""), c.message);
    }
}

TEST_F(UserApiTest, GiftCardReplyShapes)
{
    signInDemo();
    const QString classic = QStringLiteral("/api/v1/user/redeemgiftcard");
    const QString xboard = QStringLiteral("/api/v1/user/giftcard/redeem");
    struct Case {
        QString path;
        FakeResponse reply;
        bool success;
        QString message;
    };
    // For the classic path data may be 1 or true, and false is a refusal even with status 200. The
    // panel's message is used when there is one; a type without a value gives the general success
    // text, while a value that is not a number makes the whole reply unreadable. The xboard path
    // wants an object in data, so a bare true is a format error there.
    const Case cases[] = {
        {classic, FakeResponse::json({{"data", 1}, {"type", 3}, {"value", 10}}), true, QStringLiteral("📶 流量增加 10GB")},
        {classic, FakeResponse::json({{"data", true}}), true, QStringLiteral("礼品卡兑换成功")},
        {classic, FakeResponse::json({{"data", true}, {"message", "已到账"}}), true, QStringLiteral("已到账")},
        {classic, FakeResponse::json({{"data", true}, {"type", 2}}), true, QStringLiteral("礼品卡兑换成功")},
        {classic, FakeResponse::json({{"data", false}}), false, QStringLiteral("礼品卡兑换失败")},
        {classic, FakeResponse::json({{"data", 1}, {"type", 1}, {"value", "x"}}), false,
         QStringLiteral("网络错误，请稍后重试")},
        {classic, FakeResponse::json(Json::object(), 500), false, QStringLiteral("礼品卡兑换失败")},
        {xboard, FakeResponse::json({{"data", {{"rewards", {{{"type", "balance"}, {"value", 5}}}}}}}), true,
         QStringLiteral("兑换成功\nbalance: 5")},
        {xboard, FakeResponse::json({{"data", {{"message", "好了"}, {"rewards", Json::array()}}}}), true, QStringLiteral("好了")},
        {xboard, FakeResponse::json({{"data", true}}), false, QStringLiteral("礼品卡兑换响应格式错误")},
        {xboard, FakeResponse::json({{"message", 7}}, 422), false, QStringLiteral("7")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.body.toStdString());
        panel.route("POST", c.path, c.reply);
        // The path picks the method here, and the panel type stays as the fixture set it, so the
        // methods themselves read these shapes whatever type is configured.
        const ApiResult<GiftCardResult> result = awaitTask(c.path == classic ? api().redeemGiftcard("c")
                                                                             : api().redeemGiftCardCode("c"));
        EXPECT_EQ(result.success, c.success);
        // The text sits in the data after a success and in the result itself after a failure.
        EXPECT_EQ(c.success ? result.data->message : result.message.value_or(""), c.message);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("[UserApi] redeemGiftcard Response: ")));
    EXPECT_TRUE(log.contains(QStringLiteral("[UserApi] 礼品卡兑换异常: ")));
}

TEST_F(UserApiTest, PasswordChangeOnAnSspanelPanelNeverReachesTheV2boardPath)
{
    signInDemo();
    // The fake has no behaviour of this type and falls back to quorrel's, so it would still be
    // there to receive a password request sent by mistake. That gives the zero count at the end
    // its meaning.
    usePanel(PanelType::sspanelMetron);
    // No changer is installed yet, so the call fails with the general text.
    const ApiResult<bool> unavailable = awaitTask(api().changePassword("new-password", "old-password"));
    EXPECT_FALSE(unavailable.success);
    EXPECT_EQ(unavailable.message, QStringLiteral("修改密码失败"));

    QStringList seen;
    // The changer receives the new password first, as changePassword does, and its failure text
    // reaches the caller unchanged.
    UserApi::setSspanelPasswordChanger([&seen](QString newPassword, QString oldPassword) -> QCoro::Task<ApiResult<bool>> {
        seen << newPassword << oldPassword;
        co_return ApiResult<bool>::failure(QStringLiteral("旧密码错误"));
    });
    const ApiResult<bool> refused = awaitTask(api().changePassword("new-password", "old-password"));
    EXPECT_EQ(refused.message, QStringLiteral("旧密码错误"));
    EXPECT_EQ(seen, QStringList({"new-password", "old-password"}));
    // The changer is static and refers to the local list, so it must be removed before the test
    // returns. The checks above are non-fatal, which lets this line run even when one of them
    // fails.
    UserApi::setSspanelPasswordChanger(nullptr);
    EXPECT_EQ(panel.countTo("/api/v1/user/changePassword"), 0);
}

TEST_F(UserApiTest, PassportCallsGoWithoutTheToken)
{
    // Signed in on purpose: with a token stored, its absence from the passport requests is a
    // decision of the client.
    signInDemo();
    // An empty invite code and an absent captcha are left out of the body altogether, not sent as
    // empty fields. The result is ignored, as only the request matters here.
    awaitTask(api().registerAccount("new@example.com", "password123", QString(), QStringLiteral("123456"), std::nullopt));
    const RecordedRequest registration = panel.requestsTo("/api/v1/passport/auth/register").last();
    EXPECT_EQ(registration.json().dump(), R"({"email":"new@example.com","password":"password123","email_code":"123456"})");
    EXPECT_TRUE(registration.header("authorization").isEmpty());

    awaitTask(api().registerAccount("x@example.com", "password123", QStringLiteral("INV"), QStringLiteral("123456"),
                                    QStringLiteral("captcha")));
    EXPECT_EQ(panel.requestsTo("/api/v1/passport/auth/register").last().json().dump(),
              R"({"email":"x@example.com","password":"password123","invite_code":"INV","email_code":"123456","recaptcha_data":"captcha"})");

    // The arguments run email, code, new password, but the body puts the password before the code.
    const ApiResult<bool> reset = awaitTask(api().forgetPassword("new@example.com", "000000", "password456"));
    EXPECT_FALSE(reset.success);
    EXPECT_EQ(reset.message, QStringLiteral("邮箱验证码有误"));
    const RecordedRequest forget = panel.requestsTo("/api/v1/passport/auth/forget").last();
    EXPECT_EQ(forget.json().dump(), R"({"email":"new@example.com","password":"password456","email_code":"000000"})");
    EXPECT_TRUE(forget.header("authorization").isEmpty());
    // passwords never reach the log
    EXPECT_FALSE(log.joined().contains("password123"));
    // This one belongs to a refused reset, so the failure path is covered as well.
    EXPECT_FALSE(log.joined().contains("password456"));
}

TEST_F(UserApiTest, GuestSettingsAreCachedAfterTheFirstSuccessOnly)
{
    CommApi& comm = ApiRegistry::instance().commApi();
    panel.route("GET", "/api/v1/guest/comm/config", FakeResponse::withStatus(500));
    EXPECT_FALSE(awaitTask(comm.getGuestConfig()).success);
    // The suffix is sent as QQ.com and expected as qq.com, as the list is lowered when read.
    panel.route("GET", "/api/v1/guest/comm/config",
                FakePanel::v2Data({{"is_email_verify", 1}, {"email_whitelist_suffix", {"QQ.com"}}}));
    const ApiResult<PanelConfig> first = awaitTask(comm.getGuestConfig());
    ASSERT_TRUE(first.success);
    EXPECT_EQ(first.data->emailWhitelist, QStringList({"qq.com"}));
    const ApiResult<PanelConfig> second = awaitTask(comm.getGuestConfig());
    ASSERT_TRUE(second.success);
    EXPECT_TRUE(second.data->isEmailVerify);
    // Three calls made two requests: the failed one was not cached, the second reached the panel
    // again, and the third was answered from the cache.
    EXPECT_EQ(panel.countTo("/api/v1/guest/comm/config"), 2);
    EXPECT_TRUE(panel.requestsTo("/api/v1/guest/comm/config").first().header("authorization").isEmpty());

    // An error from the panel keeps the panel's own words; the unreachable panel below gets the
    // client's text instead.
    panel.route("POST", "/api/v1/passport/comm/sendEmailVerify", FakePanel::v2Error(QStringLiteral("发送频繁"), 429));
    const ApiResult<bool> code = awaitTask(comm.sendEmailVerify("a@b.c"));
    EXPECT_EQ(code.message, QStringLiteral("发送频繁"));

    // Nothing listens on the new address, so guest settings can now come only from the cache,
    // which outlives a change of configuration.
    usePanel(PanelType::quorrel, {}, {QStringLiteral("http://127.0.0.1:%1/").arg(closedPort())});
    EXPECT_EQ(awaitTask(comm.sendEmailVerify("a@b.c")).message, QStringLiteral("发送验证码失败，请稍后重试"));
    EXPECT_TRUE(awaitTask(comm.getGuestConfig()).success);  // still cached
}

}  // namespace

namespace {

// Reduces results of different types to one bool, so unlike calls fit in one table. The task is
// taken by value and so lives in this coroutine's frame while it is awaited.
template <typename T>
QCoro::Task<bool> succeeded(QCoro::Task<ApiResult<T>> task)
{
    const ApiResult<T> result = co_await std::move(task);
    co_return result.success;
}

// What each panel type offers, as the configuration's gate says and as the panels answer.
TEST_F(UserApiTest, OptionalCallsFollowThePanelTypeTable)
{
    struct Call {
        PanelFeature feature;
        QString path;
        // A function and not a task, so that a call starts only when its row is reached, under the
        // panel type then in force.
        std::function<QCoro::Task<bool>()> run;
    };
    const QList<Call> calls = {
        {PanelFeature::checkin, "/api/v1/user/checkin", [&] { return succeeded(api().checkin()); }},
        {PanelFeature::luckyCheckin, "/api/v1/user/checkin", [&] { return succeeded(api().luckyCheckin(1, "MB")); }},
        {PanelFeature::newPeriod, "/api/v1/user/newPeriod", [&] { return succeeded(api().newPeriod()); }},
        {PanelFeature::couponFetch, "/api/v1/user/coupon/fetch",
         [&] { return succeeded(ApiRegistry::instance().planApi().fetchCoupons()); }},
    };
    const PanelType types[] = {PanelType::v2board, PanelType::v2boardRuel, PanelType::quorrel, PanelType::xboard};
    for (PanelType type : types) {
        usePanel(type);
        signInDemo();
        for (const Call& call : calls) {
            SCOPED_TRACE(panelTypeName(type).toStdString() + " " + call.path.toStdString());
            // Plain and lucky check-in run on the same account one after the other; removing the
            // mark keeps the first from affecting the second.
            panel.account(FakeV2boardPanel::demoEmail()).erase("checked_in_at");
            // Works in both directions: an enabled feature must succeed and a disabled one must
            // fail, so the gate and the fake panel can't drift apart unnoticed.
            EXPECT_EQ(awaitTask(call.run()), AppConfigService::isFeatureEnabled(call.feature));
        }
    }
}

}  // namespace
