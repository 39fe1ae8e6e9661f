// The user state: loading the user from the panel, the texts the screens show, loading and error
// state, the forced sign-out and the SSPanel Metron road.

#include "user_provider_test_support.h"

#include "config/secure_storage.h"
#include "panel/user_api.h"

#include <QDateTime>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace app::test {
namespace {

using Json = FakeV2boardPanel::Json;

// Unix time in seconds, the unit of "expired_at" in the replies.
qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

TEST_F(UserProviderTest, NoUserGivesTheEmptyTexts)
{
    UserProvider& p = provider();
    EXPECT_FALSE(p.user());
    EXPECT_FALSE(p.canUseProxy());
    EXPECT_FALSE(p.proxyBlockReason());
    EXPECT_EQ(p.subscriptionStatus(), SubscriptionStatus::none);
    EXPECT_EQ(p.balanceText(), QStringLiteral("¥0"));
    EXPECT_EQ(p.expiryText(), QStringLiteral("无期限"));
    EXPECT_EQ(p.usageRatio(), 0.0);
    EXPECT_EQ(p.remainingText(), QStringLiteral("0 B"));
    EXPECT_EQ(p.usedText(), QStringLiteral("0 B"));
    EXPECT_EQ(p.displayName(), QStringLiteral("未登录"));
    EXPECT_EQ(enumText(SubscriptionStatus::trafficExhausted), QStringLiteral("SubscriptionStatus.trafficExhausted"));
}

// One row describes the account as the panel reports it and what the provider has to make of it.
// Traffic is in bytes.
struct PlanCase {
    const char* name;
    // Json and not a number, because null and 0 both occur and both have to read as no plan.
    Json planId;
    Json expiredAt;  // seconds, or an offset from now when `relative`
    bool relative;
    // 0 stands for an unlimited quota: the plan stays valid even with 5 GB used, the ratio is 0
    // and the remaining text is "0 B".
    qint64 quota;
    qint64 used;
    SubscriptionStatus status;
    const char* blockReason;  // "" for none
    const char* remaining;
    // Used traffic divided by the quota, held at 1.0: 110 GB of 100 GB gives 1.0 and a remaining
    // text of "0 B", not a negative amount.
    double ratio;
};

// Each row is written into the demo account and fetched anew, so the status passes through the
// replies and not through a user built by hand. In the valid row 24.5 GB of 100 GB are used, which
// leaves "75.50 GB" and a ratio of 0.245.
TEST_F(UserProviderTest, StatusTextsFollowThePlan)
{
    const qint64 GB = UserProviderTest::GB;
    const PlanCase cases[] = {
        {"no plan", nullptr, 86400, true, 100 * GB, 0, SubscriptionStatus::none, "您还没有订阅套餐，请先购买套餐",
         "100 GB", 0.0},
        {"plan id 0", 0, 86400, true, 100 * GB, 0, SubscriptionStatus::none, "您还没有订阅套餐，请先购买套餐", "100 GB",
         0.0},
        {"expired", 1, -86400, true, 100 * GB, 10 * GB, SubscriptionStatus::expired, "您的套餐已过期，请续费",
         "90 GB", 0.1},
        {"traffic used up", 1, 86400, true, 100 * GB, 110 * GB, SubscriptionStatus::trafficExhausted,
         "您的流量已用完，请购买流量或续费", "0 B", 1.0},
        {"valid", 1, 86400, true, 100 * GB, 24 * GB + GB / 2, SubscriptionStatus::valid, "", "75.50 GB", 0.245},
        {"unlimited quota", 1, 86400, true, 0, 5 * GB, SubscriptionStatus::valid, "", "0 B", 0.0},
        {"no expiry", 1, 0, false, 100 * GB, 0, SubscriptionStatus::valid, "", "100 GB", 0.0},
    };
    signInDemo();
    for (const PlanCase& c : cases) {
        SCOPED_TRACE(c.name);
        Json& user = demo();
        user["plan_id"] = c.planId;
        // Relative rows get their expiry from the current time, 86400 seconds being one day. The
        // row without expiry sends its 0 as it is; added to the current time it would mean
        // expired.
        user["expired_at"] = c.relative ? Json(nowSeconds() + c.expiredAt.get<qint64>()) : c.expiredAt;
        user["transfer_enable"] = c.quota;
        user["u"] = c.used / 4;
        // The rest and not three quarters, so that upload and download add up to the used amount
        // exactly even when it does not divide by 4.
        user["d"] = c.used - c.used / 4;
        fetch();
        UserProvider& p = provider();
        ASSERT_TRUE(p.user());
        EXPECT_EQ(p.subscriptionStatus(), c.status);
        EXPECT_EQ(p.proxyBlockReason().value_or(QString()), QString::fromUtf8(c.blockReason));
        // The proxy is open for a valid plan and closed for the other states, in line with the
        // reason checked above.
        EXPECT_EQ(p.canUseProxy(), c.status == SubscriptionStatus::valid);
        EXPECT_EQ(p.remainingText(), QString::fromUtf8(c.remaining));
        EXPECT_NEAR(p.usageRatio(), c.ratio, 1e-9);
        // The expiry text of the relative rows depends on the day of the run, so only the fixed
        // row is compared.
        if (!c.relative)
            EXPECT_EQ(p.expiryText(), QStringLiteral("无期限"));
    }
}

TEST_F(UserProviderTest, AccountTextsForTheScreens)
{
    struct BalanceCase {
        Json cents;
        const char* text;
    };
    // The balance comes in cents. Whole amounts drop the decimals, so 1200 reads "¥12" while 1250
    // reads "¥12.50"; 5 keeps its leading zeros as "¥0.05", and null counts as zero.
    const BalanceCase balances[] = {{1250, "¥12.50"}, {1200, "¥12"}, {5, "¥0.05"}, {nullptr, "¥0"}};
    signInDemo();
    for (const BalanceCase& c : balances) {
        SCOPED_TRACE(c.text);
        demo()["balance"] = c.cents;
        fetch();
        EXPECT_EQ(provider().balanceText(), QString::fromUtf8(c.text));
    }

    // Built in local time because the text shows the local date. Noon is well away from the change
    // of day.
    const QDateTime expiry(QDate(2031, 3, 7), QTime(12, 0), Qt::LocalTime);
    demo()["expired_at"] = expiry.toSecsSinceEpoch();
    // A null username makes the display name fall back to "demo"; once a username is set below, it
    // takes precedence.
    demo()["username"] = nullptr;
    fetch();
    EXPECT_EQ(provider().expiryText(), QStringLiteral("2031-03-07"));
    EXPECT_EQ(provider().displayName(), QStringLiteral("demo"));
    EXPECT_EQ(provider().usedText(), QStringLiteral("24.50 GB"));

    demo()["username"] = "演示用户";
    fetch();
    EXPECT_EQ(provider().displayName(), QStringLiteral("演示用户"));
}

// The merge is decided field by field. Email, plan id, uuid and balance follow the user reply,
// traffic figures, token and link follow the subscription, and the expiry is taken from the
// subscription because the user reply has none. The third reply is the user config with the
// Telegram flag.
TEST_F(UserProviderTest, FetchMergesTheThreeReplies)
{
    signInDemo();
    // The subscription reply carries other traffic figures, token and link than the user reply, and
    // the expiry that the user reply leaves out.
    panel.route(QStringLiteral("GET"), QStringLiteral("/api/v1/user/info"), [this](const RecordedRequest&) {
        Json info = demo();
        info["expired_at"] = nullptr;
        info["subscribe_url"] = "http://127.0.0.1/info-link";
        return FakePanel::v2Data(info);
    });
    const qint64 expiry = nowSeconds() + 10 * 86400;
    panel.route(QStringLiteral("GET"), QStringLiteral("/api/v1/user/getSubscribe"), [&](const RecordedRequest&) {
        // Values that differ from the user reply on purpose, so that a result shows its source:
        // 4096 bytes of quota or the "sub-token" can only come from here.
        return FakePanel::v2Data({{"plan_id", 2}, {"token", "sub-token"}, {"expired_at", expiry}, {"u", 1024},
                                  {"d", 2048}, {"transfer_enable", 4096}, {"email", "other@example.com"},
                                  {"uuid", "sub-uuid"}, {"subscribe_url", "http://127.0.0.1/sub-link"},
                                  {"allow_new_period", 1},
                                  {"plan", {{"id", 2}, {"name", "标准套餐"}, {"month_price", 2500}}}});
    });

    fetch();
    UserProvider& p = provider();
    ASSERT_TRUE(p.user());
    const User& user = *p.user();
    EXPECT_EQ(user.email, FakeV2boardPanel::demoEmail());
    EXPECT_EQ(user.planId, 1);  // the user reply has one
    EXPECT_NE(user.uuid, QStringLiteral("sub-uuid"));
    EXPECT_EQ(user.expiredAt, expiry);  // the user reply has none
    EXPECT_EQ(user.transferEnable, 4096);
    EXPECT_EQ(user.u, 1024);
    EXPECT_EQ(user.d, 2048);
    EXPECT_EQ(user.token, QStringLiteral("sub-token"));
    EXPECT_EQ(user.subscribeUrl, QStringLiteral("http://127.0.0.1/sub-link"));
    EXPECT_EQ(user.balance, 2050);

    ASSERT_TRUE(p.commConfig());
    EXPECT_TRUE(p.commConfig()->isTelegram);
    ASSERT_TRUE(p.subscribeInfo());
    EXPECT_TRUE(p.subscribeInfo()->allowNewPeriod);
    // The name belongs to the plan in the subscription reply, which has id 2, although the merged
    // user keeps plan id 1.
    EXPECT_EQ(p.planName(), QStringLiteral("标准套餐"));
    EXPECT_TRUE(p.canBindTelegram());
    EXPECT_TRUE(p.canStartNewPeriod());
    EXPECT_FALSE(p.error());
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/comm/config")), 1);
    // The subscription already named the plan, so the plan list is not requested.
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/plan/fetch")), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[UserProvider] 从订阅信息获取套餐名称: 标准套餐 (可能已下架)")));
    EXPECT_TRUE(log.contains(QStringLiteral("[UserProvider] 订阅配置: allowNewPeriod=true")));
    EXPECT_TRUE(log.contains(QStringLiteral("[UserProvider] 用户配置: isTelegram=true")));
}

