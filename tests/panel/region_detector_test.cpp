/*
 * Checks how the user's region is chosen from probes of domestic and overseas sites. The table
 * test feeds made-up probe results straight into the decision, while the fixture tests run whole
 * detections against two loopback servers. A detection probes both sides, decides, logs the
 * outcome and stores the region with its time, and a later start may use that stored value instead
 * of probing. The detector and the preferences are reached through instance(), so the fixture
 * tests set their probe URLs and, where it matters, the cached entries before they start the
 * detector.
 */
#include "common/log_capture.h"
#include "common/manual_clock.h"
#include "common/test_support.h"
#include "fakes/fake_http_server.h"
#include "panel/region_detector.h"
#include "platform/preferences.h"

#include <QTcpServer>

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

struct DecideCase {
    const char* name;
    _TestResult domestic;
    _TestResult overseas;
    UserRegion current;
    UserRegion expected;
};

// A single reachable side wins whatever the current region is. With neither reachable the current
// region stays, and unknown becomes china. With both, domestic must be strictly faster: 40 against
// 41 gives china, but 120 against 120 gives overseas even though the current region is china.
TEST(RegionDecision, FollowsTheTableOfBothSides)
{
    const DecideCase cases[] = {
        {"only domestic", {true, 300}, {false, 9999}, UserRegion::overseas, UserRegion::china},
        {"only overseas", {false, 9999}, {true, 300}, UserRegion::china, UserRegion::overseas},
        {"neither, nothing known", {false, 9999}, {false, 9999}, UserRegion::unknown, UserRegion::china},
        {"neither, keeps overseas", {false, 9999}, {false, 9999}, UserRegion::overseas, UserRegion::overseas},
        {"both, domestic faster", {true, 40}, {true, 41}, UserRegion::unknown, UserRegion::china},
        {"both, equal latency", {true, 120}, {true, 120}, UserRegion::china, UserRegion::overseas},
        {"both, overseas faster", {true, 200}, {true, 80}, UserRegion::china, UserRegion::overseas},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RegionDetector::decide(c.domestic, c.overseas, c.current), c.expected) << c.name;
}

TEST(RegionDecision, TextForms)
{
    // These texts end up in the log lines that the tests below search for, so a change of format
    // breaks those too.
    EXPECT_EQ(userRegionText(UserRegion::china), "UserRegion.china");
    EXPECT_EQ((_TestResult{true, 80}).toString(), "_TestResult(success: true, latencyMs: 80ms)");
}

class RegionDetectorTest : public AppTest {
protected:
    void SetUp() override
    {
        domestic.start();
        overseas.start();
        // Bounds the wait for a hanging site, so the test that uses one ends quickly.
        RegionDetector::instance().setProbeTimeout(400ms);
    }

    // A loopback port on which nothing listens.
    static QString refusedUrl()
    {
        QTcpServer probe;
        // Port 0 lets the system pick a free port, which has to be read before close() because a
        // closed server reports port 0.
        probe.listen(QHostAddress::LocalHost, 0);
        const quint16 port = probe.serverPort();
        probe.close();
        return QStringLiteral("http://127.0.0.1:%1/").arg(port);
    }

    FakeHttpServer domestic;
    FakeHttpServer overseas;
    ManualClock clock;
    LogCapture log;
};

TEST_F(RegionDetectorTest, ProbesThatAnswerFailAndHang)
{
    // Domestic: a refused site, then a 404 (a failed probe) — the set fails.
    domestic.route("GET", "/missing", FakeResponse::withStatus(404));
    // Overseas: the first site hangs past the time-out, the second answers.
    overseas.route("GET", "/hang", [](const RecordedRequest&) {
        FakeResponse r;
        // No answer is sent, so this probe can end only by the time-out set in SetUp.
        r.hang = true;
        return r;
    });
    overseas.route("GET", "/generate_204", FakeResponse::withStatus(204));
    auto& detector = RegionDetector::instance();
    // Each side lists its failing site first, so overseas counts as reachable only if one failed
    // probe does not fail the whole set.
    detector.setProbeUrls({refusedUrl(), domestic.url("/missing").toString()},
                          {overseas.url("/hang").toString(), overseas.url("/generate_204").toString()});

    const UserRegion region = awaitTask(detector.detect());

    EXPECT_EQ(region, UserRegion::overseas);
    EXPECT_EQ(domestic.countTo("/missing"), 1);
    EXPECT_EQ(overseas.countTo("/generate_204"), 1);
    EXPECT_TRUE(log.contains("[RegionDetector] 中国网站测试: _TestResult(success: false, latencyMs: 9999ms)"));
    EXPECT_TRUE(log.contains("[RegionDetector] 海外网站测试: _TestResult(success: true"));
    EXPECT_TRUE(log.contains(" 失败: "));  // the hanging probe
    EXPECT_EQ(Preferences::instance().getString("detected_user_region"), QString("overseas"));
    // Equality with a reading taken after the detection needs a clock that has not moved since the
    // time was stored.
    EXPECT_EQ(Preferences::instance().getInt("detected_user_region_time"), clock.nowMs());
    EXPECT_FALSE(detector.isDetecting());
}

