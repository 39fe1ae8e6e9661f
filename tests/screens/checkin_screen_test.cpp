// The check-in page and the lucky wheel: validation of the stake, the outcomes of both check-ins
// against the fake panel, the wheel's labels and its landing angle.

#include "screens_test_support.h"

#include "config/secure_storage.h"
#include "screens/home/checkin_screen.h"
#include "screens/home/lucky_wheel_dialog.h"
#include "state/user_provider.h"

#include <QRandomGenerator>
#include <QSignalSpy>

#include <cmath>
#include <memory>
#include <numbers>

namespace app::test {
namespace checkin_screen_test {

// The LL suffix makes the products 64-bit: 3 * GB is 3221225472, more than a 32-bit int can hold.
constexpr qint64 MB = 1024LL * 1024;
constexpr qint64 GB = 1024 * MB;
const QString kCheckinPath = QStringLiteral("/api/v1/user/checkin");

// A fixed sequence of "random" numbers, repeated from the start when used up.
CheckinScreen::RandomSource sequence(QList<double> values)
{
    // The position sits behind a shared_ptr because the lambda's own captures are const, and so
    // that copies of the lambda advance one common counter. Each call of sequence() starts again
    // at 0. The list must not be empty, since its size is the divisor.
    auto at = std::make_shared<int>(0);
    return [values, at] { return values.at((*at)++ % values.size()); };
}

TEST(WheelLabels, SignedAmountsInGbAboveOneAndMbBelow)
{
    // The unit follows the magnitude and not the sign: 1 is still written in GB, while 0.999
    // becomes 0.999 * 1024 = 1022.976, rounded to 1022.98MB. Zero takes the plus sign.
    const std::pair<double, const char*> cases[] = {
        {1.5, "+1.50GB"}, {-0.25, "-256.00MB"}, {0, "+0.00MB"}, {1, "+1.00GB"}, {-10, "-10.00GB"}, {0.999, "+1022.98MB"},
    };
    for (const auto& [gb, text] : cases)
        EXPECT_EQ(CheckinScreen::wheelLabel(gb), QString::fromUtf8(text)) << gb;
}

TEST(WheelLabels, FiveDecoysAroundTheStakeAndTheRealResultAtItsIndex)
{
    // Each decoy draws d then u; the sixth pair's first number picks the real index.
    //   d = 0.1 (< 0.2: within the smaller of the stake and 1 GB), u = 1.0 -> +min(x, 1)
    //   d = 0.5, u = 0.0 -> -x;  d = 0.5, u = 0.75 -> +x/2;  d = 0.3, u = 0.5 -> 0;  d = 0.9, u = 0.25 -> -x/2
    const QList<double> draws = {0.1, 1.0, 0.5, 0.0, 0.5, 0.75, 0.3, 0.5, 0.9, 0.25, 0.5};
    // Eleven draws are used: five pairs for the decoys, then 0.5, which over six places gives
    // index 3. The real label is inserted there, so the decoys from the fourth and fifth pairs end
    // up at 4 and 5.
    int index = -1;
    const QStringList tenGb = CheckinScreen::buildWheelLabels(3 * GB, 10, QStringLiteral("GB"), sequence(draws), index);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(tenGb, QStringList({"+1.00GB", "-10.00GB", "+5.00GB", "+3.00GB", "+0.00MB", "-5.00GB"}));

    // The same draws with a stake of 512 MB, which is 0.5 GB: the first decoy is now limited by
    // the stake and not by 1 GB, giving +512.00MB. Passing sequence(draws) anew restarts the
    // numbers from the first.
    const QStringList halfGb = CheckinScreen::buildWheelLabels(-300 * MB, 512, QStringLiteral("MB"), sequence(draws), index);
    EXPECT_EQ(halfGb, QStringList({"+512.00MB", "-512.00MB", "+256.00MB", "-300.00MB", "+0.00MB", "-256.00MB"}));

    // With the process's generator: six labels, the real one at its index, decoys within the stake.
    for (int round = 0; round < 200; ++round) {
        // generateDouble() returns values from 0 up to but not including 1, so the last place is
        // the highest that can be picked.
        const CheckinScreen::RandomSource real = [] { return QRandomGenerator::global()->generateDouble(); };
        const QStringList labels = CheckinScreen::buildWheelLabels(0, 512, QStringLiteral("MB"), real, index);
        ASSERT_EQ(labels.size(), 6);
        // The bounds are asserted because labels.at(index) below must not be called with an index
        // outside the list.
        ASSERT_GE(index, 0);
        ASSERT_LE(index, 5);
        EXPECT_EQ(labels.at(index), QStringLiteral("+0.00MB"));
        for (const QString& label : labels) {
            // The unit has to be known first, as the number is compared as megabytes on the next
            // line.
            ASSERT_TRUE(label.endsWith(QLatin1String("MB"))) << label.toStdString();
            // Dropping the sign and the two letters of the unit leaves the number: "+512.00MB" has
            // nine characters, and mid(1, 6) is "512.00".
            EXPECT_LE(label.mid(1, label.size() - 3).toDouble(), 512.0) << label.toStdString();
        }
    }
}

TEST(LuckyWheel, EveryRealSegmentLandsUnderThePointerAfterThreeToFiveTurns)
{
    // A second segment count shows that the angle is derived from the count and not fixed to 60
    // degrees.
    for (int count : {6, 4}) {
        const double segment = 2 * std::numbers::pi / count;
        for (int index = 0; index < count; ++index) {
            for (int k = 0; k < 3; ++k) {
                // With six segments, index 2 and k = 0, the middle lies at 150 degrees and the end
                // angle is 3 * 360 - 150 = 930. Their sum is 1080, exactly three turns.
                const double end = LuckyWheelDialog::endAngle(index, count, k);
                // The middle of the segment, turned clockwise by the end angle, is at 12 o'clock.
                const double middle = std::fmod(index * segment + segment / 2 + end, 2 * std::numbers::pi);
                EXPECT_NEAR(middle, 0, 1e-9) << index << " " << k;
                // The end angle stops short of its last full turn by the middle of the segment, so
                // 3 + k turns give a floor of 2 + k: 930 / 360 is 2.58, which floors to 2.
                EXPECT_EQ(static_cast<int>(std::floor(end / (2 * std::numbers::pi))), 2 + k) << index << " " << k;
            }
        }
    }

    // The extra turns come from the injected source: 0.99 -> two more, 0.0 -> none.
    LuckyWheelDialog wheel;
    wheel.setLabels({"+1.00GB", "-1.00GB", "+2.00GB", "-2.00GB", "+3.00GB", "-3.00GB"});
    wheel.setRealIndex(2);
    wheel.setRandomSource([] { return 0.99; });
    // Three turns plus two extra, less the middle of segment 2 (two segments of 60 degrees and
    // half of the third): 1800 - 150 = 1650.
    EXPECT_NEAR(wheel.endAngleDegrees(), 360 * 5 - (2 * 60 + 30), 1e-9);
    wheel.setRandomSource([] { return 0.0; });
    EXPECT_NEAR(wheel.endAngleDegrees(), 360 * 3 - (2 * 60 + 30), 1e-9);
}

TEST(LuckyWheel, StatusResultAndLabelColours)
{
    // Each bound is tested on both sides. The lower end of a phase belongs to it, so 0.3 already
    // shows the second text while 0.299 still shows the first.
    const std::pair<double, const char*> status[] = {
        {0, "转盘启动中..."},     {0.299, "转盘启动中..."},    {0.3, "🔥 转盘飞速旋转！"}, {0.69, "🔥 转盘飞速旋转！"},
        {0.7, "⏳ 即将揭晓..."}, {0.949, "⏳ 即将揭晓..."}, {0.95, "🎉 恭喜你！"},     {1, "🎉 恭喜你！"},
    };
    for (const auto& [p, text] : status)
        EXPECT_EQ(LuckyWheelDialog::statusText(p), QString::fromUtf8(text)) << p;
    // 1.2 s, 2.8 s and 3.8 s into the 4 s spin.
    EXPECT_EQ(LuckyWheelDialog::statusText(1200 / 4000.0), QStringLiteral("🔥 转盘飞速旋转！"));
    // The double divisor keeps the fraction, where integer division would give 0. The quotient
    // rounds to the same double as the literal 0.7, so it falls on the bound itself.
    EXPECT_EQ(LuckyWheelDialog::statusText(2800 / 4000.0), QStringLiteral("⏳ 即将揭晓..."));
    EXPECT_EQ(LuckyWheelDialog::statusText(3800 / 4000.0), QStringLiteral("🎉 恭喜你！"));

    // The argument is in bytes, and the result has a space before the unit, unlike the labels on
    // the wheel.
    EXPECT_EQ(LuckyWheelDialog::resultText(-300 * MB), QStringLiteral("-300.00 MB"));
    EXPECT_EQ(LuckyWheelDialog::resultText(GB), QStringLiteral("+1.00 GB"));
    EXPECT_EQ(LuckyWheelDialog::resultText(0), QStringLiteral("+0.00 MB"));
    // A zero result is coloured as a gain. QColor built from a plain RGB number is opaque, so the
    // comparison covers full alpha as well.
    EXPECT_EQ(LuckyWheelDialog::labelColor(QStringLiteral("+0.00MB")), QColor(0x10B981));
    EXPECT_EQ(LuckyWheelDialog::labelColor(QStringLiteral("-1.00GB")), QColor(0xEF4444));

    LuckyWheelDialog wheel;
    QSignalSpy completed(&wheel, &LuckyWheelDialog::completed);
    // The second call must have no effect: completed may be emitted once only, or a listener would
    // handle the same result twice.
    wheel.finish();
    wheel.finish();
    EXPECT_TRUE(wheel.done());
    EXPECT_EQ(completed.size(), 1);
}

// Every test starts with the demo account signed in, its user data loaded and no check-in for
// today, and leaves neither a session nor a stored date behind.
class CheckinScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        usePanel(PanelType::quorrel);
        // UserProvider is one instance for the whole process, so a check-in left by an earlier
        // test would count for this one. The stored date and the session are both dropped before
        // the new sign-in.
        awaitTask(secureDelete(QStringLiteral("last_checkin_date")));
        awaitTask(UserProvider::instance().logout());
        signInDemo();
        awaitTask(UserProvider::instance().fetchUserInfo());
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on a wrong
        // starting state.
        ASSERT_TRUE(UserProvider::instance().hasUser());
        ASSERT_FALSE(UserProvider::instance().hasCheckedInToday());
    }