TEST_F(UserProviderTest, PlanNameFromThePlanListWhenTheSubscriptionNamesNone)
{
    struct Case {
        Json planId;
        // No value means that no plan name may be shown.
        std::optional<QString> name;
    };
    // The order matters because the provider is not reset between the rows. Plan 3 finds no name
    // and plan 2 finds one. Plan 4 then keeps the name of plan 2, as a known name is not looked up
    // again. The null plan clears it, and only after that does the same plan 4 get its own name
    // from the list.
    const Case cases[] = {
        {3, std::nullopt},  // a plan the shop no longer shows
        {2, QStringLiteral("标准套餐")},
        {4, QStringLiteral("标准套餐")},  // a name found earlier stays while there is a plan
        {nullptr, std::nullopt},
        {4, QStringLiteral("尊享套餐")},
    };
    signInDemo();
    panel.route(QStringLiteral("GET"), QStringLiteral("/api/v1/user/getSubscribe"), [this](const RecordedRequest&) {
        // Built anew for each request, so the plan id set in the loop is in the reply. The null
        // plan takes away the name that would otherwise come from the subscription.
        Json reply = demo();
        reply["plan"] = nullptr;
        return FakePanel::v2Data(reply);
    });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.planId.dump());
        demo()["plan_id"] = c.planId;
        fetch();
        EXPECT_EQ(provider().planName(), c.name);
    }
    EXPECT_TRUE(log.contains(QStringLiteral("[UserProvider] 从商店列表获取套餐名称: 标准套餐")));
}

