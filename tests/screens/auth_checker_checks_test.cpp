// The start-up gate's two shell checks: the update dialog once per gate, after the next frame, and the
// clock check after the first frame; both only while the gate or the page it put in its place is shown.

#include "screens/account/auth_checker.h"
#include "screens/account/login_screen.h"
#include "panel/token_service.h"
#include "common/manual_clock.h"
#include "screens_test_support.h"

#include <QQuickWindow>

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

class GateChecksTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        AuthChecker::setStartupChecks({
            [this] { return findUpdate(this); },
            [this](QObject* context, UpdateCheckResult result) { return recordDialog(this, context, std::move(result)); },
            [this](QObject* context) { return recordClock(this, context); },
        });
    }
    void TearDown() override
    {
        AuthChecker::setStartupChecks({});
        ScreenTest::TearDown();
    }

    // The update check answers after `updateDelay` on the manual clock.
    static QCoro::Task<std::optional<UpdateCheckResult>> findUpdate(GateChecksTest* test)
    {
        ++test->updateChecks;
        co_await Clock::instance().sleep(test->updateDelay);
        if (!test->newer)
            co_return std::nullopt;
        UpdateCheckResult result;
        result.latestVersion = QStringLiteral("9.0.0");
        co_return result;
    }
    static QCoro::Task<bool> recordDialog(GateChecksTest* test, QObject* context, UpdateCheckResult result)
    {
        test->dialogs << result.latestVersion;
        test->dialogContexts << context;
        co_return true;
    }
    static QCoro::Task<> recordClock(GateChecksTest* test, QObject* context)
    {
        test->clockContexts << context;
        co_return;
    }

    ManualClock clock;
    std::chrono::milliseconds updateDelay = 500ms;
    bool newer = true;
    int updateChecks = 0;
    QStringList dialogs;
    QList<QObject*> dialogContexts;
    QList<QObject*> clockContexts;
};

TEST_F(GateChecksTest, AnUpdateFoundDuringTheWaitIsOfferedOnceOverTheGate)
{
    AuthChecker gate;
    gate.start();
    gate.start();
    EXPECT_EQ(updateChecks, 1);
    EXPECT_TRUE(clockContexts.isEmpty());  // not before the first frame
    spinFor(20ms);
    EXPECT_EQ(clockContexts, QList<QObject*>{gate.context()});

    clock.advance(500ms);
    ASSERT_TRUE(waitUntil([&] { return !dialogs.isEmpty(); }, 2s));
    EXPECT_EQ(dialogs, QStringList{QStringLiteral("9.0.0")});
    EXPECT_EQ(dialogContexts, QList<QObject*>{gate.context()});
    EXPECT_TRUE(gate.loading());  // the dialog comes over the loading page
    clock.advance(2s);
    spinFor(50ms);
    EXPECT_EQ(dialogs.size(), 1);
    EXPECT_EQ(clockContexts.size(), 1);
}

TEST_F(GateChecksTest, AnUpdateFoundAfterTheDecisionComesOverThePageThatReplacedTheGate)
{
    updateDelay = 3s;
    AuthChecker gate;
    gate.start();
    clock.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return !gate.loading(); }, 2s));
    EXPECT_EQ(pages(), QStringList{QStringLiteral("/login")});
    QPointer<QObject> place = gate.context();
    ASSERT_TRUE(place);

    clock.advance(1s);
    ASSERT_TRUE(waitUntil([&] { return !dialogs.isEmpty(); }, 2s));
    EXPECT_EQ(dialogContexts, QList<QObject*>{place.data()});

    // once another page takes the root route (a login), the place is gone
    NavigationService::instance().resetTo(QStringLiteral("/main"));
    ASSERT_TRUE(waitUntil([&] { return place.isNull(); }, 2s));
}

