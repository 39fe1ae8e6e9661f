// The plan check before a connect and every hour: a signed-in user whose plan has ended is refused,
// and the hourly check then ends the connection; no sign-in or a panel that cannot answer allows.

#include "common/log_capture.h"
#include "common/test_support.h"
#include "config/app_config.h"
#include "config/app_config_service.h"
#include "fakes/fake_v2board_panel.h"
#include "panel/network_service.h"
#include "panel/token_service.h"
#include "proxy/plan_check.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace app::test {
namespace {

// Both tests run the real NetworkService and TokenService singletons against a fake panel whose
// URL goes into the configuration. A test picks the outcome through signIn and reads it from the
// captured log and a count of callback runs.
class PlanCheckTest : public AppTest {
protected:
    void SetUp() override
    {
        ASSERT_NE(panel.start(), 0);
        AppConfig config = AppConfig::builtinDefault();
        config.apiSettings.urls = {panel.apiUrl()};
        AppConfigService::instance().useConfig(config);
        NetworkService::instance().setTimeouts(std::chrono::milliseconds(2000), std::chrono::milliseconds(2000));
        NetworkService::instance().init();
    }

    // The token lives in a process-wide singleton, so without this a later test in the same
    // process could start signed in.
    void TearDown() override { awaitTask(TokenService::instance().clear()); }

    // expiredAt is in seconds since the epoch. It goes into the panel's demo account, while the
    // saved token ties the check to that account.
    void signIn(qint64 expiredAt)
    {
        panel.account(FakeV2boardPanel::demoEmail())["expired_at"] = expiredAt;
        awaitTask(TokenService::instance().saveToken(panel.issueToken(FakeV2boardPanel::demoEmail())));
    }

    FakeV2boardPanel panel;
    LogCapture logs;
};

TEST_F(PlanCheckTest, TheHourlyCheckEndsTheConnectionOnlyWhenThePlanIsRefused)
{
    struct Case {
        const char* name;
        std::optional<qint64> expiredAt;  // none: not signed in
        bool refused;
        QString line;
    };
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const std::vector<Case> cases = {
        {"ended plan", now - 3600, true, QStringLiteral("[ProxyService] 订阅检查不通过: 您的套餐已过期，请续费")},
        {"running plan", now + 86400, false, QStringLiteral("[ProxyService] 订阅检查通过")},
        {"no sign-in", std::nullopt, false, QStringLiteral("[ProxyService] 用户未登录，跳过订阅检查")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the token of the case before. Otherwise the "no sign-in" case would still hold the
        // one from "running plan".
        awaitTask(TokenService::instance().clear());
        if (c.expiredAt)
            signIn(*c.expiredAt);
        logs.clear();
        // Declared before check, so the counter outlives the callback that refers to it.
        int ended = 0;
        PlanCheck check([&ended]() -> QCoro::Task<> {
            ++ended;
            co_return;
        });
        awaitTask(check.run());
        EXPECT_EQ(ended, c.refused ? 1 : 0);
        EXPECT_TRUE(logs.contains(c.line)) << logs.joined().toStdString();
    }
}

TEST_F(PlanCheckTest, APanelThatCannotAnswerAllowsAndTheTimerStops)
{
    // This plan ended an hour ago and would be refused by a panel that answers, so the allowed
    // result below comes from the failed request.
    signIn(QDateTime::currentSecsSinceEpoch() - 3600);
    AppConfig config = AppConfig::builtinDefault();
    config.apiSettings.urls = {QStringLiteral("http://127.0.0.1:%1/api/v1").arg(freePortPair())};  // nothing listens
    AppConfigService::instance().useConfig(config);
    EXPECT_TRUE(awaitTask(PlanCheck::check()).allowed);

    int ended = 0;
    PlanCheck check([&ended]() -> QCoro::Task<> {
        ++ended;
        co_return;
    });
    // The static check above may have logged the same lines, which would satisfy the wait before
    // the timer's first check had finished.
    logs.clear();
    // With an hour between checks, the ten-second wait can only see the immediate one.
    check.start(std::chrono::hours(1));
    EXPECT_TRUE(check.isActive());
    // The first check runs at once and on its own; it ends before the test does.
    EXPECT_TRUE(waitUntil(
        [this] {
            return logs.contains(QStringLiteral("[ProxyService] 无法获取用户信息，允许连接"))
                   || logs.contains(QStringLiteral("[ProxyService] 检查用户订阅失败"));
        },
        std::chrono::seconds(10)))
        << logs.joined().toStdString();
    check.stop();
    EXPECT_FALSE(check.isActive());
    EXPECT_TRUE(logs.contains(QStringLiteral("[ProxyService] 订阅状态定时检查已停止")));
    EXPECT_EQ(ended, 0);
}

}  // namespace
}  // namespace app::test