TEST_F(UserProviderTest, PlanNameStaysWhenThePlanListFails)
{
    signInDemo();
    fetch();
    // The name has to be known before the subscription stops sending it; the rest of the test is
    // about keeping it.
    ASSERT_EQ(provider().planName(), QStringLiteral("轻量套餐"));
    panel.route(QStringLiteral("GET"), QStringLiteral("/api/v1/user/getSubscribe"), [this](const RecordedRequest&) {
        Json reply = demo();
        reply["plan"] = nullptr;
        return FakePanel::v2Data(reply);
    });
    // Would fail the lookup if the list were requested; the count of 0 at the end shows that it
    // was not.
    panel.route(QStringLiteral("GET"), QStringLiteral("/api/v1/user/plan/fetch"),
                FakePanel::v2Error(QStringLiteral("服务器维护中"), 400));
    fetch();
    // A name found earlier stays while the user still has a plan; the list is not even asked.
    EXPECT_EQ(provider().planName(), QStringLiteral("轻量套餐"));
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/plan/fetch")), 0);
}

TEST_F(UserProviderTest, LoadingFlagAndNotificationsAroundAFetch)
{
    signInDemo();
    panel.route(QStringLiteral("GET"), QStringLiteral("/api/v1/user/info"), [this](const RecordedRequest&) {
        FakeResponse response = FakePanel::v2Data(demo());
        // Leaves a stretch of time in which the fetch is running and its loading state can be
        // looked at.
        response.delayMs = 150;
        return response;
    });
    UserProvider& p = provider();
    QList<bool> loadingAtNotice;
    QObject guard;  // the listener goes with the test
    // Notes the loading flag as a listener would read it at the moment of the notice. A flag
    // changed after the signal would show up here as a wrong first or last entry.
    QObject::connect(&p, &UserProvider::changed, &guard, [&] { loadingAtNotice << p.isLoading(); });

    bool finished = false;
    // The coroutine lambda takes its flag as a parameter because captures of a temporary lambda do
    // not survive a suspension.
    [](bool& done) -> QCoro::Task<> {
        co_await UserProvider::instance().fetchUserInfo();
        done = true;
    }(finished);
    EXPECT_TRUE(p.isLoading());
    EXPECT_FALSE(p.error());
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_FALSE(p.isLoading());
    // At least the start and the end of the fetch are announced. Further notices in between are
    // allowed, so only the first and the last entry are compared.
    ASSERT_GE(loadingAtNotice.size(), 2);
    EXPECT_TRUE(loadingAtNotice.first());
    EXPECT_FALSE(loadingAtNotice.last());
    EXPECT_TRUE(log.contains(QStringLiteral("[UserProvider] fetchUserInfo 开始...")));
    EXPECT_TRUE(log.contains(QStringLiteral("[UserProvider] fetchUserInfo 完成")));
}

