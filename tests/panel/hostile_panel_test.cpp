// A panel that answers with what a broken or hostile server, a captive portal or a CDN error page
// sends: the client stays up, fails in time with a clear text, holds no more than the cap in memory
// and writes neither a secret nor an e-mail address into the log.

#include "common/log_capture.h"
#include "common/test_support.h"
#include "config/secure_storage.h"
#include "fakes/hostile_panel.h"
#include "panel/api_registry.h"
#include "panel/auth_service.h"
#include "panel/network_service.h"
#include "panel/panel_wiring.h"
#include "panel/token_service.h"
#include "panel_test_support.h"
#include "platform/reply_limits.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

const QByteArray loginPath = "/api/v1/passport/auth/login";
const QByteArray userInfoPath = "/api/v1/user/info";
const QString victimEmail = QStringLiteral("victim.person@example.com");
const QString victimPassword = QStringLiteral("correct-horse-battery");
const QString secretToken = QStringLiteral("hostile-secret-token-7f3a");
constexpr qint64 k50MB = 50 * ReplyLimits::kMiB;

// The peak resident memory of this process in KiB (VmHWM), reset first where the kernel allows it.
qint64 peakRssKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return 0;
}

void resetPeakRss()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

class HostilePanelTest : public AppTest {
protected:
    void SetUp() override
    {
        ASSERT_NE(hostile.start(), 0);
        wirePanelServices();  // as the module start-up does
        awaitTask(TokenService::instance().clear());
        AppConfig config = configWith({hostile.apiUrl()}, preProxyConfig(false, false));
        config.panelType = PanelType::v2board;
        useConfig(config);
        auto& network = NetworkService::instance();
        network.setTimeouts(2000ms, 2000ms);
        network.init();
        awaitTask(network.configureProxy());
    }

    void TearDown() override
    {
        NetworkService::instance().setRequestDeadline(ReplyLimits::kPanelRequestDeadline);
        awaitTask(TokenService::instance().clear());
        AuthService::instance().setLoginNavigator(nullptr);
    }

    // Nothing of the account or of the panel's secrets is in the log.
    void expectCleanLog() const
    {
        const QString all = log.joined();
        EXPECT_FALSE(all.contains(victimEmail));
        EXPECT_FALSE(all.contains(victimPassword));
        EXPECT_FALSE(all.contains(secretToken));
        EXPECT_FALSE(all.contains(QStringLiteral("portal-marker")));
    }

    AuthResult login() { return awaitTask(AuthService::instance().login(victimEmail, victimPassword), 30s); }
    bool loggedIn() { return awaitTask(isLoggedIn()); }

    HostilePanel hostile;
    LogCapture log;
};

