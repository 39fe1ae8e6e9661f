// The start-up gate: the fixed wait, then "/main" or "/login" from the stored credentials alone.

#include "screens/account/auth_checker.h"
#include "common/manual_clock.h"
#include "config/secure_storage.h"
#include "panel/token_service.h"
#include "screens_test_support.h"

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

struct GateCase {
    const char* name;
    PanelType panel;
    std::optional<QString> token;
    std::optional<QString> cookie;
    QString route;
};

// The case's name, in place of its bytes, in the listed test names.
void PrintTo(const GateCase& c, std::ostream* out)
{
    *out << c.name;
}

class AuthCheckerTest : public ScreenTest, public ::testing::WithParamInterface<GateCase> {};

TEST_P(AuthCheckerTest, DecidesFromTheStoredCredentialAfterTheWait)
{
    const GateCase& c = GetParam();
    usePanel(c.panel);
    awaitTask(TokenService::instance().clear());  // nothing stored by an earlier case
    if (c.token)
        awaitTask(TokenService::instance().saveToken(*c.token));
    if (c.cookie)
        awaitTask(TokenService::instance().saveSspanelCookie(*c.cookie));
    const int requestsBefore = static_cast<int>(panel.requests().size());

    ManualClock clock;
    AuthChecker gate;
    gate.start();
    spinFor(20ms);
    EXPECT_TRUE(gate.loading());
    clock.advance(1999ms);
    spinFor(20ms);
    EXPECT_TRUE(gate.loading());
    EXPECT_TRUE(pages().isEmpty());

    clock.advance(1ms);
    ASSERT_TRUE(waitUntil([&] { return !gate.loading(); }, 2s));
    EXPECT_EQ(pages(), QStringList{c.route});
    EXPECT_EQ(gate.result(), c.route == QStringLiteral("/main"));
    // the decision asks the panel nothing
    EXPECT_EQ(panel.requests().size(), requestsBefore);
    EXPECT_TRUE(log.contains(QStringLiteral("[AuthChecker] 认证状态: isLoggedIn=")
                             + (c.route == QStringLiteral("/main") ? "true" : "false")));
}

const GateCase gateCases[] = {
    {"TokenOnV2board", PanelType::v2board, QString("Bearer abc"), std::nullopt, "/main"},
    // a token the panel no longer accepts still opens the main frame: only storage counts
    {"RevokedTokenOnXboard", PanelType::xboard, QString("Bearer revoked"), std::nullopt, "/main"},
    {"NothingStored", PanelType::v2board, std::nullopt, std::nullopt, "/login"},
    {"EmptyToken", PanelType::v2board, QString(""), std::nullopt, "/login"},
    {"CookieWithoutTokenOnV2board", PanelType::v2board, std::nullopt, QString("uid=1; key=k"), "/login"},
    {"CookieOnSspanel", PanelType::sspanelMetron, std::nullopt, QString("uid=1; key=k"), "/main"},
    {"TokenWithoutCookieOnSspanel", PanelType::sspanelMetron, QString("Bearer abc"), std::nullopt, "/login"},
};

INSTANTIATE_TEST_SUITE_P(Gate, AuthCheckerTest, ::testing::ValuesIn(gateCases),
                         [](const ::testing::TestParamInfo<GateCase>& info) { return std::string(info.param.name); });

TEST_F(ScreenTest, GateClosedDuringTheWaitNavigatesNowhere)
{
    awaitTask(TokenService::instance().saveToken(QStringLiteral("Bearer abc")));
    ManualClock clock;
    auto gate = std::make_unique<AuthChecker>();
    gate->start();
    gate->start();  // a second start does not start a second check
    spinFor(20ms);
    EXPECT_EQ(log.count(QStringLiteral("[AuthChecker] 开始检查认证状态...")), 1);
    gate.reset();
    clock.advance(2s);
    spinFor(100ms);
    EXPECT_TRUE(pages().isEmpty());
}

TEST(AuthCheckerDevice, TheDeviceIsADesktop)
{
    EXPECT_EQ(AuthChecker::deviceType(), DeviceType::desktop);
}

}  // namespace