TEST_F(RegionDetectorTest, BothSidesUnreachableGivesChinaAndStoresIt)
{
    RegionDetector::instance().setProbeUrls({refusedUrl()}, {refusedUrl()});
    EXPECT_EQ(awaitTask(RegionDetector::instance().detect()), UserRegion::china);
    EXPECT_TRUE(log.contains("[RegionDetector] ⚠️ 双边都不可达，使用: UserRegion.china"));
    EXPECT_EQ(Preferences::instance().getString("detected_user_region"), QString("china"));
    EXPECT_EQ(Preferences::instance().getInt("detected_user_region_time"), clock.nowMs());
}

TEST_F(RegionDetectorTest, FreshCacheSkipsTheProbesAndAnOldOneDoesNot)
{
    domestic.route("GET", "/", FakeResponse::text("ok"));
    overseas.route("GET", "/", FakeResponse::withStatus(500));
    auto& detector = RegionDetector::instance();
    detector.setProbeUrls({domestic.url("/").toString()}, {overseas.url("/").toString()});
    auto& preferences = Preferences::instance();
    preferences.setString("detected_user_region", "overseas");
    // An age of 23 hours still counts as fresh, while the 25 hours set further down do not, so the
    // limit lies between the two.
    preferences.setInt("detected_user_region_time", clock.nowMs() - qint64(23) * 3600 * 1000);

    detector.init();
    EXPECT_TRUE(log.contains("[RegionDetector] 📦 从缓存加载: UserRegion.overseas"));
    EXPECT_TRUE(log.contains("[RegionDetector] 缓存未过期，使用缓存: UserRegion.overseas"));
    // Gives a wrongly started probe time to arrive, since a count taken straight after init()
    // could miss it.
    spinFor(50ms);
    EXPECT_EQ(domestic.requests().size(), 0);

    preferences.setInt("detected_user_region_time", clock.nowMs() - qint64(25) * 3600 * 1000);
    // The result turns from the cached overseas to china because domestic answers and overseas
    // replies 500, which shows that the probes decided and not the cache.
    EXPECT_EQ(awaitTask(detector.detect()), UserRegion::china);
    EXPECT_EQ(domestic.requests().size(), 1);
}

TEST_F(RegionDetectorTest, CapitalisedCacheIsIgnoredAndOnlyOneDetectionRuns)
{
    domestic.route("GET", "/", FakeResponse{200, {}, "ok", 100});
    overseas.route("GET", "/", FakeResponse::withStatus(503));
    auto& detector = RegionDetector::instance();
    detector.setProbeUrls({domestic.url("/").toString()}, {overseas.url("/").toString()});
    Preferences::instance().setString("detected_user_region", "OVERSEAS");
    Preferences::instance().setInt("detected_user_region_time", clock.nowMs());

    detector.init();  // starts a detection: the capitalised value is no region
    EXPECT_FALSE(log.contains("从缓存加载"));
    EXPECT_TRUE(detector.isDetecting());
    EXPECT_EQ(awaitTask(detector.detect()), UserRegion::unknown);  // a second one returns at once
    EXPECT_TRUE(log.contains("[RegionDetector] 检测进行中，跳过"));
    // The detection begun by init() is still running here, so its region can be read only once it
    // has finished.
    EXPECT_TRUE(waitUntil([&] { return !detector.isDetecting(); }));
    EXPECT_EQ(detector.region(), UserRegion::china);
    // One request in all shows that the skipped call sent no probe of its own.
    EXPECT_EQ(domestic.requests().size(), 1);
}

}  // namespace
