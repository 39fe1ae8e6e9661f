// The clock check: the Date headers of the reference sites (loopback fakes here), the offset, and the
// one warning per process.

#include "common/log_capture.h"
#include "common/manual_clock.h"
#include "common/test_support.h"
#include "fakes/fake_http_server.h"
#include "shell/time_check_service.h"
#include "ui/dialog_service.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

// The C locale keeps day and month names in English on any machine, and the quotes around GMT stop
// its letters from being read as format fields. The time is turned into UTC first because the text
// claims GMT.
QByteArray httpDate(const QDateTime& time)
{
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'")).toLatin1();
}

// A reference site whose Date header is the local (manual) time minus the given offset.
FakeResponse dated(const ManualClock& clock, qint64 offsetSeconds)
{
    FakeResponse response;
    // A positive offset means the local clock is ahead: with 120 the header lies two minutes
    // before clock.now(), so the service should work out +120.
    response.headers = {{"Date", httpDate(clock.now().addSecs(-offsetSeconds))}};
    return response;
}

// Runs the real service singleton against three loopback sites, a manual clock and the real dialog
// service, so a test can observe requests, log lines and open dialogs together.
class TimeCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The dialog service is shared by the process, so a dialog left open earlier would be
        // counted by clockDialogs().
        DialogService::instance().reset();
        for (FakeHttpServer& site : sites)
            site.start();
        // The list order matters: the tests expect site 0 to be asked first and the later ones
        // only when it gives no usable time.
        TimeCheckService::instance().setSites({sites[0].baseUrl(), sites[1].baseUrl(), sites[2].baseUrl()});
        // Each hanging site costs a test this long, so it is kept short.
        TimeCheckService::instance().setRequestTimeout(300ms);
    }
    void TearDown() override { DialogService::instance().reset(); }

    void answer(int site, const FakeResponse& response) { sites[site].route("HEAD", "/", response); }
    int requests() const
    {
        // Summing over all sites lets a test show that nobody was asked, whichever site a stray
        // request might have gone to.
        return static_cast<int>(sites[0].requests().size() + sites[1].requests().size() + sites[2].requests().size());
    }
    static QStringList clockDialogs()
    {
        // Only dialogs whose content is the clock warning count, so another dialog cannot be
        // mistaken for it.
        QStringList messages;
        for (int id : DialogService::instance().openIds()) {
            const DialogRequest request = DialogService::instance().request(id);
            if (request.content == QUrl(TimeCheckService::dialogUrl))
                messages << request.properties.value(QStringLiteral("message")).toString();
        }
        return messages;
    }

    ManualClock clock;
    FakeHttpServer sites[3];
    QObject page;
    LogCapture log;
};

TEST(TimeCheckArithmetic, OffsetUsesTheMidpointAndTruncatesTowardZero)
{
    struct Case {
        qint64 sent, received, server, offset;
    };
    // The offset is the midpoint of sending and receiving minus the server time, in whole seconds.
    // In the fifth row the midpoint of 0 and 2000 is 1000, and 1000 + 89000 gives 90 s.
    const Case cases[] = {
        {0, 0, 0, 0},
        {100000, 100999, 10000, 90},   // half of 999 ms counts as 499 ms: 90.499 s
        {100000, 100000, 100900, 0},   // -0.9 s is 0, not -1
        {100000, 100000, 101999, -1},  // -1.999 s is -1
        {0, 2000, -89000, 90},
        {0, 0, 90000, -90},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeCheckService::offsetSeconds(c.sent, c.received, c.server), c.offset) << c.sent << " " << c.received << " " << c.server;
}

