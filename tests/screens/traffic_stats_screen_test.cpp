// The traffic page: the chart's scale and labels, the SSPanel traffic texts, and the page's loads and
// refreshes against a V2Board-style and an SSPanel Metron fake panel.

#include "panel/sspanel_test_support.h"
#include "screens_test_support.h"

#include "screens/home/traffic_chart_model.h"
#include "screens/home/traffic_stats_screen.h"

#include <QAbstractItemModelTester>
#include <QDateTime>

#include <memory>

namespace app::test {
namespace traffic_stats_test {

// Checks the traffic page from its helpers up to whole loads. The scale, the labels and the text
// parsing are called directly with tables of values, and the chart model is filled by hand. After
// that a screen loads from a fake panel, whose log route is replaced to give errors, a slow reply
// or other days. The screen hands the loaded days to a chart that runs oldest first and to a list
// that runs newest first. A second fixture repeats the load on the other panel type, which gives a
// usage log instead of days.
constexpr qint64 MB = 1024LL * 1024;

const QString kStatPath = QStringLiteral("/api/v1/user/stat/getTrafficLog");

TEST(TrafficChartScale, AxisMaximumStepAndLabelsFollowTheLargestDay)
{
    struct Case {
        double largestMb;
        double axisMaxMb;
        double stepMb;
        QStringList labels;
    };
    // Steps below 1024 MB are round in megabytes, so their gigabyte labels are rounded: 1500 /
    // 1024 gives "1.5G" and 2500 / 1024 gives "2.4G". From a step of 1024 MB on, the labels are
    // whole gigabytes. The rows 100 and 100.5 sit on the two sides of a limit: the first still
    // fits the axis of 100, the second moves to 200.
    const Case cases[] = {
        {0, 100, 20, {"0", "20M", "40M", "60M", "80M", "100M"}},
        {100, 100, 20, {"0", "20M", "40M", "60M", "80M", "100M"}},
        {100.5, 200, 100, {"0", "100M", "200M"}},
        {300, 300, 100, {"0", "100M", "200M", "300M"}},
        {501, 1000, 200, {"0", "200M", "400M", "600M", "800M", "1000M"}},
        {1000, 1000, 200, {"0", "200M", "400M", "600M", "800M", "1000M"}},
        // Between 1000 and 1024 MB the axis reaches 1024 so that the bar is not cut; the labels stay
        // at the steps below it.
        {1010, 1024, 200, {"0", "200M", "400M", "600M", "800M", "1000M"}},
        {1024, 1024, 200, {"0", "200M", "400M", "600M", "800M", "1000M"}},
        {1536, 2000, 500, {"0", "500M", "1000M", "1.5G", "2.0G"}},
        {2048, 2000 + 500, 500, {"0", "500M", "1000M", "1.5G", "2.0G", "2.4G"}},
        {3000, 3072, 1024, {"0", "1G", "2G", "3G"}},
        {5120, 5120, 1024, {"0", "1G", "2G", "3G", "4G", "5G"}},
        {6000, 8192, 2048, {"0", "2G", "4G", "6G", "8G"}},
        {20000, 20480, 5120, {"0", "5G", "10G", "15G", "20G"}},
    };
    for (const Case& c : cases) {
        const TrafficChartModel::Scale scale = TrafficChartModel::scaleFor(c.largestMb);
        EXPECT_DOUBLE_EQ(scale.axisMaxMb, c.axisMaxMb) << c.largestMb;
        EXPECT_DOUBLE_EQ(scale.stepMb, c.stepMb) << c.largestMb;
        // This holds whatever the table says: an axis below the largest day would give a bar
        // fraction above 1.
        EXPECT_GE(scale.axisMaxMb, c.largestMb) << c.largestMb;
        EXPECT_EQ(TrafficChartModel::axisLabels(scale), c.labels) << c.largestMb;
    }
}

TEST(TrafficChartScale, LabelsOfSingleAxisValues)
{
    // Both arguments are in gigabytes here, unlike the scale, which is in megabytes: 200.0 / 1024
    // stands for 200 MB.
    const std::tuple<double, double, const char*> cases[] = {
        {0, 1, "0"},
        {200.0 / 1024, 1, "200M"},
        {200.7 / 1024, 1, "200M"},  // the fraction of a megabyte is dropped
        {1, 2, "1G"},
        {1.5, 2, "1.5G"},
        {2.5, 2, ""},  // above the axis maximum
    };
    for (const auto& [gb, maxGb, text] : cases)
        EXPECT_EQ(TrafficChartModel::axisLabel(gb, maxGb), QString::fromUtf8(text)) << gb;
}

TEST(TrafficChartModelTest, GroupsOldestFirstWithBarsTipsAndLabelSizes)
{
    const QDateTime first(QDate(2026, 12, 1), QTime(9, 30));
    QList<TrafficLogRecord> records;
    for (int day = 0; day < 16; ++day) {
        TrafficLogRecord record;
        // Day 0 becomes 16 December and day 15 becomes 1 December, so the model has to turn the
        // order round.
        record.recordAt = first.addDays(15 - day).toSecsSinceEpoch();  // newest first
        record.u = day == 0 ? 1010 * MB : 10 * MB;
        record.d = 512 * MB;
        records << record;
    }
    TrafficChartModel chart;
    // The tester follows the model's signals and aborts the test on a broken reset or index, so it
    // must exist before the first setRecords.
    QAbstractItemModelTester tester(&chart, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // Fifteen records are the last count with large, level day labels; the sixteenth, added below,
    // makes them smaller and tilts them.
    chart.setRecords(records.mid(0, 15));
    EXPECT_EQ(chart.dayLabelPixelSize(), 10);
    EXPECT_EQ(chart.dayLabelRotation(), 0.0);
    EXPECT_EQ(chart.barWidth(), 6);

    chart.setRecords(records);
    ASSERT_EQ(chart.rowCount(), 16);
    EXPECT_EQ(chart.dayLabelPixelSize(), 8);
    EXPECT_EQ(chart.dayLabelRotation(), -0.5);
    // The axis follows the largest single bar, not a day's sum: 1010 MB gives 1024, while 1010 +
    // 512 = 1522 MB would need a longer axis.
    EXPECT_EQ(chart.axisMaxMb(), 1024);
    const auto at = [&](int row, TrafficChartModel::Role role) { return chart.data(chart.index(row), role); };
    EXPECT_EQ(at(0, TrafficChartModel::DayRole).toString(), QStringLiteral("1"));
    // The first record handed in, the 16th, ends up in the last row.
    EXPECT_EQ(at(15, TrafficChartModel::DayRole).toString(), QStringLiteral("16"));
    EXPECT_NEAR(at(15, TrafficChartModel::UploadFractionRole).toDouble(), 1010.0 / 1024, 1e-9);
    EXPECT_NEAR(at(0, TrafficChartModel::DownloadFractionRole).toDouble(), 0.5, 1e-9);
    EXPECT_EQ(at(15, TrafficChartModel::UploadTipRole).toString(), QStringLiteral("12月16号\n上传: 1010 MB"));
    EXPECT_EQ(at(0, TrafficChartModel::DownloadTipRole).toString(), QStringLiteral("12月1号\n下载: 512 MB"));
    // Rows run from 0 to 15, so row 16 has no valid index and the answer is an empty QVariant
    // rather than a read past the end.
    EXPECT_FALSE(at(16, TrafficChartModel::DayRole).isValid());

    // Brings the list to 21 records, where the bars are 4 wide instead of the 6 seen with 15.
    for (int day = 0; day < 5; ++day)
        records << records.first();
    chart.setRecords(records);
    EXPECT_EQ(chart.barWidth(), 4);
}

TEST(TrafficStatsTexts, SspanelTrafficTextsInBytes)
{
    // Units are powers of 1024 in either letter case: 1.5 GB is 1.5 * 1024^3 = 1610612736. Text
    // before the number is skipped, and fractions of a byte are rounded, so "0.5B" gives 1 and
    // "0.0000001KB" gives 0. A malformed number, or one too large for qint64, gives 0 instead of a
    // wrapped value.
    const std::pair<const char*, qint64> cases[] = {
        {"1.5 GB", 1610612736},   {"512mb", 536870912},     {"0B", 0},          {"", 0},
        {"300MB", 300 * MB},      {"2KB", 2048},            {"7 B", 7},         {"已用 1.25 TB", 1374389534720},
        {"abc", 0},               {"1.2.3GB", 0},           {"0.0000001KB", 0}, {"0.5B", 1},
        {"99999999999999999999TB", 0},
    };
    for (const auto& [text, bytes] : cases)
        EXPECT_EQ(TrafficStatsScreen::parseTrafficText(QString::fromUtf8(text)), bytes) << text;
}

TEST(TrafficStatsTexts, DatesWithoutLeadingZeros)
{
    // Built from local time and shown in local time, so the expected texts hold in any time zone.
    const qint64 at = QDateTime(QDate(2026, 3, 7), QTime(8, 5)).toSecsSinceEpoch();
    EXPECT_EQ(TrafficStatsScreen::dayBadge(at), QStringLiteral("3月7日"));
    // Only the date drops its leading zeros; the hour and the minute keep two digits.
    EXPECT_EQ(TrafficStatsScreen::logTimeText(at), QStringLiteral("3/7 08:05"));
}

class TrafficStatsTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        signInDemo();
    }