TEST_F(UserProviderTest, FailedUserRequestKeepsThePreviousUser)
{
    const QString token = signInDemo();
    // Read by the route at the time of the request, so one route can go from good answers to
    // errors and back.
    bool failing = false;
    panel.route(QStringLiteral("GET"), QStringLiteral("/api/v1/user/info"), [&](const RecordedRequest&) {
        if (failing)
            return FakePanel::v2Error(QStringLiteral("服务器内部错误"), 500);
        return FakePanel::v2Data(demo());
    });
    fetch();
    ASSERT_TRUE(provider().user());
    // Copied as a number, because the user object may be replaced by the next fetch.
    const qint64 previousUsage = provider().user()->usedTransfer();

    // The user request fails while the subscription reply would bring new traffic figures.
    demo()["u"] = 0;
    demo()["d"] = 0;
    failing = true;
    fetch();
    UserProvider& p = provider();
    ASSERT_TRUE(p.user());
    EXPECT_EQ(p.user()->usedTransfer(), previousUsage);
    EXPECT_EQ(p.error(), QStringLiteral("服务器内部错误"));
    EXPECT_FALSE(p.isLoading());
    // A 500 says nothing about the sign-in, so the token stays. Only a rejection such as 401 or
    // 403 ends the session.
    EXPECT_EQ(storedToken(), token);

    // A request that never reaches the panel keeps the user too.
    useUnreachablePanel();
    fetch();
    EXPECT_TRUE(p.user());
    EXPECT_EQ(p.error(), QStringLiteral("网络错误，请稍后重试"));

    // The next good fetch clears the error.
    usePanel(PanelType::quorrel);
    failing = false;
    fetch();
    EXPECT_FALSE(p.error());
    // The zeros set above arrive now, which shows that the good fetch really replaced the kept
    // user.
    EXPECT_EQ(p.user()->usedTransfer(), 0);
}