    void TearDown() override
    {
        // The own cleanup runs before the base class takes down its part, the reverse of the order
        // in SetUp.
        awaitTask(UserProvider::instance().logout());
        awaitTask(secureDelete(QStringLiteral("last_checkin_date")));
        ScreenTest::TearDown();
    }
};

TEST_F(CheckinScreenTest, BadStakesAreRefusedBeforeAnyRequest)
{
    CheckinScreen screen;
    // Blank input has its own message. Infinity is greater than zero and 1e400 exceeds the range
    // of a double, so a sign check alone would not be enough; the stake has to be finite too.
    const std::pair<const char*, const char*> cases[] = {
        {"", "请输入流量数值"},          {"   ", "请输入流量数值"},       {"0", "请输入有效的正数"},
        {"-1", "请输入有效的正数"},      {"abc", "请输入有效的正数"},    {"NaN", "请输入有效的正数"},
        {"Infinity", "请输入有效的正数"}, {"inf", "请输入有效的正数"},    {"1e400", "请输入有效的正数"},
    };
    // One page serves all cases, which also shows that a refusal does not block the next attempt.
    for (const auto& [amount, text] : cases) {
        screen.setAmount(QString::fromUtf8(amount));
        awaitTask(screen.luckyCheckin());
        EXPECT_EQ(screen.outcomeText(), QString::fromUtf8(text)) << amount;
        EXPECT_FALSE(screen.outcomeSuccess());
        EXPECT_EQ(screen.amount(), QString::fromUtf8(amount));  // the amount stays in the field
    }
    EXPECT_EQ(panel.countTo(kCheckinPath), 0);
    EXPECT_FALSE(UserProvider::instance().hasCheckedInToday());
}