TEST_F(GateChecksTest, NothingIsOfferedOnceTheRootPageHasBeenReplaced)
{
    updateDelay = 3s;
    AuthChecker gate;
    gate.start();
    clock.advance(2s);
    ASSERT_TRUE(waitUntil([&] { return !gate.loading(); }, 2s));
    NavigationService::instance().resetTo(QStringLiteral("/main"));  // the user signed in meanwhile
    spinFor(20ms);
    clock.advance(1s);
    spinFor(100ms);
    EXPECT_TRUE(dialogs.isEmpty());
}

// A sign-in takes the login page away without a reset: the login page replaces itself with the main
// frame, or the registration page above it does. An update found after that shows nothing; moving
// among the sign-in pages alone keeps the place.
TEST_F(GateChecksTest, NothingIsOfferedAfterASignInReplacedTheLoginPage)
{
    updateDelay = 3s;
    enum Road { loginPage, registrationPage, forgotPasswordOnly };
    for (const Road road : {loginPage, registrationPage, forgotPasswordOnly}) {
        SCOPED_TRACE(int(road));
        dialogs.clear();
        dialogContexts.clear();
        NavigationService::instance().reset();
        awaitTask(TokenService::instance().clear());
        AuthChecker gate;
        gate.start();
        clock.advance(2s);
        ASSERT_TRUE(waitUntil([&] { return !gate.loading(); }, 2s));
        ASSERT_EQ(pages(), QStringList{QStringLiteral("/login")});
        QPointer<QObject> place = gate.context();
        ASSERT_TRUE(place);

        if (road == loginPage) {
            LoginScreen login;
            login.setEmail(FakeV2boardPanel::demoEmail());
            login.setPassword(FakeV2boardPanel::demoPassword());
            awaitTask(login._login());
            EXPECT_EQ(pages(), QStringList{QStringLiteral("/main")});
        } else if (road == registrationPage) {
            NavigationService::instance().pushNamed(QStringLiteral("/register"));
            NavigationService::instance().replaceTop(QStringLiteral("/main"));  // as a registration does
        } else {
            NavigationService::instance().pushNamed(QStringLiteral("/forgot-password"));
            NavigationService::instance().replaceTop(QStringLiteral("/login"));  // its footer
        }
        const bool placeStays = road == forgotPasswordOnly;
        EXPECT_EQ(gate.context() != nullptr, placeStays);
        clock.advance(1s);
        spinFor(100ms);
        EXPECT_EQ(dialogs.size(), placeStays ? 1 : 0);
        if (!placeStays)
            EXPECT_TRUE(waitUntil([&] { return place.isNull(); }, 2s));
    }
}

TEST_F(GateChecksTest, AGateClosedDuringTheWaitOffersNothing)
{
    auto gate = std::make_unique<AuthChecker>();
    gate->start();
    gate.reset();  // before its first frame and before the update check answered
    spinFor(20ms);
    clock.advance(3s);
    spinFor(100ms);
    EXPECT_TRUE(dialogs.isEmpty());
    EXPECT_TRUE(clockContexts.isEmpty());
    EXPECT_TRUE(pages().isEmpty());
}

TEST_F(GateChecksTest, NoNewerVersionShowsNothing)
{
    newer = false;
    AuthChecker gate;
    gate.start();
    clock.advance(1s);
    spinFor(50ms);
    EXPECT_EQ(updateChecks, 1);
    EXPECT_TRUE(dialogs.isEmpty());
}

TEST_F(GateChecksTest, WithAWindowTheChecksWaitForItsFrames)
{
    QQuickWindow window;
    window.resize(100, 100);
    AuthChecker gate;
    gate.start(&window);
    spinFor(50ms);
    EXPECT_TRUE(clockContexts.isEmpty());  // the window has drawn nothing yet
    window.show();
    ASSERT_TRUE(waitUntil([&] { return !clockContexts.isEmpty(); }, 5s));
    clock.advance(500ms);
    ASSERT_TRUE(waitUntil([&] { return !dialogs.isEmpty(); }, 5s));
}

}  // namespace