// An answer of 401 or 403 to the user request signs the user out locally: user, check-in flag,
// token and stored sign-in data go. The error survives this, so the screens can still tell the
// reason.
TEST_F(UserProviderTest, RejectedSignInEndsTheLocalSession)
{
    int answer = 200;
    panel.route(QStringLiteral("GET"), QStringLiteral("/api/v1/user/info"), [&](const RecordedRequest&) {
        if (answer == 401)
            return FakePanel::v2Error(QStringLiteral("未登录或登陆已过期"), 401);
        if (answer == 403)
            return FakePanel::v2Error(QStringLiteral("账号已被封禁"), 403);
        return FakePanel::v2Data(demo());
    });
    for (const int status : {401, 403}) {
        SCOPED_TRACE(status);
        // Set back before signing in, because the route still holds the rejection of the previous
        // round and the good fetch would fail.
        answer = 200;
        signInDemo();
        fetch();
        UserProvider& p = provider();
        ASSERT_TRUE(p.user());
        ASSERT_TRUE(p.planName());
        answer = status;
        fetch();
        EXPECT_FALSE(p.user());
        EXPECT_FALSE(p.hasCheckedInToday());
        EXPECT_FALSE(storedToken());
        EXPECT_FALSE(awaitTask(secureRead(QStringLiteral("secure_auth_data"))));
        // Why the user was signed out stays for the screens; the plan data is left as it was.
        EXPECT_EQ(p.error(), status == 401 ? QStringLiteral("未登录或登陆已过期") : QStringLiteral("账号已被封禁"));
        EXPECT_TRUE(p.planName());
        EXPECT_TRUE(p.commConfig());
    }
}

TEST_F(UserProviderTest, InitFetchesOnlyWhenSignedIn)
{
    // Without a sign-in init() must not contact the panel at all, hence the count over all
    // requests and not for one path.
    awaitTask(provider().init());
    EXPECT_FALSE(provider().user());
    EXPECT_EQ(panel.requests().size(), 0);

    // Written before init(), which reads the date as part of its work; the user then counts as
    // checked in without a new check-in.
    awaitTask(secureWrite(QStringLiteral("last_checkin_date"), UserProvider::todayDateKey()));
    signInDemo();
    QSignalSpy changed(&provider(), &UserProvider::changed);
    awaitTask(provider().init());
    ASSERT_TRUE(provider().user());
    EXPECT_EQ(provider().user()->email, FakeV2boardPanel::demoEmail());
    EXPECT_TRUE(provider().hasCheckedInToday());
    EXPECT_GE(changed.count(), 3);  // the check-in state, the start and the end of the fetch
}

// --- SSPanel Metron ---