TEST_F(CheckinScreenTest, DailyCheckinShowsTheGrantAndThenTheCheckedInState)
{
    CheckinScreen screen;
    EXPECT_TRUE(screen.controlsEnabled());
    EXPECT_EQ(screen.dailyButtonText(), QStringLiteral("立即签到"));
    EXPECT_EQ(screen.luckyButtonText(), QStringLiteral("开始运气签到"));
    EXPECT_TRUE(screen.showRuleNote());
    EXPECT_FALSE(screen.showCheckedInNote());
    EXPECT_EQ(screen.dailySubtitle(), QStringLiteral("随机获得 10MB ~ 1GB 流量"));

    QList<bool> running;
    // awaitTask returns only when the check-in is over, so the running state has to be sampled
    // from the changed signal while the call is in progress.
    QObject::connect(&screen, &CheckinScreen::changed, [&] { running << screen.isDailyRunning(); });
    awaitTask(screen.dailyCheckin());
    EXPECT_TRUE(running.contains(true));
    EXPECT_FALSE(screen.isDailyRunning());
    EXPECT_EQ(screen.outcomeText(), QStringLiteral("签到成功，获得 +500 MB 流量"));
    EXPECT_TRUE(screen.outcomeSuccess());
    EXPECT_TRUE(screen.hasCheckedInToday());
    EXPECT_FALSE(screen.controlsEnabled());
    EXPECT_EQ(screen.dailyButtonText(), QStringLiteral("今日已签到"));
    EXPECT_EQ(screen.luckyButtonText(), QStringLiteral("今日已签到"));
    EXPECT_FALSE(screen.showRuleNote());
    EXPECT_FALSE(screen.showCheckedInNote());  // the outcome card is shown instead

    // The buttons are disabled; a second page opened the same day shows the note.
    screen.startDailyCheckin();
    // The new page has no outcome of its own. It learns of the check-in through the shared
    // UserProvider.
    CheckinScreen again;
    EXPECT_TRUE(again.showCheckedInNote());
    // Calling the coroutine directly goes past the disabled button, and the page still refuses by
    // itself. The count of 1 below belongs to the first check-in alone.
    awaitTask(again.dailyCheckin());
    EXPECT_EQ(again.outcomeText(), QStringLiteral("今日已签到，明天再来吧"));
    EXPECT_FALSE(again.outcomeSuccess());
    EXPECT_EQ(panel.countTo(kCheckinPath), 1);
}