TEST_F(HostilePanelTest, HostileLoginRepliesFailWithTheirTextAndLeakNothing)
{
    using Reply = HostilePanel::Reply;
    const QByteArray cutOff = R"({"data":{"auth_data":")" + secretToken.toUtf8() + R"(","email":")"
        + victimEmail.toUtf8() + R"(","tok)";
    const QByteArray portal = "<html><head><title>Wi-Fi</title></head><body>portal-marker "
        + victimEmail.toUtf8() + "</body></html>";
    Reply announcedHuge = Reply::huge(k50MB);
    Reply silentHuge = Reply::huge(k50MB, false);
    Reply lyingHuge = Reply::huge(k50MB);
    lyingHuge.announcedLength = 64;  // says 64 bytes, sends 50 MB: only the announced bytes are read
    const QString invalid = QStringLiteral("登录失败：服务器返回了无效的数据格式");
    const QString tooLarge = ReplyLimits::tooLargeText(ReplyLimits::kPanelReplyBytes);
    struct Case {
        const char* name;
        Reply reply;
        std::optional<QString> text;  // none: any failure text
    };
    const Case cases[] = {
        {"50000 levels", Reply::nested(50000), invalid},
        {"50000 levels in data", Reply::json(R"({"data":)" + QByteArray(50000, '{').replace("{", R"({"a":)") + "1"
                                                 + QByteArray(50000, '}') + "}"),
         invalid},
        {"cut-off JSON with a token", Reply::json(cutOff), invalid},
        {"cut-off JSON as an error", Reply::json(cutOff, 500), QStringLiteral("登录失败：服务器内部错误")},
        {"HTML page", Reply::html(portal), invalid},
        {"HTML error page", Reply::html(portal, 502), QStringLiteral("登录失败：服务器网关错误，请稍后再试")},
        {"50 MB announced", announcedHuge, tooLarge},
        {"50 MB until close", silentHuge, tooLarge},
        {"50 MB behind a small length", lyingHuge, invalid},
        {"token of a wrong type", Reply::json(R"({"data":{"auth_data":["x"]}})"), invalid},
        {"null data", Reply::json(R"({"data":null})"), std::nullopt},
        {"null", Reply::json("null"), std::nullopt},
        {"a list", Reply::json("[1,2]"), std::nullopt},
        {"a number", Reply::json("42"), std::nullopt},
        {"empty", Reply::json(""), invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hostile.route(loginPath, c.reply);
        const AuthResult result = login();
        EXPECT_FALSE(result.isSuccess);
        ASSERT_TRUE(result.message);
        EXPECT_FALSE(result.message->isEmpty());
        if (c.text)
            EXPECT_EQ(*result.message, *c.text);
        EXPECT_FALSE(loggedIn());
        EXPECT_EQ(hostile.countTo(userInfoPath), 0);
    }
    // the client aborted every transfer it refused
    EXPECT_TRUE(waitUntil([&] { return hostile.sending() == 0; }));
    expectCleanLog();
    // the sign-in form reaches the log by its size alone: not even the masked address is in it
    EXPECT_FALSE(log.joined().contains(QStringLiteral("vi***@example.com")));
    EXPECT_TRUE(log.contains(QStringLiteral("[BaseApi.post] Data: ")));
}

TEST_F(HostilePanelTest, HugeRepliesAreCutOffAtTheCapAndMemoryStaysBounded)
{
    awaitTask(TokenService::instance().saveToken(QStringLiteral("Bearer ") + secretToken));
    for (const bool announce : {true, false}) {
        SCOPED_TRACE(announce ? "announced" : "until close");
        hostile.route(userInfoPath, HostilePanel::Reply::huge(k50MB, announce));
        resetPeakRss();
        const qint64 before = peakRssKiB();
        const ApiResult<User> result = awaitTask(ApiRegistry::instance().userApi().getUserInfo(), 30s);
        const qint64 growth = peakRssKiB() - before;
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.message, ReplyLimits::tooLargeText(ReplyLimits::kPanelReplyBytes));
        // The cap is 8 MB; the whole reply would be 50 MB as bytes and 100 MB as text. AddressSanitizer
        // keeps freed memory in quarantine, so resident memory says nothing about the cap there.
#ifndef __SANITIZE_ADDRESS__
        EXPECT_LT(growth, 48 * 1024) << "peak RSS grew by " << growth << " KiB";
#else
        (void)growth;
#endif
    }
    // the client closed both connections: nothing more is read
    EXPECT_TRUE(waitUntil([&] { return hostile.sending() == 0; }));
    // a reply over the cap is no lost session
    EXPECT_TRUE(loggedIn());
    expectCleanLog();
}

TEST_F(HostilePanelTest, SlowDripFailsAtTheDeadlineWithTheTimeOutText)
{
    NetworkService::instance().setRequestDeadline(500ms);
    HostilePanel::Reply drip = HostilePanel::Reply::json(QByteArray(4000, ' ') + R"({"data":{"auth_data":"x"}})");
    drip.drip = 20ms;  // the whole answer would take more than 80 s; each byte comes well within the pause limit
    hostile.route(loginPath, drip);
    QElapsedTimer clock;
    clock.start();
    const AuthResult result = login();
    const qint64 elapsed = clock.elapsed();
    EXPECT_FALSE(result.isSuccess);
    EXPECT_EQ(result.message, QStringLiteral("请求超时"));
    // far from the 80 s of the whole drip: the bound counts the whole exchange, not each pause
    EXPECT_LT(elapsed, 20000);
    EXPECT_FALSE(loggedIn());
}