class SspanelUserProviderTest : public UserProviderTest {
protected:
    // The SSPanel server has to run before useSspanel() asks for its address. The panel choice
    // comes last, after the base setup, so that the tests run against SSPanel.
    void SetUp() override
    {
        ASSERT_NE(sspanel.start(), 0);
        UserProviderTest::SetUp();
        useSspanel();
    }

    // Selects the SSPanel server and sets the configured shop classes. With the empty default the
    // plan names have to come from the panel's shop.
    void useSspanel(QList<SSPanelShopClass> shopClasses = {})
    {
        usePanel(PanelType::sspanelMetron, {sspanel.sspanelUrl()},
                 [&](AppConfig& config) { config.sspanelMetronShop = shopClasses; });
    }

    // Sign-in on this road is a session cookie and not a token. The session is issued by the fake
    // panel directly and saved as if a login had just taken place.
    void signInSspanel()
    {
        const QString cookie = QStringLiteral("PHPSESSID=") + sspanel.issueSession(FakeSspanelPanel::demoEmail());
        awaitTask(TokenService::instance().saveSspanelCookie(cookie));
    }

    // A reference to the panel's own record: changes made through it are seen by the next fetch,
    // and changes made by the panel can be read back.
    FakeSspanelPanel::Json& sspanelDemo() { return sspanel.account(FakeSspanelPanel::demoEmail()); }

    FakeSspanelPanel sspanel;
};

TEST_F(SspanelUserProviderTest, UserFromTheSspanelRecord)
{
    signInSspanel();
    // Reported by the panel, this alone makes today count as checked in. No check-in is made in
    // this test and no date is stored by it.
    sspanelDemo()["isAbleToCheckin"] = false;
    fetch();
    UserProvider& p = provider();
    ASSERT_TRUE(p.user());
    const User& user = *p.user();
    EXPECT_EQ(user.email, FakeSspanelPanel::demoEmail());
    EXPECT_EQ(user.planId, 1);
    // The balance is held in cents here too, so 8880 reads "¥88.80".
    EXPECT_EQ(user.balance, 8880);
    EXPECT_EQ(user.expiredAt, QDateTime(QDate(2030, 1, 1), QTime(0, 0)).toSecsSinceEpoch());
    EXPECT_FALSE(user.subscribeUrl);
    EXPECT_FALSE(user.remindExpire);
    EXPECT_EQ(p.balanceText(), QStringLiteral("¥88.80"));
    EXPECT_EQ(p.expiryText(), QStringLiteral("2030-01-01"));
    EXPECT_EQ(p.planName(), QStringLiteral("标准版"));
    EXPECT_TRUE(p.hasCheckedInToday());  // the panel says the user cannot check in
    EXPECT_FALSE(p.isLoading());
    EXPECT_TRUE(log.contains(QStringLiteral("[UserProvider] SSPanel 用户信息获取成功: de***@example.com, 等级: 1, 套餐名: 标准版")));
    // The customer service is not started on the SSPanel road.
    EXPECT_FALSE(log.contains(QStringLiteral("开始初始化 CustomerService")));
}