TEST_F(CheckinScreenTest, RefusalsAndTransportFailuresShowTheirTexts)
{
    // An empty shown text means that some message must appear, without fixing its wording.
    struct Case {
        bool lucky;
        FakeResponse reply;
        QString shown;
    };
    const Case cases[] = {
        {false, FakeResponse::json({{"data", false}, {"message", "今天已经签到过了"}}), QStringLiteral("今天已经签到过了")},
        {true, FakeResponse::json({{"data", false}, {"message", "余额不足"}}), QStringLiteral("余额不足")},
        {false, FakeResponse::withStatus(502), QString()},
    };
    for (const Case& c : cases) {
        // Signing out and in again for each case keeps what the previous reply did to the user
        // state from deciding this one.
        awaitTask(secureDelete(QStringLiteral("last_checkin_date")));
        awaitTask(UserProvider::instance().logout());
        signInDemo();
        awaitTask(UserProvider::instance().fetchUserInfo());
        panel.route("POST", kCheckinPath, c.reply);
        CheckinScreen screen;
        // A valid stake lets the lucky case get past the local checks and reach the panel.
        screen.setAmount(QStringLiteral("1"));
        awaitTask(c.lucky ? screen.luckyCheckin() : screen.dailyCheckin());
        EXPECT_FALSE(screen.isDailyRunning());
        EXPECT_FALSE(screen.isLuckyRunning());
        EXPECT_FALSE(screen.wheelShown());
        EXPECT_FALSE(screen.outcomeSuccess());
        if (!c.shown.isEmpty())
            EXPECT_EQ(screen.outcomeText(), c.shown);
        else
            EXPECT_FALSE(screen.outcomeText().isEmpty());
    }
}