TEST(TimeCheckArithmetic, MessageGivesTheDirectionAndRoundsTheMinutesUp)
{
    // The sign picks the word for fast or slow and the size gives the minutes, rounded up: 90 s is
    // 1.5 minutes and reads 2, exactly 120 s stays 2, and 121 s already reads 3.
    const std::pair<qint64, const char*> cases[] = {
        {90, "检测到您的电脑时间比标准时间快了约 2 分钟。"},
        {-90, "检测到您的电脑时间比标准时间慢了约 2 分钟。"},
        {120, "检测到您的电脑时间比标准时间快了约 2 分钟。"},
        {121, "检测到您的电脑时间比标准时间快了约 3 分钟。"},
        {-3600, "检测到您的电脑时间比标准时间慢了约 60 分钟。"},
    };
    for (const auto& [offset, text] : cases)
        EXPECT_EQ(TimeCheckService::skewMessage(offset), QString::fromUtf8(text)) << offset;
}

TEST(TimeCheckArithmetic, ParsesTheThreeHttpDateForms)
{
    const QDateTime expected(QDate(1994, 11, 6), QTime(8, 49, 37), Qt::UTC);
    // The fourth text shows that surrounding spaces and lower-case names are accepted too.
    for (const char* text : {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT", "Sun Nov  6 08:49:37 1994",
                             "  sun, 06 nov 1994 08:49:37 GMT "}) {
        const std::optional<QDateTime> parsed = TimeCheckService::parseHttpDate(QString::fromLatin1(text));
        // Must be an ASSERT: the next line dereferences the optional, which is undefined when it
        // is empty.
        ASSERT_TRUE(parsed) << text;
        EXPECT_EQ(*parsed, expected) << text;
    }
    // Two-digit years need a century: 94 above means 1994, while 26 here means 2026.
    EXPECT_EQ(TimeCheckService::parseHttpDate(QStringLiteral("Thursday, 17-Dec-26 08:00:00 GMT")),
              QDateTime(QDate(2026, 12, 17), QTime(8, 0), Qt::UTC));
    // Impossible values such as 31 February or hour 25 must be refused, not rolled over into a
    // neighbouring date.
    for (const char* text : {"", "yesterday", "Sun, 31 Feb 2026 08:49:37 GMT", "Sun, 06 Nov 1994 25:49:37 GMT",
                             "Sun, 06 Foo 1994 08:49:37 GMT", "Sun, 06 Nov 1994 08:49 GMT", "1994-11-06T08:49:37Z"})
        EXPECT_FALSE(TimeCheckService::parseHttpDate(QString::fromLatin1(text))) << text;
}

TEST_F(TimeCheckTest, ClockAheadWarnsOnceAndLaterChecksAskNobody)
{
    answer(0, dated(clock, 120));
    // Site 1 would report no offset, so asking it instead of site 0 would lose the warning.
    answer(1, dated(clock, 0));
    awaitTask(TimeCheckService::instance().checkAndWarn(&page));

    EXPECT_TRUE(TimeCheckService::instance().warned());
    EXPECT_EQ(clockDialogs(), QStringList{QStringLiteral("检测到您的电脑时间比标准时间快了约 2 分钟。")});
    EXPECT_FALSE(DialogService::instance().request(DialogService::instance().topId()).dismissible);
    EXPECT_TRUE(log.contains(QStringLiteral("[TimeCheckService] 服务器: ") + sites[0].baseUrl() + QStringLiteral(", 本地时间偏差: 120秒")));
    EXPECT_EQ(requests(), 1);  // the first site answered: the others are not asked

    // once it is closed, a second check shows nothing and sends nothing
    DialogService::instance().reset();
    // Site 0 would still answer with 120 s, so the unchanged request count shows that the check
    // stops before any network access.
    awaitTask(TimeCheckService::instance().checkAndWarn(&page));
    EXPECT_EQ(requests(), 1);
    EXPECT_TRUE(clockDialogs().isEmpty());
}

TEST_F(TimeCheckTest, ClockBehindByExactlyTheThresholdWarnsSlow)
{
    // The threshold is inclusive and applies to the size of the offset: 90 s behind warns, while
    // 89 s in the next test does not.
    answer(0, dated(clock, -90));
    awaitTask(TimeCheckService::instance().checkAndWarn(&page));
    EXPECT_EQ(clockDialogs(), QStringList{QStringLiteral("检测到您的电脑时间比标准时间慢了约 2 分钟。")});
}