// The name of a level is looked for in steps: a configured class with that id wins, then a shop
// item of that class, and finally the level number itself as "等级 3".
TEST_F(SspanelUserProviderTest, PlanNameOfALevel)
{
    struct Case {
        const char* name;
        QList<SSPanelShopClass> configured;
        FakeSspanelPanel::Json shops;
        std::optional<QString> expected;
    };
    auto item = [](const char* name, int shopClass) {
        // The content of a shop item is JSON packed into a string, so it is dumped before it goes
        // into the outer object. The class in it, not the item's id, ties the item to a level.
        const std::string content = FakeSspanelPanel::Json{{"bandwidth", 100}, {"expire", 30}, {"class", shopClass}}.dump();
        return FakeSspanelPanel::Json{{"id", 1}, {"name", name}, {"price", "10.00"}, {"status", 1}, {"content", content}};
    };
    SSPanelShopClass configured;
    configured.classId = 3;
    configured.name = QStringLiteral("旗舰");
    // Period words are cut from the end of shop names, so "专业月付" becomes "专业". A name made up of
    // nothing but the period is kept, as cutting would leave it empty. In the second row the item
    // of class 2 comes first and must be passed over for the one of class 3.
    const Case cases[] = {
        {"configured plan", {configured}, FakeSspanelPanel::Json::array({item("专业月付", 3)}), QStringLiteral("旗舰")},
        {"shop item", {}, FakeSspanelPanel::Json::array({item("入门年付", 2), item("专业月付", 3)}),
         QStringLiteral("专业")},
        {"whole name is a period", {}, FakeSspanelPanel::Json::array({item("月付", 3)}), QStringLiteral("月付")},
        {"half year", {}, FakeSspanelPanel::Json::array({item("专业半年", 3)}), QStringLiteral("专业")},
        {"no item of the level", {}, FakeSspanelPanel::Json::array({item("入门月付", 2)}), QStringLiteral("等级 3")},
    };
    signInSspanel();
    sspanelDemo()["class"] = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Applies the configured classes of this row; the session from before the loop stays in
        // use.
        useSspanel(c.configured);
        sspanel.shops = c.shops;
        fetch();
        EXPECT_EQ(provider().planName(), c.expected);
    }

    // Level 0: no plan at all.
    sspanelDemo()["class"] = 0;
    fetch();
    ASSERT_TRUE(provider().user());
    EXPECT_FALSE(provider().planName());
    EXPECT_FALSE(provider().user()->planId);
    EXPECT_EQ(provider().subscriptionStatus(), SubscriptionStatus::none);
}

// Unlike a 401 on the V2Board-style road, a login page in place of the data does not end the local
// session. The user and the cookie stay, and a non-empty error tells that the fetch failed.
TEST_F(SspanelUserProviderTest, FailedSspanelFetchKeepsTheUserAndTheSession)
{
    signInSspanel();
    fetch();
    ASSERT_TRUE(provider().user());
    sspanel.revokeSessions();  // the panel now answers with its login page
    fetch();
    EXPECT_TRUE(provider().user());
    ASSERT_TRUE(provider().error());
    EXPECT_FALSE(provider().error()->isEmpty());
    EXPECT_TRUE(awaitTask(TokenService::instance().getSspanelCookie()));
    EXPECT_FALSE(provider().isLoading());
}

// An SSPanel Metron panel checks in on its own page "/user/checkin" with the session cookie; its
// "msg" is the text shown, and today is recorded as on the V2Board-style road.
TEST_F(SspanelUserProviderTest, DailyCheckinOnThePanelsOwnPage)
{
    signInSspanel();
    fetch();
    ASSERT_TRUE(provider().user());
    ASSERT_FALSE(provider().hasCheckedInToday());
    // Taken before the check-in, so the gain can be measured on the panel's own record: 256 MB are
    // 268435456 bytes more.
    const qint64 before = sspanelDemo()["transfer_enable"].get<qint64>();

    const std::optional<CheckinResult> first = awaitTask(provider().normalCheckin());
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->success);
    EXPECT_EQ(first->message, QStringLiteral("获得了 256MB 流量."));
    const QList<RecordedRequest> sent = sspanel.requestsTo(QStringLiteral("/user/checkin"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0].method, QStringLiteral("POST"));
    EXPECT_TRUE(sent[0].header(QStringLiteral("cookie")).contains(QStringLiteral("PHPSESSID=")));
    // The V2Board-style panel runs beside the SSPanel one in this fixture, so a request sent down
    // the wrong road would be counted here.
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/checkin")), 0);
    EXPECT_EQ(sspanelDemo()["transfer_enable"].get<qint64>(), before + 256LL * 1024 * 1024);
    EXPECT_TRUE(provider().hasCheckedInToday());
    EXPECT_EQ(awaitTask(secureRead(QStringLiteral("last_checkin_date"))), UserProvider::todayDateKey());

    // Once a day: the second one does not reach the panel.
    const std::optional<CheckinResult> second = awaitTask(provider().normalCheckin());
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->success);
    EXPECT_EQ(second->message, QStringLiteral("今日已签到，明天再来吧"));
    EXPECT_EQ(sspanel.countTo(QStringLiteral("/user/checkin")), 1);
}