TEST_F(CheckinScreenTest, LuckyCheckinShowsTheWheelWithTheRealResultAndBackHidesIt)
{
    // A known stack lets the end of the test prove that back() did not leave the page.
    NavigationService::instance().resetTo(QStringLiteral("/main"));
    CheckinScreen screen;
    // Ten draws of 0.5 make five pairs that lie midway between -x and +x, so every decoy is zero.
    // The last draw, 0.99, picks the last of the six places, index 5.
    screen.setRandomSource(sequence({0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.99}));
    screen.selectUnit(QStringLiteral("MB"));
    EXPECT_EQ(screen.unit(), QStringLiteral("MB"));
    EXPECT_EQ(screen.previousUnit(), QStringLiteral("GB"));
    screen.selectUnit(QStringLiteral("MB"));  // the selected unit again: nothing moves
    EXPECT_EQ(screen.previousUnit(), QStringLiteral("GB"));
    screen.setAmount(QStringLiteral("  300 "));
    awaitTask(screen.luckyCheckin());

    ASSERT_EQ(panel.countTo(kCheckinPath), 1);
    // The request carries type 2 for the lucky check-in.
    EXPECT_EQ(panel.requestsTo(kCheckinPath).last().json()["type"], 2);
    ASSERT_TRUE(screen.wheelShown()) << screen.outcomeText().toStdString();
    EXPECT_FALSE(screen.isLuckyRunning());
    // The result stays hidden until the wheel has stopped.
    EXPECT_FALSE(screen.hasOutcome());
    // The test leaves the sign of the panel's result open, so it checks the magnitude and derives
    // the expected label from the sign.
    EXPECT_EQ(std::abs(screen.wheelTraffic()), 300 * MB);
    EXPECT_EQ(screen.realIndex(), 5);
    ASSERT_EQ(screen.wheelLabels().size(), 6);
    const QString real = screen.wheelTraffic() > 0 ? QStringLiteral("+300.00MB") : QStringLiteral("-300.00MB");
    EXPECT_EQ(screen.wheelLabels().at(5), real);
    EXPECT_EQ(screen.wheelLabels().mid(0, 5), QStringList(5, QStringLiteral("+0.00MB")));
    EXPECT_FALSE(screen.showCheckedInNote());

    // This step turns the stored traffic into the outcome text. A loss is shown as no success,
    // although the check-in itself went through.
    screen.wheelFinished();
    EXPECT_EQ(screen.outcomeText(), QStringLiteral("🎉 获得 ") + real + QStringLiteral(" 流量"));
    EXPECT_EQ(screen.outcomeSuccess(), screen.wheelTraffic() >= 0);

    screen.back();  // hides the wheel, the page stays
    EXPECT_FALSE(screen.wheelShown());
    EXPECT_FALSE(screen.hasOutcome());
    EXPECT_TRUE(screen.showCheckedInNote());
    EXPECT_EQ(pages(), QStringList{"/main"});
}

TEST_F(CheckinScreenTest, APageClosedDuringTheCallDropsTheResult)
{
    FakeResponse slow = FakeResponse::json({{"data", true}, {"traffic", 10 * MB}, {"message", "签到成功"}});
    // The delay keeps the request in flight while the page is destroyed.
    slow.delayMs = 200;
    panel.route("POST", kCheckinPath, slow);
    auto screen = std::make_unique<CheckinScreen>();
    // A QCoro task runs at once up to its first suspension, so the call has started before reset()
    // deletes the page. The task is held outside the page and can still be awaited; after
    // resuming, the coroutine must not touch the page's members.
    QCoro::Task<> call = screen->dailyCheckin();
    screen.reset();
    awaitTask(std::move(call));
    // The page is gone, but the check-in still has to be recorded in the shared user state.
    EXPECT_TRUE(UserProvider::instance().hasCheckedInToday());
}

}  // namespace checkin_screen_test
}  // namespace app::test