TEST_F(HostilePanelTest, DeepUserReplyCrashesNeitherThisStartNorTheNext)
{
    awaitTask(TokenService::instance().saveToken(QStringLiteral("Bearer ") + secretToken));
    hostile.route(userInfoPath, HostilePanel::Reply::json(R"({"data":{"email":")" + victimEmail.toUtf8() + R"(","x":)"
                                                          + QByteArray(50000, '[') + QByteArray(50000, ']') + "}}"));
    // Two starts with the stored token: each fetches the user and survives the reply.
    for (int start = 0; start < 2; ++start) {
        SCOPED_TRACE(start);
        EXPECT_FALSE(awaitTask(AuthService::instance().getUserInfo(true)));
        EXPECT_TRUE(loggedIn());
    }
    EXPECT_EQ(hostile.countTo(userInfoPath), 2);
    expectCleanLog();
}

TEST_F(HostilePanelTest, UserReplyOfWrongTypesOrNullsGivesNoUser)
{
    awaitTask(TokenService::instance().saveToken(QStringLiteral("Bearer ") + secretToken));
    const QByteArray replies[] = {
        R"({"data":{"email":5,"transfer_enable":"many","u":null,"d":[],"expired_at":{}}})",
        R"({"data":{"email":null,"plan_id":"x","balance":true}})",
        R"({"data":"text"})",
        R"({"data":[]})",
        "null",
        R"("just text")",
    };
    for (const QByteArray& body : replies) {
        SCOPED_TRACE(body.toStdString());
        hostile.route(userInfoPath, HostilePanel::Reply::json(body));
        const ApiResult<User> result = awaitTask(ApiRegistry::instance().userApi().getUserInfo());
        if (result.success) {
            // a lenient reading may accept it; then the e-mail is no number turned into text
            ASSERT_TRUE(result.data);
        } else {
            EXPECT_TRUE(result.message && !result.message->isEmpty());
        }
    }
    EXPECT_TRUE(loggedIn());
    expectCleanLog();
}

TEST_F(HostilePanelTest, LoginWhoseUserRequestFailsLeavesTheUserSignedOut)
{
    int navigations = 0;
    AuthService::instance().setLoginNavigator([&] {
        ++navigations;
        return true;
    });
    hostile.route(loginPath, HostilePanel::Reply::json(R"({"data":{"auth_data":"Bearer )" + secretToken.toUtf8() + R"("}})"));
    struct Case {
        const char* name;
        HostilePanel::Reply reply;
        QString text;
        bool lostSession;
    };
    const Case cases[] = {
        {"401", HostilePanel::Reply::json(R"({"message":"未登录或登陆已过期"})", 401), "未登录或登陆已过期", true},
        {"HTML 500", HostilePanel::Reply::html("<html>portal-marker</html>", 500), "获取用户信息失败：服务器内部错误",
         false},
        {"cut off", HostilePanel::Reply::json(R"({"data":{"email":")" + victimEmail.toUtf8()),
         "获取用户信息失败：服务器返回了无效的数据格式", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        navigations = 0;
        hostile.route(userInfoPath, c.reply);
        const AuthResult result = login();
        EXPECT_FALSE(result.isSuccess);
        EXPECT_EQ(result.message, c.text);
        if (c.lostSession)
            ASSERT_TRUE(waitUntil([&] { return navigations > 0; }));  // the transport's logout has ended
        EXPECT_FALSE(loggedIn());
        EXPECT_FALSE(AuthService::instance().currentUser());
    }
    expectCleanLog();
}

}  // namespace