TEST_F(SspanelUserProviderTest, CheckinRepliesOfTheSspanelPanel)
{
    const struct {
        const char* name;
        FakeResponse reply;
        bool success;
        const char* message;
        // Whether the day is used up. A reply object with "ret" is the panel's decision and
        // counts, accepted or refused. A login page, a server error or a reply that is no object
        // decides nothing, so the user may try again.
        bool recorded;
    } cases[] = {
        {"accepted without a text", FakeResponse::json({{"ret", 1}}), true, "签到成功", true},
        {"refused with its text", FakeResponse::json({{"ret", 0}, {"msg", "您似乎已经签到过了..."}}), false,
         "您似乎已经签到过了...", true},
        {"refused without a text", FakeResponse::json({{"ret", 0}}), false, "签到失败", true},
        {"session expired: the login page", FakeResponse::text("<!DOCTYPE html><html><body>登录</body></html>",
                                                                 "text/html; charset=utf-8"),
         false, "签到失败: 登录已过期，请重新登录", false},
        {"server error", FakeResponse::text("oops", "text/plain", 500), false, nullptr, false},
        {"no reply object", FakeResponse::json(Json::array({1})), false, "签到失败: 服务器返回了无效的数据格式", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the flag in memory, and the next line the stored date. Without both, a recorded
        // case would close the guard for the case after it or leave a date for its storage check.
        provider().reset();
        awaitTask(secureDelete(QStringLiteral("last_checkin_date")));
        signInSspanel();
        fetch();
        // The fetch takes over what the panel says about checking in, so the guard is checked to
        // be open only after it.
        ASSERT_FALSE(provider().hasCheckedInToday());
        sspanel.route(QStringLiteral("POST"), QStringLiteral("/user/checkin"), c.reply);
        const std::optional<CheckinResult> result = awaitTask(provider().normalCheckin());
        ASSERT_TRUE(result);
        EXPECT_EQ(result->success, c.success);
        // A case without a message fixes only the prefix of the text, not the wording of the
        // server error behind it.
        if (c.message)
            EXPECT_EQ(result->message, QString::fromUtf8(c.message));
        else
            EXPECT_TRUE(result->message.startsWith(QStringLiteral("签到失败: "))) << result->message.toStdString();
        EXPECT_EQ(provider().hasCheckedInToday(), c.recorded);
        EXPECT_EQ(awaitTask(secureRead(QStringLiteral("last_checkin_date"))).has_value(), c.recorded);
    }

    // Nothing listens: not recorded, so a retry asks the panel again.
    provider().reset();
    awaitTask(secureDelete(QStringLiteral("last_checkin_date")));
    signInSspanel();
    fetch();
    // Moved to a closed port only after the sign-in and the fetch, so that the check-in is the one
    // step that fails.
    usePanel(PanelType::sspanelMetron, {QStringLiteral("http://127.0.0.1:%1").arg(closedLoopbackPort())});
    const std::optional<CheckinResult> unreachable = awaitTask(provider().normalCheckin());
    ASSERT_TRUE(unreachable);
    EXPECT_FALSE(unreachable->success);
    EXPECT_EQ(unreachable->message, QStringLiteral("签到失败: 网络错误，请稍后重试"));
    EXPECT_FALSE(provider().hasCheckedInToday());
}

}  // namespace
}  // namespace app::test
