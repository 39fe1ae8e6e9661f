// The check-ins and account actions of the user state: the once-a-day guard, the texts, the panel's
// refusals against requests that never reached it, new period, account deletion and signing out.

#include "user_provider_test_support.h"

#include "common/manual_clock.h"
#include "config/secure_storage.h"
#include "panel/auth_service.h"
#include "panel/user_api.h"
#include "support/customer_service.h"

#include <QPointer>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace app::test {
namespace {

using Json = FakeV2boardPanel::Json;

// The daily and the lucky check-in both post here on the V2Board-style panel and differ in the
// body, where "type" is 1 for daily and 2 for lucky. A count on this path therefore covers both
// kinds.
const QString kCheckinPath = QStringLiteral("/api/v1/user/checkin");

// Gives a test a signed-in demo user, fetched once, with an empty request record. The counts in
// the tests rely on that: a single request to "/api/v1/user/info" after a check-in can then only
// be the refetch that the check-in caused.
class UserActionsTest : public UserProviderTest {
protected:
    void SetUp() override
    {
        UserProviderTest::SetUp();
        signInDemo();
        fetch();
        // A fatal failure here keeps the test body from running, so the tests can take the user as
        // present.
        ASSERT_TRUE(provider().user());
        // Has to come after the fetch above, whose own requests would otherwise be added to the
        // counts of the tests.
        panel.clearRequests();
    }

    // The check-in answer of the panel, whatever was sent.
    void answerCheckin(FakeResponse response)
    {
        // The lambda holds its own copy of the response, because the route is used long after this
        // call has returned. A later route for the same method and path takes over from it.
        panel.route(QStringLiteral("POST"), kCheckinPath, [response](const RecordedRequest&) { return response; });
    }

    // An empty result means that the check-in feature is off, while a refusal or a network failure
    // is a filled result with success false. The tests therefore assert the optional before they
    // read it.
    std::optional<CheckinResult> daily() { return awaitTask(provider().normalCheckin()); }
    std::optional<CheckinResult> lucky(const QString& unit, double value)
    {
        return awaitTask(provider().luckyCheckin(unit, value));
    }