TEST_F(TimeCheckTest, SmallOffsetsWarnNobodyAndTheNextCheckAsksAgain)
{
    for (const qint64 offset : {89, -89, 60, 0}) {
        answer(0, dated(clock, offset));
        // Requests add up over the loop, so each round compares with the count taken just before
        // it.
        const int before = requests();
        awaitTask(TimeCheckService::instance().checkAndWarn(&page));
        EXPECT_EQ(requests(), before + 1) << offset;
        EXPECT_FALSE(TimeCheckService::instance().warned()) << offset;
        EXPECT_TRUE(DialogService::instance().openIds().isEmpty()) << offset;
    }
}

TEST_F(TimeCheckTest, AFailingOrDatelessSiteGivesWayToTheNext)
{
    FakeResponse hang;
    hang.hang = true;
    answer(0, hang);                      // times out
    answer(1, FakeResponse::withStatus(200));  // answers without a Date header: skipped silently
    answer(2, dated(clock, 30));
    // The offset is returned even when it is far too small for a warning.
    EXPECT_EQ(awaitTask(TimeCheckService::instance().getClockOffset()), 30);

    // Only the timeout is logged as a failure; the answer without a Date header leaves no line.
    EXPECT_EQ(log.count(QStringLiteral("[TimeCheckService] 检测失败")), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("[TimeCheckService] 检测失败 (") + sites[0].baseUrl() + QStringLiteral("): ")));
    EXPECT_TRUE(log.contains(QStringLiteral("[TimeCheckService] 服务器: ") + sites[2].baseUrl() + QStringLiteral(", 本地时间偏差: 30秒")));
    EXPECT_EQ(sites[1].requests().size(), 1);
    EXPECT_EQ(sites[1].requests()[0].method, QStringLiteral("HEAD"));
}

TEST_F(TimeCheckTest, AllSitesFailingShowsNothing)
{
    // Unlike a missing Date header, one that cannot be parsed is logged as a failure. With the
    // timeout and the closed port that makes the three failures counted below.
    FakeResponse badDate;
    badDate.headers = {{"Date", "not a date"}};
    answer(0, badDate);
    FakeResponse hang;
    hang.hang = true;
    answer(1, hang);
    TimeCheckService::instance().setSites(
        {sites[0].baseUrl(), sites[1].baseUrl(), QStringLiteral("http://127.0.0.1:%1").arg(closedPort())});

    awaitTask(TimeCheckService::instance().checkAndWarn(&page));
    EXPECT_EQ(log.count(QStringLiteral("[TimeCheckService] 检测失败 (")), 3);
    EXPECT_TRUE(log.contains(QStringLiteral("[TimeCheckService] 所有服务器检测失败")));
    EXPECT_FALSE(TimeCheckService::instance().warned());
    EXPECT_TRUE(DialogService::instance().openIds().isEmpty());
}

TEST_F(TimeCheckTest, APageGoneBeforeTheAnswerGetsNoDialogButTheWarningCounts)
{
    answer(0, dated(clock, 600));
    auto gone = std::make_unique<QObject>();
    // A QCoro task starts running at the call, so the check is already under way with this page
    // when the page is destroyed on the next line.
    QCoro::Task<> check = TimeCheckService::instance().checkAndWarn(gone.get());
    gone.reset();
    awaitTask(std::move(check));
    EXPECT_TRUE(TimeCheckService::instance().warned());
    EXPECT_TRUE(DialogService::instance().openIds().isEmpty());

    // Even with a living page nothing opens now, because the one warning of the process was used
    // up by the page that went away.
    awaitTask(TimeCheckService::instance().checkAndWarn(&page));
    EXPECT_TRUE(DialogService::instance().openIds().isEmpty());
}

}  // namespace
