// The node list against the fake panel and the fake core: the rows and their delays, the mode switch,
// TUN, picking a node, and refreshing the subscription.

#include "home_test_support.h"

#include "screens/home/loading_toggle_switch.h"
#include "screens/home/node_selection.h"

#include <QAbstractItemModelTester>
#include <QVariantMap>

using namespace std::chrono_literals;

namespace app::test {
namespace node_selection_test {

// Runs the node page as a user would, with the process-wide ProxyService, NavigationService and
// ToastService behind it. SetUp signs in and fetches a three-node subscription; a test then calls
// loadCore() if it needs a working core, and open() to push the route and start the page on that
// subscription. Outcomes are read from the model's roles, from ProxyService, from the toasts and
// from the value the pushed route completes with. Fake core delays are set before loadCore(). The
// two tests named NodeSelectionTexts need none of this and call static helpers directly.
class NodeSelectionTest : public HomeTest {
protected:
    void SetUp() override
    {
        HomeTest::SetUp();
        signInDemo();
        subscription = awaitTask(SubscriptionService::instance().fetchSubscription(), 20s);
        // The tests count on exactly three nodes: with the automatic choice at row 0 the list has
        // four rows, and rows 1 to 3 are Hong Kong, Japan and the United States.
        ASSERT_EQ(subscription.nodes().size(), 3) << logs.joined().toStdString();
    }

    // Uses the subscription that SetUp fetched. A failed assertion here ends this helper and marks
    // the test failed, but the calling test goes on with its next line.
    void loadCore() { ASSERT_TRUE(awaitTask(proxy().ensureCoreReady(subscription), 30s)) << logs.joined().toStdString(); }