    // Reads the secure storage and not the provider, so a test can tell the date kept for the next
    // start from the flag held in memory. Empty when no date is stored.
    std::optional<QString> storedCheckinDate() { return awaitTask(secureRead(QStringLiteral("last_checkin_date"))); }
};

// Zero gives an empty text, which lets the messages leave the amount out. Negative amounts keep
// their sign and pick the unit by size, so -1073741824 gives "-1 GB". Whole amounts have no
// decimals and others have two: 1536 / 1024 is 1.5 and reads "1.50 KB".
TEST(CheckinTrafficText, SignedAmounts)
{
    const qint64 GB = 1024LL * 1024 * 1024;
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {{0, ""}, {512, "512 B"}, {1536, "1.50 KB"}, {-GB, "-1 GB"}, {GB + GB / 2, "1.50 GB"}, {-1, "-1 B"}};
    for (const auto& c : cases)
        EXPECT_EQ(CheckinResult::trafficText(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

TEST_F(UserActionsTest, DailyCheckinOncePerDay)
{
    const std::optional<CheckinResult> first = daily();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->success);
    // No route is set in this test, so the 500 MB (524288000 bytes) are the fake panel's standing
    // answer.
    EXPECT_EQ(first->traffic, 500LL * 1024 * 1024);
    EXPECT_EQ(first->message, QStringLiteral("签到成功，获得 +500 MB 流量"));
    EXPECT_TRUE(provider().hasCheckedInToday());
    EXPECT_EQ(storedCheckinDate(), UserProvider::todayDateKey());
    EXPECT_EQ(panel.countTo(kCheckinPath), 1);
    // The user is fetched again after the check-in.
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/info")), 1);
    const Json body = panel.requestsTo(kCheckinPath).first().json();
    EXPECT_EQ(body["type"], 1);

    // Again the same day: refused here, the panel is not asked.
    for (int round = 0; round < 2; ++round) {
        // The second round tries the lucky check-in after a daily one: both kinds share one guard
        // per day, so a user cannot take one of each.
        const std::optional<CheckinResult> again = round == 0 ? daily() : lucky(QStringLiteral("GB"), 1);
        ASSERT_TRUE(again);
        EXPECT_FALSE(again->success);
        EXPECT_EQ(again->message, QStringLiteral("今日已签到，明天再来吧"));
        // A refusal leaves the traffic empty, which is different from a gain of 0 bytes.
        EXPECT_FALSE(again->traffic);
    }
    EXPECT_EQ(panel.countTo(kCheckinPath), 1);

    // After a new start on the same day the stored date decides.
    awaitTask(provider().logout());
    // Signing out clears the flag in memory but leaves the stored date in place. That date is what
    // init() reads back below, so signing out and in again does not open a second check-in on the
    // same day.
    EXPECT_FALSE(provider().hasCheckedInToday());
    signInDemo();
    awaitTask(provider().init());
    EXPECT_TRUE(provider().hasCheckedInToday());
    EXPECT_FALSE(daily()->success);
    EXPECT_EQ(panel.countTo(kCheckinPath), 1);
}

TEST_F(UserActionsTest, StoredDateOfAnotherDayDoesNotCount)
{
    // The key is the local date. One minute before local midnight still belongs to 2026-03-04,
    // while a key built from UTC would already show the 5th in time zones behind UTC.
    ManualClock clock(QDateTime(QDate(2026, 3, 4), QTime(23, 59), Qt::LocalTime));
    EXPECT_EQ(UserProvider::todayDateKey(), QStringLiteral("2026-03-04"));
    awaitTask(secureWrite(QStringLiteral("last_checkin_date"), QStringLiteral("2026-03-03")));
    // The date was written behind the provider's back, so it has to be read in again. Yesterday's
    // key differs from today's and leaves the guard open, and the check-in then overwrites it.
    awaitTask(provider()._loadCheckinState());
    EXPECT_FALSE(provider().hasCheckedInToday());
    ASSERT_TRUE(daily()->success);
    EXPECT_EQ(storedCheckinDate(), QStringLiteral("2026-03-04"));
}

// An answer from the panel itself uses up the day even when it is a refusal, whether it comes as
// "data": false or as an error status with a message. The panel's message is shown when there is
// one; an empty one is replaced by a text that differs for daily and lucky.
TEST_F(UserActionsTest, RefusalFromThePanelIsRecorded)
{
    struct Case {
        const char* name;
        bool luckyCheckin;
        FakeResponse reply;
        const char* message;
    };
    const Case cases[] = {
        {"data false, empty message", false, FakeResponse::json({{"data", false}, {"message", ""}}), "签到失败"},
        {"lucky, data false, empty message", true, FakeResponse::json({{"data", false}, {"message", ""}}),
         "运气签到失败"},
        {"data false with message", false, FakeResponse::json({{"data", false}, {"message", "今天已经签到过了"}}),
         "今天已经签到过了"},
        {"error status with message", true, FakePanel::v2Error(QStringLiteral("签到数值无效"), 422), "签到数值无效"},
        {"panel error", false, FakePanel::v2Error(QStringLiteral("签到暂未开放"), 500), "签到暂未开放"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        awaitTask(provider().logout());  // a fresh day state
        // Signing out does not remove the stored date. Left in place, the date from the previous
        // case would satisfy the storage check below even if this case stored nothing.
        awaitTask(secureDelete(QStringLiteral("last_checkin_date")));
        // The logout above dropped the token, so the check-in needs a new sign-in.
        signInDemo();
        answerCheckin(c.reply);
        panel.clearRequests();
        const std::optional<CheckinResult> result = c.luckyCheckin ? lucky(QStringLiteral("GB"), 1) : daily();
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->success);
        EXPECT_FALSE(result->traffic);
        EXPECT_EQ(result->message, QString::fromUtf8(c.message));
        EXPECT_TRUE(provider().hasCheckedInToday());
        EXPECT_EQ(storedCheckinDate(), UserProvider::todayDateKey());
        EXPECT_EQ(panel.countTo(kCheckinPath), 1);
        EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/info")), 0);  // no fetch after a refusal
    }
}

// Counterpart of the recorded refusals: when no answer of the panel arrives, neither the flag nor
// the stored date may be set, or a network failure would cost the user the day's check-in.
TEST_F(UserActionsTest, CheckinThatNeverReachedThePanelIsNotRecorded)
{
    struct Case {
        const char* name;
        bool luckyCheckin;
        // Run right before the check-in of its case. It either points the app at an address where
        // nothing listens or makes the fake panel drop the connection.
        std::function<void()> breakRoad;
        const char* message;
    };
    // An HTML page with status 503, used after the loop. The status alone does not decide: a 500
    // that carries the panel's own JSON message counts as a refusal and is recorded.
    FakeResponse gateway = FakeResponse::text("<html><title>503 Service Unavailable</title></html>", "text/html", 503);
    FakeResponse dropped;
    dropped.drop = true;
    const Case cases[] = {
        {"nothing listens", false, [this] { useUnreachablePanel(); }, "签到失败: 网络错误，请稍后重试"},
        {"lucky, nothing listens", true, [this] { useUnreachablePanel(); }, "运气签到失败: 网络错误，请稍后重试"},
        {"connection closed without an answer", false, [&] { answerCheckin(dropped); },
         "签到失败: 网络错误，请稍后重试"},
    };
    // There is no sign-out between the cases. They depend on the guard staying open, so a case
    // that wrongly recorded the day would also make the next one fail with the once-a-day text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakRoad();
        const std::optional<CheckinResult> result = c.luckyCheckin ? lucky(QStringLiteral("MB"), 100) : daily();
        ASSERT_TRUE(result);
        EXPECT_FALSE(result->success);
        EXPECT_EQ(result->message, QString::fromUtf8(c.message));
        EXPECT_FALSE(provider().hasCheckedInToday());
        EXPECT_FALSE(storedCheckinDate());
        // Points the app back at the fake panel, which the first two cases turned away from.
        usePanel(PanelType::quorrel);
    }

    // A gateway that could not reach the panel is no refusal either.
    answerCheckin(gateway);
    const std::optional<CheckinResult> viaGateway = daily();
    ASSERT_TRUE(viaGateway);
    EXPECT_FALSE(viaGateway->success);
    EXPECT_FALSE(provider().hasCheckedInToday());
    EXPECT_FALSE(storedCheckinDate());

    // A retry reaches the panel and counts.
    panel.route(QStringLiteral("POST"), kCheckinPath, [](const RecordedRequest&) {
        return FakeResponse::json({{"data", true}, {"traffic", 0}, {"message", "ok"}});
    });
    // Failed attempts earlier in this test can already be counted on this path, so the retry is
    // measured as a difference.
    const int before = panel.countTo(kCheckinPath);
    const std::optional<CheckinResult> retry = daily();
    ASSERT_TRUE(retry);
    EXPECT_TRUE(retry->success);
    EXPECT_EQ(retry->message, QStringLiteral("签到成功"));  // nothing gained
    EXPECT_EQ(panel.countTo(kCheckinPath), before + 1);
    EXPECT_TRUE(provider().hasCheckedInToday());
}

// The message is built from the traffic figure and not from the panel's "ok". A gain gets a plus
// sign, a loss brings its own minus from the amount text, and zero drops the amount altogether.
TEST_F(UserActionsTest, LuckyCheckinTexts)
{
    const qint64 GB = UserProviderTest::GB;
    struct Case {
        qint64 traffic;
        const char* message;
    };
    const Case cases[] = {
        {-GB, "运气签到成功，-1 GB 流量"},
        {GB + GB / 2, "运气签到成功，+1.50 GB 流量"},
        {0, "运气签到成功"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        awaitTask(provider().logout());
        awaitTask(secureDelete(QStringLiteral("last_checkin_date")));
        signInDemo();
        answerCheckin(FakeResponse::json({{"data", true}, {"traffic", c.traffic}, {"message", "ok"}}));
        panel.clearRequests();
        const std::optional<CheckinResult> result = lucky(QStringLiteral("GB"), 1.5);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->success);
        // Comparing the optional with 0 holds only when it has a value, so a draw of zero is
        // reported as 0 and not as missing.
        EXPECT_EQ(result->traffic, c.traffic);
        EXPECT_EQ(result->message, QString::fromUtf8(c.message));
        EXPECT_TRUE(provider().hasCheckedInToday());
        EXPECT_TRUE(provider().user());  // fetched again
        const Json body = panel.requestsTo(kCheckinPath).first().json();
        EXPECT_EQ(body["type"], 2);
        // The value goes out with two decimals and the unit directly behind it: 1.5 and "GB"
        // become "1.50GB".
        EXPECT_EQ(body["input"], "1.50GB");
    }
}

// With the feature off in the config, or on a panel type without it, the call ends before a
// request is sent and gives an empty result. Flag and stored date stay untouched.
TEST_F(UserActionsTest, CheckinDisabledChangesNothing)
{
    usePanel(PanelType::quorrel, {}, [](AppConfig& config) { config.features.checkin = false; });
    EXPECT_FALSE(daily());
    EXPECT_FALSE(lucky(QStringLiteral("GB"), 1));
    // A panel type without check-ins.
    usePanel(PanelType::xboard);
    EXPECT_FALSE(daily());
    EXPECT_EQ(panel.countTo(kCheckinPath), 0);
    EXPECT_FALSE(provider().hasCheckedInToday());
    EXPECT_FALSE(storedCheckinDate());
    EXPECT_TRUE(log.contains(QStringLiteral("[UserProvider] 签到功能未启用")));
}

TEST_F(UserActionsTest, NewPeriod)
{
    // Success is followed by a refetch of the user, which is the one request to the user path
    // counted below.
    EXPECT_TRUE(awaitTask(provider().newPeriod()));
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/newPeriod")), 1);
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/info")), 1);

    panel.route(QStringLiteral("POST"), QStringLiteral("/api/v1/user/newPeriod"),
                FakePanel::v2Error(QStringLiteral("当前套餐不支持续期"), 400));
    EXPECT_FALSE(awaitTask(provider().newPeriod()));
    // A refusal puts the panel's text into error() and leaves the loaded user alone.
    EXPECT_EQ(provider().error(), QStringLiteral("当前套餐不支持续期"));
    EXPECT_TRUE(provider().user());

    usePanel(PanelType::v2board);  // no new period on this panel type
    panel.clearRequests();
    EXPECT_FALSE(awaitTask(provider().newPeriod()));
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/newPeriod")), 0);
    EXPECT_TRUE(log.contains(QStringLiteral("[UserProvider] 流量续期功能未启用")));
}

TEST_F(UserActionsTest, LogoutClearsTheSignIn)
{
    // Flag, error and token are filled first, because finding them empty after the logout would
    // otherwise prove nothing.
    awaitTask(secureWrite(QStringLiteral("last_checkin_date"), UserProvider::todayDateKey()));
    awaitTask(provider()._loadCheckinState());
    ASSERT_TRUE(provider().hasCheckedInToday());
    panel.route(QStringLiteral("POST"), QStringLiteral("/api/v1/user/newPeriod"),
                FakePanel::v2Error(QStringLiteral("当前套餐不支持续期"), 400));
    // The refused new period serves only to leave an error text behind for the logout to clear.
    awaitTask(provider().newPeriod());
    ASSERT_TRUE(provider().error());

    awaitTask(provider().logout());
    UserProvider& p = provider();
    EXPECT_FALSE(p.user());
    EXPECT_FALSE(p.error());
    EXPECT_FALSE(p.hasCheckedInToday());
    EXPECT_FALSE(storedToken());
    EXPECT_EQ(CustomerService::instance().unreadCount(), 0);
    // What the screens show of the plan is left for the next sign-in to replace.
    EXPECT_TRUE(p.commConfig());
    EXPECT_TRUE(p.subscribeInfo());
    EXPECT_TRUE(p.planName());
    EXPECT_EQ(p.displayName(), QStringLiteral("未登录"));
}

TEST_F(UserActionsTest, DeleteAccount)
{
    usePanel(PanelType::v2board);  // no account deletion on this panel type
    EXPECT_FALSE(awaitTask(provider().deleteAccount()));
    EXPECT_EQ(panel.countTo(QStringLiteral("/api/v1/user/deleteAccount")), 0);
    EXPECT_TRUE(provider().user());

    usePanel(PanelType::quorrel);
    // Puts a user into the sign-in service, so that finding none there afterwards shows that the
    // deletion ran the sign-out beyond the provider's own state. The cached entry written next
    // serves the same purpose for the storage.
    awaitTask(AuthService::instance().fetchUserInfo());
    awaitTask(secureWrite(QStringLiteral("cached_user"), QStringLiteral("{}")));
    EXPECT_TRUE(awaitTask(provider().deleteAccount()));
    EXPECT_FALSE(provider().user());
    EXPECT_FALSE(storedToken());
    // The whole sign-out ran: the sign-in service forgot the user, the cached user is gone and the
    // proxy was cleaned up.
    EXPECT_FALSE(AuthService::instance().currentUser());
    EXPECT_FALSE(awaitTask(secureRead(QStringLiteral("cached_user"))));
    EXPECT_TRUE(log.contains(QStringLiteral("[ProxyService] ✅ 资源已清理")));
}

// A deletion that did not succeed must not sign anybody out. This holds for a refusal, shown with
// the panel's text, and for an unreachable panel, shown with the general network text.
TEST_F(UserActionsTest, RefusedDeletionKeepsTheUser)
{
    panel.route(QStringLiteral("POST"), QStringLiteral("/api/v1/user/deleteAccount"),
                FakePanel::v2Error(QStringLiteral("请先处理未完成的订单"), 400));
    EXPECT_FALSE(awaitTask(provider().deleteAccount()));
    EXPECT_TRUE(provider().user());
    EXPECT_TRUE(storedToken());
    EXPECT_EQ(provider().error(), QStringLiteral("请先处理未完成的订单"));

    useUnreachablePanel();
    EXPECT_FALSE(awaitTask(provider().deleteAccount()));
    EXPECT_TRUE(provider().user());
    EXPECT_EQ(provider().error(), QStringLiteral("网络错误，请稍后重试"));
}

// The sign-out after a deletion belongs to deleteAccount() itself and not to the page that called
// it. If the page had to do it after its co_await, a closed page would leave a deleted account
// signed in.
TEST_F(UserActionsTest, DeletionSignsOutCompletelyWhenThePageIsGone)
{
    awaitTask(AuthService::instance().fetchUserInfo());
    ASSERT_TRUE(AuthService::instance().currentUser());
    panel.route(QStringLiteral("POST"), QStringLiteral("/api/v1/user/deleteAccount"), [](const RecordedRequest&) {
        FakeResponse response = FakePanel::v2Data(true);
        // Keeps the answer back long enough for the page to be deleted while the request is still
        // open.
        response.delayMs = 150;
        return response;
    });

    // The page that asked for the deletion goes away while the panel has not answered yet.
    auto* page = new QObject();
    bool pageResumed = false;
    // The lambda captures nothing and takes parameters instead: parameters are kept in the
    // coroutine's frame, whereas captures would be gone with the temporary lambda at the first
    // suspension. The flag is a reference, so it has to outlive the coroutine.
    [](QPointer<QObject> self, bool& resumed) -> QCoro::Task<> {
        const bool deleted = co_await UserProvider::instance().deleteAccount();
        // The QPointer turned null when the page was deleted, so the coroutine ends here without
        // setting the flag.
        if (!self)
            co_return;
        resumed = deleted;
    }(page, pageResumed);
    delete page;

    // The page can no longer report the end, so the test waits for an effect of the sign-out
    // instead.
    ASSERT_TRUE(waitUntil([&] { return !AuthService::instance().currentUser(); }));
    EXPECT_FALSE(pageResumed);
    EXPECT_FALSE(provider().user());
    EXPECT_FALSE(provider().isSigningOut());
    EXPECT_FALSE(storedToken());
    EXPECT_TRUE(log.contains(QStringLiteral("[ProxyService] ✅ 资源已清理")));
}

// A sign-out requested from within a running one must complete for its caller without repeating
// the work: one signedOut signal and one proxy cleanup for two calls.
TEST_F(UserActionsTest, SignOutAskedAgainWhileItRunsRunsOnce)
{
    // A listener that reacts to the user being gone asks for a sign-out of its own.
    bool nestedDone = false;
    bool asked = false;
    QObject guard;  // the listener goes with the test
    QObject::connect(&provider(), &UserProvider::changed, &guard, [&] {
        // The provider may emit changed several times while the user is gone. The flag is set
        // before the nested call, so a notice sent during that call does not start another one.
        if (asked || provider().user())
            return;
        asked = true;
        [](bool& done) -> QCoro::Task<> {
            co_await UserProvider::instance().signOut();
            done = true;
        }(nestedDone);
    });
    QSignalSpy finished(&provider(), &UserProvider::signedOut);
    awaitTask(provider().signOut());
    // The outer sign-out being done does not prove that the nested caller was resumed, so that is
    // awaited separately.
    ASSERT_TRUE(waitUntil([&] { return nestedDone; }));
    EXPECT_TRUE(asked);
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(log.count(QStringLiteral("[ProxyService] 清理资源...")), 1);
    EXPECT_FALSE(provider().user());
    EXPECT_FALSE(storedToken());
    EXPECT_FALSE(AuthService::instance().currentUser());
}

// A reply that arrives after the sign-out belongs to a session that has ended. It must neither set
// the user again nor start the customer service, and the loading flag must still go down.
TEST_F(UserActionsTest, FetchRunningAcrossASignOutDoesNotBringTheUserBack)
{
    panel.route(QStringLiteral("GET"), QStringLiteral("/api/v1/user/info"), [this](const RecordedRequest&) {
        FakeResponse response = FakePanel::v2Data(demo());
        response.delayMs = 150;
        return response;
    });
    bool fetched = false;
    [](bool& done) -> QCoro::Task<> {
        co_await UserProvider::instance().fetchUserInfo();
        done = true;
    }(fetched);
    // The coroutine runs up to its first wait during the call, so the fetch is already under way
    // here.
    ASSERT_TRUE(provider().isLoading());
    // The fetch in SetUp may have logged the line that is checked for below.
    log.clear();
    awaitTask(provider().signOut());
    // The user is checked only after the late reply has been handled; checking earlier would pass
    // even if that reply brought the user back.
    ASSERT_TRUE(waitUntil([&] { return fetched; }));
    EXPECT_FALSE(provider().user());
    EXPECT_FALSE(provider().isLoading());
    EXPECT_FALSE(log.contains(QStringLiteral("开始初始化 CustomerService")));
}

TEST_F(UserActionsTest, ResetPutsEveryPartBack)
{
    // The state of a signed-in user who checked in today, with a fetch still on its way.
    ASSERT_TRUE(daily()->success);
    ASSERT_TRUE(provider().hasCheckedInToday());
    ASSERT_TRUE(provider().commConfig());
    panel.route(QStringLiteral("GET"), QStringLiteral("/api/v1/user/info"), [this](const RecordedRequest&) {
        FakeResponse response = FakePanel::v2Data(demo());
        response.delayMs = 150;
        return response;
    });
    bool fetched = false;
    [](bool& done) -> QCoro::Task<> {
        co_await UserProvider::instance().fetchUserInfo();
        done = true;
    }(fetched);
    ASSERT_TRUE(provider().isLoading());

    QSignalSpy changes(&provider(), &UserProvider::changed);
    provider().reset();
    // reset() works silently: listeners hear nothing of the state being put back.
    EXPECT_EQ(changes.count(), 0);
    ASSERT_TRUE(waitUntil([&] { return fetched; }));
    // The old fetch brought nothing back.
    UserProvider& p = provider();
    EXPECT_FALSE(p.user());
    EXPECT_FALSE(p.isLoading());
    EXPECT_FALSE(p.error());
    // Here reset() goes further than logout(), which keeps the config, the subscription and the
    // plan name for the screens.
    EXPECT_FALSE(p.commConfig());
    EXPECT_FALSE(p.subscribeInfo());
    EXPECT_FALSE(p.planName());
    EXPECT_FALSE(p.hasCheckedInToday());
    EXPECT_EQ(p.subscriptionStatus(), SubscriptionStatus::none);
    EXPECT_EQ(p.displayName(), QStringLiteral("未登录"));

    // A reset in the middle of a sign-out ends its running flag.
    signInDemo();
    fetch();
    ASSERT_TRUE(p.user());
    bool signingOutBefore = false;
    // Starts as true so that the check after the sign-out fails if the listener never ran. Once
    // the reset has turned it false, it also keeps the listener from resetting again on later
    // notices.
    bool signingOutAfter = true;
    QObject guard;  // the listener goes with the test
    QObject::connect(&p, &UserProvider::changed, &guard, [&] {
        if (p.user() || !signingOutAfter)
            return;
        signingOutBefore = p.isSigningOut();
        // Called from inside the running sign-out, which then has to finish over a state that was
        // already put back.
        p.reset();
        signingOutAfter = p.isSigningOut();
    });
    awaitTask(p.signOut());
    EXPECT_TRUE(signingOutBefore);
    EXPECT_FALSE(signingOutAfter);
    EXPECT_FALSE(p.isSigningOut());
}

}  // namespace
}  // namespace app::test