    // One log entry as the panel sends it: u and d are bytes, record_at is in seconds and the rate
    // is a string.
    static nlohmann::ordered_json day(qint64 at, qint64 u, qint64 d)
    {
        return {{"user_id", 1}, {"u", u}, {"d", d}, {"record_at", at}, {"server_rate", "1.00"}};
    }
};

TEST_F(TrafficStatsTest, LoadMergesDaysNewestFirstWithTotalsChartAndList)
{
    // Noon keeps the entry an hour later on the same local day and the one 86400 seconds earlier
    // on the day before.
    const qint64 noon = QDateTime(QDate(2026, 12, 10), QTime(12, 0)).toSecsSinceEpoch();
    // Oldest first, with two entries on 10 December that must merge into one day: upload 1 + 1 = 2
    // MB, download 2 + 1010 = 1012 MB.
    panel.trafficLog = nlohmann::ordered_json::array({day(noon - 86400, 100 * MB, 300 * MB), day(noon, 1 * MB, 2 * MB),
                                                      day(noon + 3600, 1 * MB, 1010 * MB)});
    TrafficStatsScreen screen;
    QAbstractItemModelTester tester(screen.days(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A new screen counts as loading before load() is called, so it does not show the empty view
    // first.
    EXPECT_TRUE(screen.isLoading());
    awaitTask(screen.load());
    EXPECT_FALSE(screen.isLoading());
    EXPECT_FALSE(screen.hasError()) << screen.errorText().toStdString();
    ASSERT_EQ(screen.records().size(), 2);
    EXPECT_EQ(screen.chartTitle(), QStringLiteral("本月 (2天)"));
    EXPECT_EQ(screen.uploadTotal(), QStringLiteral("102 MB"));
    // 300 + 1012 = 1312 MB, and 1312 / 1024 = 1.28 GB. With the upload it is 1414 MB, or 1.38 GB.
    // Amounts below 1024 MB stay in megabytes.
    EXPECT_EQ(screen.downloadTotal(), QStringLiteral("1.28 GB"));
    EXPECT_EQ(screen.grandTotal(), QStringLiteral("1.38 GB"));
    EXPECT_EQ(screen.days()->value(0, "date").toString(), QStringLiteral("12月10日"));
    EXPECT_EQ(screen.days()->value(0, "upload").toString(), QStringLiteral("2 MB"));
    EXPECT_EQ(screen.days()->value(0, "download").toString(), QStringLiteral("1012 MB"));
    EXPECT_EQ(screen.days()->value(0, "total").toString(), QStringLiteral("总计: 1014 MB"));
    EXPECT_EQ(screen.days()->value(1, "date").toString(), QStringLiteral("12月9日"));
    EXPECT_EQ(screen.chart()->axisMaxMb(), 1024);  // the largest day, 1012 MB, fits under the axis
    // Row 0 of the chart is the 9th while row 0 of the list is the 10th, so a row number must not
    // be carried from one to the other.
    EXPECT_EQ(screen.chart()->data(screen.chart()->index(0), TrafficChartModel::DayRole).toString(), QStringLiteral("9"));

    // The answer is true only when the touched group differs from the one touched before. There
    // are two days, so group 2 is out of range and is refused.
    EXPECT_TRUE(screen.touchGroup(1));
    EXPECT_FALSE(screen.touchGroup(1));
    EXPECT_TRUE(screen.touchGroup(0));
    EXPECT_FALSE(screen.touchGroup(2));
}

TEST_F(TrafficStatsTest, NoRecordsIsTheEmptyView)
{
    panel.trafficLog = nlohmann::ordered_json::array();
    TrafficStatsScreen screen;
    awaitTask(screen.load());
    EXPECT_FALSE(screen.hasError());
    EXPECT_TRUE(screen.isEmpty());
    EXPECT_EQ(screen.chart()->rowCount(), 0);
}

TEST_F(TrafficStatsTest, FailedLoadsShowTheirMessageAndRetryRecovers)
{
    struct Case {
        FakeResponse reply;
        QString shown;
    };
    // The panel's own message is shown when it sends one; a body that is not JSON gets a fixed
    // text, since it holds nothing fit to show.
    const Case cases[] = {
        {FakePanel::v2Error(QStringLiteral("统计维护中"), 500), QStringLiteral("统计维护中")},
        {FakeResponse::text("<html>oops</html>", "text/html"), QStringLiteral("服务器返回了无效的数据格式")},
    };
    for (const Case& c : cases) {
        panel.route("GET", kStatPath, c.reply);
        TrafficStatsScreen screen;
        awaitTask(screen.load());
        EXPECT_FALSE(screen.isLoading());
        EXPECT_TRUE(screen.hasError());
        EXPECT_EQ(screen.errorText(), c.shown);
    }

    panel.route("GET", kStatPath, FakePanel::v2Data(panel.trafficLog));
    TrafficStatsScreen screen;
    panel.route("GET", kStatPath, FakePanel::v2Error(QStringLiteral("统计维护中"), 500));
    awaitTask(screen.load());
    ASSERT_TRUE(screen.hasError());
    // A refresh in the error state leaves the error view until a load succeeds.
    panel.route("GET", kStatPath, FakePanel::v2Data(panel.trafficLog));
    awaitTask(screen.refresh());
    EXPECT_TRUE(screen.hasError());
    // The refresh did store the seven days of the fake panel's log; only the error flag stays, and
    // the next load() clears it.
    EXPECT_EQ(screen.records().size(), 7);
    awaitTask(screen.load());
    EXPECT_FALSE(screen.hasError());
}

TEST_F(TrafficStatsTest, RefreshKeepsOldDataOnFailureAndTakesNewDataOnSuccess)
{
    TrafficStatsScreen screen;
    awaitTask(screen.load());
    ASSERT_EQ(screen.records().size(), 7);

    QList<bool> refreshing;
    // Connected after the first load, so the list records only what the refreshes emit.
    QObject::connect(&screen, &TrafficStatsScreen::changed, [&] { refreshing << screen.isRefreshing(); });
    panel.route("GET", kStatPath, FakePanel::v2Error(QStringLiteral("统计维护中"), 500));
    awaitTask(screen.refresh());
    // Exactly two notifications: one when the refresh starts and one when it ends, also on
    // failure. Without the second the page would keep showing its refresh state.
    EXPECT_EQ(refreshing, QList<bool>({true, false}));
    EXPECT_EQ(screen.records().size(), 7);
    EXPECT_FALSE(screen.hasError());
    // A failed refresh is silent: the old days stay and no toast appears.
    EXPECT_TRUE(toasts().isEmpty());

    const qint64 noon = QDateTime(QDate(2026, 12, 10), QTime(12, 0)).toSecsSinceEpoch();
    // 6000 MB in one bar gives the axis of 8192 and the step of 2048 from the scale table, which
    // shows that the chart was rebuilt too.
    panel.route("GET", kStatPath, FakePanel::v2Data(nlohmann::ordered_json::array({day(noon, 6000 * MB, 1)})));
    awaitTask(screen.refresh());
    ASSERT_EQ(screen.records().size(), 1);
    EXPECT_EQ(screen.chart()->axisMaxMb(), 8192);
    EXPECT_EQ(screen.chart()->stepMb(), 2048);
}

TEST_F(TrafficStatsTest, APageClosedDuringTheLoadDropsTheResult)
{
    FakeResponse slow = FakePanel::v2Data(panel.trafficLog);
    slow.delayMs = 300;
    panel.route("GET", kStatPath, slow);
    auto screen = std::make_unique<TrafficStatsScreen>();
    // The load runs up to its first wait and is then left suspended. Destroying the page before
    // the delayed reply arrives means that the resumed coroutine must not touch the page's
    // members.
    QCoro::Task<> load = screen->load();
    screen.reset();
    // The task is held outside the page, so it can still be awaited to its end.
    awaitTask(std::move(load));
    EXPECT_EQ(panel.requestsTo(kStatPath).size(), 1);
}

class SspanelTrafficStatsTest : public SspanelPanelTest {
protected:
    void SetUp() override
    {
        SspanelPanelTest::SetUp();
        signInDemo();
    }
};

TEST_F(SspanelTrafficStatsTest, UsageLogInReceivedOrderWithItsTotal)
{
    TrafficStatsScreen screen;
    QAbstractItemModelTester tester(screen.usage(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    awaitTask(screen.load());
    ASSERT_FALSE(screen.hasError()) << screen.errorText().toStdString();
    EXPECT_TRUE(screen.isSSPanelMetron());
    ASSERT_EQ(screen.usageCount(), 2);
    EXPECT_EQ(screen.usageHeading(), QStringLiteral("使用记录 (2条)"));
    // In megabytes this is 1536 + 300 = 1836, and 1836 / 1024 = 1.79.
    EXPECT_EQ(screen.usageTotal(), QStringLiteral("1.79 GB"));  // 1.5 GB + 300 MB
    EXPECT_EQ(screen.usage()->value(0, "nodeName").toString(), QStringLiteral("香港 01"));
    // A row keeps the panel's text, without the space that the computed total has.
    EXPECT_EQ(screen.usage()->value(0, "traffic").toString(), QStringLiteral("1.5GB"));
    // The expected text comes from the same helper, so the test does not depend on the time zone.
    EXPECT_EQ(screen.usage()->value(0, "time").toString(), TrafficStatsScreen::logTimeText(1765900000));
    EXPECT_EQ(screen.usage()->value(1, "nodeName").toString(), QStringLiteral("日本 01"));
}

TEST_F(SspanelTrafficStatsTest, FailedUsageLogShowsTheMessageAndAnEmptyLogTheEmptyView)
{
    const QString logPath = QStringLiteral("/user/ajax_data/table/traffic_log");
    panel.route("GET", logPath, FakeResponse::json({{"error", {{"message", "日志不可用"}}}}));
    TrafficStatsScreen failed;
    awaitTask(failed.load());
    EXPECT_TRUE(failed.hasError());
    EXPECT_EQ(failed.errorText(), QStringLiteral("日志不可用"));
    EXPECT_FALSE(failed.isLoading());

    // A successful answer without any list counts as an empty log, not as a failure.
    panel.route("GET", logPath, FakeResponse::json({{"ret", 1}}));
    TrafficStatsScreen empty;
    awaitTask(empty.load());
    EXPECT_FALSE(empty.hasError());
    EXPECT_TRUE(empty.isEmpty());
}

}  // namespace traffic_stats_test
}  // namespace app::test