    // The page as the home page pushes it; `result` gets what it closes with.
    void open(NodeSelection& page, const QString& selectedName = kAutoChoice, bool canUseProxy = true)
    {
        NavigationService::instance().resetTo(QStringLiteral("/main"));
        // A new holder for each opening, so a result from an earlier page can't be taken for this
        // one's.
        pushed = std::make_shared<std::optional<QVariant>>();
        // The holder is passed as a parameter because parameters are copied into the coroutine
        // frame. A capture would live in the temporary lambda object, which is gone after this
        // statement while the coroutine is still waiting for the page to close. The returned task
        // is dropped and the coroutine runs on by itself.
        [](std::shared_ptr<std::optional<QVariant>> out) -> QCoro::Task<> {
            *out = co_await NavigationService::instance().push(FadePageRoute(QStringLiteral("qrc:/Pendrix/Home/NodeSelection.qml")));
        }(pushed);
        page.start(subscription, selectedName, canUseProxy);
        // Watches the model for the rest of the test. In Fatal mode the first inconsistent row
        // count, index or change signal ends the test program, so every test that opens a page
        // also checks the model's signals.
        tester = std::make_unique<QAbstractItemModelTester>(page.nodes(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    static QVariant role(NodeSelection& page, int row, NodeListModel::Role role)
    {
        return page.nodes()->data(page.nodes()->index(row), role);
    }

    Subscription subscription;
    // Has three states: an empty optional while the page is open, an invalid QVariant when it
    // closed without a result, and a map with "node" and "mode" after a pick.
    std::shared_ptr<std::optional<QVariant>> pushed;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(NodeSelectionTest, BulkDelayTestFillsTheRowsAndTheAutomaticRow)
{
    // One quick node, one that fails and one slow node. The quickest is Hong Kong at 120 ms, so
    // the automatic row has to resolve to it and show its delay.
    setSwitch("FAKE_CORE_DELAYS", QStringLiteral("{\"🇭🇰 香港 01\": 120, \"🇯🇵 日本 01\": \"fail\", \"🇺🇸 美国 01\": 800}"));
    loadCore();
    NodeSelection page;
    open(page);
    ASSERT_EQ(page.nodes()->rowCount(), 4);
    EXPECT_EQ(role(page, 0, NodeListModel::LabelRole).toString(), kAutoChoice);
    EXPECT_EQ(role(page, 1, NodeListModel::LabelRole).toString(), QStringLiteral("香港 01"));
    EXPECT_TRUE(role(page, 0, NodeListModel::SelectedRole).toBool());
    // The node behind the automatic choice becomes known some time after the page opens, so the
    // title can be checked only after this wait.
    ASSERT_TRUE(waitUntil([&] { return page.autoSelectedNode().has_value(); }, 20s)) << logs.joined().toStdString();
    EXPECT_EQ(page.title(), QStringLiteral("自动选择 -> ") + kHongKong);

    QStringList progress;
    // Connected before the test starts, or the first text, "(0/3)", could be missed. The signal
    // also fires when other state changes, hence the check that drops empty texts and repeats.
    QObject::connect(&page, &NodeSelection::changed, [&] {
        if (!page.progressText().isEmpty() && (progress.isEmpty() || progress.last() != page.progressText()))
            progress << page.progressText();
    });
    page.startDelayTest();
    // A node that fails is stored as a result too, so the count reaches 3 although only two nodes
    // answer.
    ASSERT_TRUE(waitUntil([&] { return proxy().delayResults().size() == 3 && !page.isDelayTesting(); }, 20s))
        << logs.joined().toStdString();
    EXPECT_EQ(progress.value(0), QStringLiteral("正在测试节点延迟... (0/3)"));
    EXPECT_EQ(role(page, 1, NodeListModel::DelayTextRole).toString(), QStringLiteral("120ms"));
    EXPECT_EQ(role(page, 1, NodeListModel::DelayColorRole).value<QColor>(), QColor(0x84CC16));
    EXPECT_EQ(role(page, 2, NodeListModel::DelayTextRole).toString(), QStringLiteral("超时"));
    EXPECT_EQ(role(page, 2, NodeListModel::DelayColorRole).value<QColor>(), QColor(0x9E9E9E));
    EXPECT_EQ(role(page, 3, NodeListModel::DelayTextRole).toString(), QStringLiteral("800ms"));
    EXPECT_EQ(role(page, 3, NodeListModel::DelayColorRole).value<QColor>(), QColor(0xEF4444));
    // The automatic row has no delay of its own: it shows the 120 ms of the node it stands for.
    EXPECT_EQ(role(page, 0, NodeListModel::DelayTextRole).toString(), QStringLiteral("120ms"));
    // This line may be logged after the testing flag has dropped, so it is waited for.
    EXPECT_TRUE(waitUntil([&] { return logs.lines().contains(QStringLiteral("[NodeSelection] 延迟测试完成，更新自动选择的节点...")); }));
}

TEST_F(NodeSelectionTest, DelayTestWithoutACoreSaysItIsStartingAndWithoutAPlanAsksForOne)
{
    NodeSelection page;
    open(page);
    awaitTask(page.testAllDelays(), 20s);
    EXPECT_EQ(toasts(), QStringList({QStringLiteral("正在初始化，请稍候再试")}));

    NodeSelection blocked;
    // Started without open(): these checks need no route. The last argument, false, is the state
    // without a plan.
    blocked.start(subscription, kAutoChoice, false);
    ToastService::instance().reset();
    blocked.startDelayTest();  // the grey button does nothing
    // Called directly, the task does show the toast. The list below holding exactly one entry also
    // proves that startDelayTest() added none.
    awaitTask(blocked.testAllDelays());
    EXPECT_EQ(toasts(), QStringList({QStringLiteral("请先购买套餐")}));
    // The test of a single node by long press is held back without a plan as well.
    blocked.longPressRow(1);
    EXPECT_FALSE(proxy().testingNode());
}

TEST(NodeSelectionTexts, DelayColoursAndTexts)
{
    struct Case {
        int delay;
        const char* text;
        QRgb colour;
    };
    // Values on both sides of the limits: 99 and 100 differ in colour, as do 299 and 300, and 499
    // and 500, so each limit belongs to the slower band. Negative delays stand for failure and
    // give the timeout text in grey.
    const Case cases[] = {{99, "99ms", 0x22C55E},   {100, "100ms", 0x84CC16}, {299, "299ms", 0xEAB308},
                          {300, "300ms", 0xF97316}, {499, "499ms", 0xF97316}, {500, "500ms", 0xEF4444},
                          {-1, "超时", 0x9E9E9E},    {-2, "超时", 0x9E9E9E},    {800, "800ms", 0xEF4444}};
    for (const Case& c : cases) {
        EXPECT_EQ(NodeSelection::delayText(c.delay), QString::fromUtf8(c.text)) << c.delay;
        // rgb() carries the alpha in its top byte; the mask leaves the 24-bit colour that the
        // table lists.
        EXPECT_EQ(NodeSelection::delayColor(c.delay).rgb() & 0xFFFFFF, c.colour) << c.delay;
    }
}

TEST(NodeSelectionTexts, FlagsAtTheStartAreStripped)
{
    // A flag is a pair of regional indicator characters. A leading run of flags goes, with the
    // spaces between them, while a flag after other text stays. A single indicator is no flag and
    // is kept. Outer spaces are trimmed even when there is no flag.
    const std::pair<const char*, const char*> cases[] = {
        {"🇭🇰 香港 01", "香港 01"},   {"🇭🇰🇯🇵 东京", "东京"}, {"🇭🇰 🇯🇵 东京", "东京"},
        {"香港 🇭🇰 01", "香港 🇭🇰 01"}, {"  Plain  ", "Plain"}, {"🇭", "🇭"},
    };
    for (const auto& [name, shown] : cases)
        EXPECT_EQ(NodeSelection::stripFlagEmoji(QString::fromUtf8(name)), QString::fromUtf8(shown)) << name;
}

TEST_F(NodeSelectionTest, ModeSwitchStoresTheLabelAndFollowsChangesFromElsewhere)
{
    loadCore();
    // The proxy has to be running before the mode changes, so that the change can show up among
    // the recorded LINK entries below.
    awaitTask(proxy().connect(subscription), 30s);
    ASSERT_EQ(proxy().status().state, ProxyState::running) << logs.joined().toStdString();
    NodeSelection page;
    open(page);
    EXPECT_EQ(page.selectedMode(), QStringLiteral("智能"));
    EXPECT_EQ(page.modeText(), QStringLiteral("国内直连，国外走代理"));

    awaitTask(page.onModeChanged(QStringLiteral("全局")), 20s);
    EXPECT_EQ(proxy().selectedMode(), QStringLiteral("全局"));
    EXPECT_EQ(page.modeText(), QStringLiteral("所有流量走代理"));
    EXPECT_EQ(page.modeTextColor(), QColor(0x6366F1));
    // Shows that the choice went further than the stored label.
    EXPECT_FALSE(recorded(QStringLiteral("LINK")).filter(QStringLiteral("global")).isEmpty()) << recorded().join('\n').toStdString();

    // The same label again changes nothing.
    const int before = static_cast<int>(recorded(QStringLiteral("LINK")).size());
    awaitTask(page.onModeChanged(QStringLiteral("全局")));
    EXPECT_EQ(recorded(QStringLiteral("LINK")).size(), before);

    // The direct mode, set from elsewhere (the tray), reaches the page; no segment matches it.
    awaitTask(proxy().setSelectedMode(QStringLiteral("直连")), 20s);
    EXPECT_EQ(page.selectedMode(), QStringLiteral("直连"));
    EXPECT_EQ(page.modeText(), QStringLiteral("所有流量直连，不走代理"));
    EXPECT_EQ(page.modeTextColor(), QColor(0xF97316));

    awaitTask(page.onModeChanged(QStringLiteral("智能")), 20s);
    EXPECT_EQ(proxy().selectedMode(), QStringLiteral("智能"));
    awaitTask(proxy().disconnect(), 20s);
}

TEST_F(NodeSelectionTest, PickingANodeStoresItAndClosesWithNodeAndMode)
{
    NodeSelection page;
    open(page, kJapan);
    // Opened with a concrete node while ProxyService holds the automatic choice: that row shows
    // selected until ProxyService tells otherwise.
    EXPECT_EQ(page.selectedNode(), kJapan);
    EXPECT_TRUE(role(page, 2, NodeListModel::SelectedRole).toBool());
    // Sent by hand: nothing in ProxyService has changed, but the signal makes the page read the
    // selected node again, and that is still the automatic choice.
    emit proxy().changed();
    EXPECT_EQ(page.selectedNode(), kAutoChoice);

    page.tapRow(3);
    // The tap stores the node and closes the page asynchronously, so the stored value is checked
    // after the result has arrived.
    ASSERT_TRUE(waitUntil([&] { return pushed->has_value(); }, 20s));
    const QVariantMap result = pushed->value().toMap();
    EXPECT_EQ(result.value(QStringLiteral("node")).toString(), kUnitedStates);
    EXPECT_EQ(result.value(QStringLiteral("mode")).toString(), QStringLiteral("智能"));
    EXPECT_EQ(proxy().selectedNode(), kUnitedStates);
    EXPECT_FALSE(page.mounted());
}

TEST_F(NodeSelectionTest, PickingWithoutAPlanStillStoresTheNode)
{
    NodeSelection page;
    open(page, kAutoChoice, false);
    // Unlike the delay test, picking a node does not depend on having a plan.
    page.tapRow(0);
    ASSERT_TRUE(waitUntil([&] { return pushed->has_value(); }, 20s));
    EXPECT_EQ(pushed->value().toMap().value(QStringLiteral("node")).toString(), kAutoChoice);
}

TEST_F(NodeSelectionTest, TheCloseButtonClosesWithoutAResult)
{
    NodeSelection page;
    open(page);
    page.close();
    ASSERT_TRUE(waitUntil([&] { return pushed->has_value(); }));
    // The optional is filled, so the page did close; the invalid QVariant inside tells the opener
    // that nothing was picked.
    EXPECT_FALSE(pushed->value().isValid());
}

TEST_F(NodeSelectionTest, TunSwitchSpinsWhileTheServiceWorksAndFollowsItAfterwards)
{
    NodeSelection page;
    open(page);
    LoadingToggleSwitch& tun = *page.tunSwitch();
    EXPECT_FALSE(tun.value());
    QList<bool> busy;
    // Records the flag at each change. The expected list {true, false} means one rise and one
    // fall, with no flicker between.
    QObject::connect(&tun, &LoadingToggleSwitch::busyChanged, [&] { busy << tun.busy(); });
    awaitTask(tun.run(), 20s);
    EXPECT_TRUE(tun.value());
    EXPECT_TRUE(proxy().tunEnabled());
    EXPECT_EQ(busy, QList<bool>({true, false}));
    // The log line gives the state before the switch, so it says false although the run ends with
    // TUN on.
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[TUN] Switch tapped, current: false")));

    // Changed elsewhere: the switch follows without running its action.
    awaitTask(proxy().setTunEnabled(false));
    EXPECT_FALSE(tun.value());
}

TEST_F(NodeSelectionTest, RefreshReplacesTheListOrKeepsItWhenNoNodesCame)
{
    setSwitch("FAKE_CORE_DELAYS", QStringLiteral("{\"🇭🇰 香港 01\": 50}"));
    loadCore();
    // The delays are measured before the page exists, so it opens with "50ms" already in its first
    // node row.
    awaitTask(proxy().testAllDelays(subscription.nodes()), 20s);
    NodeSelection page;
    open(page);

    // The download fails: the list, its delays and the core stay.
    bool failing = true;
    const FakeResponse good = FakeResponse::text(panel.shareLinks().join(QLatin1Char('\n')).toUtf8().toBase64());
    // The handler reads `failing` by reference at each request, so flipping the variable later
    // changes the answer without a new route.
    panel.route("GET", "/api/v1/client/subscribe", [&](const RecordedRequest&) { return failing ? FakeResponse::withStatus(500) : good; });
    awaitTask(page.refreshSubscription(), 30s);
    EXPECT_EQ(toasts(), QStringList({QStringLiteral("暂无可用节点")}));
    EXPECT_EQ(page.nodes()->rowCount(), 4);
    EXPECT_EQ(role(page, 1, NodeListModel::DelayTextRole).toString(), QStringLiteral("50ms"));
    EXPECT_FALSE(page.isRefreshing());

    failing = false;
    ToastService::instance().reset();
    awaitTask(page.refreshSubscription(), 30s);
    EXPECT_EQ(toasts(), QStringList({QStringLiteral("已刷新 3 个节点")})) << logs.joined().toStdString();
    // A new list starts without delays: the old "50ms" is gone, although the node has the same
    // name.
    EXPECT_EQ(role(page, 1, NodeListModel::DelayTextRole).toString(), QString());
    EXPECT_TRUE(proxy().isCoreReady());
}

TEST_F(NodeSelectionTest, ASecondRefreshWhileOneRunsDoesNothing)
{
    NodeSelection page;
    open(page);
    page.startRefresh();
    // The flag is set before startRefresh() returns, and that is what lets the next call see a
    // refresh in progress.
    EXPECT_TRUE(page.isRefreshing());
    awaitTask(page.refreshSubscription());  // returns at once
    EXPECT_TRUE(page.isRefreshing());
    ASSERT_TRUE(waitUntil([&] { return !page.isRefreshing(); }, 30s));
    // One toast for two calls: the second call neither reported anything nor, as checked above,
    // cleared the first one's flag.
    EXPECT_EQ(toasts().size(), 1);
}

}  // namespace node_selection_test
}  // namespace app::test
