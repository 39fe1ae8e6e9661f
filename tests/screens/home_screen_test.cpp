// The home page against the fake panel and the fake core: loading the subscription into the core,
// the node card, connecting and disconnecting, the refusals when the plan does not allow the proxy,
// the remembered node and the node that the automatic choice uses.

#include "home_test_support.h"

#include "common/page_window.h"
#include "fakes/fake_http_server.h"
#include "module/qml_modules.h"
#include "ui/shell_palette.h"

#include "screens/home/home_screen.h"
#include "screens/home/main_screen.h"
#include "screens/home/node_selection.h"
#include "ui/refresh_event_bus.h"

#include <QQuickStyle>
#include <QSignalSpy>

using namespace std::chrono_literals;

namespace app::test {
namespace home_screen_test {

// Runs HomeScreen objects against a fake panel and a fake core process, which the base fixture
// sets up together with clean singletons. A typical test shapes the account or the configuration,
// signs in, lets startAndSettle() finish the first load and then taps through
// _toggleProxyConnection(). Results are read from the page's own texts and from the shared
// ProxyService, toast history and navigator, so a test that counts toasts or signals starts
// counting after the load. Work that hands back no task is awaited by polling with a time limit,
// and the log is printed when such a wait fails.
class HomeScreenTest : public HomeTest {
protected:
    // The page is set up and has loaded the subscription and the user.
    void startAndSettle(HomeScreen& home)
    {
        // start() is not awaited, so the wait polls both flags. A timeout fails the test but
        // returns only from this helper, since a gtest ASSERT leaves just the function it stands
        // in.
        home.start();
        ASSERT_TRUE(waitUntil([&] { return !home.isLoadingNodes() && !home.isInitializing(); }, 20s))
            << logs.joined().toStdString();
    }
};

TEST_F(HomeScreenTest, LoadsTheSubscriptionIntoTheCoreAndShowsTheAutomaticChoice)
{
    signInDemo();
    HomeScreen home;
    // Read before start(), when nothing is loaded yet: the text is a message, so the node and lead
    // parts must stay empty.
    EXPECT_EQ(home.nodeCardText(), QStringLiteral("加载中..."));
    EXPECT_EQ(home.nodeCardNode(), QString());  // a message, no node
    EXPECT_EQ(home.nodeCardLead(), QString());
    EXPECT_EQ(home.statusText(), QStringLiteral("未连接"));
    startAndSettle(home);
    ASSERT_TRUE(home.subscription());
    EXPECT_EQ(home.subscription()->nodes().size(), 3);
    // The automatic choice can arrive later than the subscription, so it has its own wait after
    // the page has settled.
    ASSERT_TRUE(waitUntil([&] { return home.autoSelectedNode().has_value(); }, 20s)) << logs.joined().toStdString();
    EXPECT_TRUE(proxy().isCoreReady());
    EXPECT_EQ(home.nodeCardText(), QStringLiteral("自动选择 -> ") + kHongKong);
    // The view shows the node's name whole, on a line of its own under the lead.
    EXPECT_EQ(home.nodeCardLead(), QStringLiteral("自动选择 ->"));
    // Lead and node are the two halves of the card text, with the blank between them dropped.
    EXPECT_EQ(home.nodeCardNode(), kHongKong);
    EXPECT_EQ(home.nodeCardTone(), QStringLiteral("primary"));
    EXPECT_EQ(home.trafficBannerText(), QString());
}

// A picture of the home page's node card showing the automatic choice, for people to look at (with
// PENDRIX_PAGE_SHOTS set): the node's name stays whole under "自动选择 ->".
TEST_F(HomeScreenTest, NodeCardPicture)
{
    if (PageWindow::shotsFolder().isEmpty())
        GTEST_SKIP() << "PENDRIX_PAGE_SHOTS names no folder";
    // Qt Quick Controls takes its style only before the first QML that imports it is loaded, so
    // this comes before any page is shown.
    QQuickStyle::setStyle(QStringLiteral("Material"));
    registerQmlModules();
    signInDemo();
    awaitTask(UserProvider::instance().fetchUserInfo());
    // The palette is shared by the whole process, so its setting is kept and put back after both
    // pictures.
    const bool wasDark = ShellPalette::instance().dark();
    for (const bool dark : {false, true}) {
        ShellPalette::instance().setDark(dark);
        PageWindow pages;
        QQuickItem* item = pages.show(QStringLiteral("qrc:/Pendrix/Home/HomeScreen.qml"));
        // Here the QML creates the HomeScreen, so the test looks it up inside the shown item. The
        // pointer is good only until the page closes.
        auto* home = item->findChild<HomeScreen*>();
        ASSERT_NE(home, nullptr);
        // Without this wait the picture could show the loading message instead of a node.
        ASSERT_TRUE(waitUntil([&] { return !home->nodeCardNode().isEmpty(); }, 20s)) << logs.joined().toStdString();
        pages.save(dark ? QStringLiteral("home-node-card-dark.png") : QStringLiteral("home-node-card.png"), 1500ms);
        pages.close();
    }
    ShellPalette::instance().setDark(wasDark);
}

TEST_F(HomeScreenTest, ConnectsAndDisconnectsWithTheStatusBetween)
{
    signInDemo();
    HomeScreen home;
    startAndSettle(home);
    QStringList statuses;
    // The signal can come several times with the same text. Repeats in a row are dropped, so the
    // list holds one entry for each change of status.
    QObject::connect(&home, &HomeScreen::changed, [&] {
        if (statuses.isEmpty() || statuses.last() != home.statusText())
            statuses << home.statusText();
    });

    awaitTask(home._toggleProxyConnection(), 30s);
    EXPECT_TRUE(home.isConnected()) << logs.joined().toStdString();
    EXPECT_EQ(proxy().status().state, ProxyState::running);
    EXPECT_TRUE(systemProxyOn());
    EXPECT_EQ(home.statusText(), QStringLiteral("已连接"));
    EXPECT_EQ(home.statusTone(), QStringLiteral("primary"));

    // The same call disconnects now, because the page is connected.
    awaitTask(home._toggleProxyConnection(), 30s);
    EXPECT_FALSE(home.isConnected());
    EXPECT_FALSE(systemProxyOn());
    // Recording began after the page had settled, so the first disconnected status is not in the
    // list. Comparing the whole list proves the order and that no other status came between.
    EXPECT_EQ(statuses, QStringList({QStringLiteral("连接中..."), QStringLiteral("已连接"), QStringLiteral("断开中..."),
                                     QStringLiteral("未连接")}));
}

// Another program listens on the controller's port before the core and answers as a core would: the
// connect fails, the page never shows "已连接", a toast names the port, and the program gets nothing.
TEST_F(HomeScreenTest, AProgramHoldingTheControllerPortIsNamedAndNothingConnects)
{
    FakeHttpServer squatter;
    squatter.route(QStringLiteral("GET"), QStringLiteral("/version"), FakeResponse::text(R"({"version":"squatter"})"));
    // The program must own the very port that the core configuration names, and start() returning
    // that number confirms it. It has to listen before the connect begins.
    ASSERT_EQ(squatter.start(static_cast<quint16>(controllerPort)), controllerPort);
    signInDemo();
    HomeScreen home;
    startAndSettle(home);
    QStringList statuses;
    // Repeats are kept here, since the test only asks whether one status ever appeared.
    QObject::connect(&home, &HomeScreen::changed, [&] { statuses << home.statusText(); });

    awaitTask(home._toggleProxyConnection(), 30s);
    EXPECT_FALSE(home.isConnected());
    EXPECT_EQ(home.statusText(), QStringLiteral("未连接"));
    EXPECT_FALSE(statuses.contains(QStringLiteral("已连接")));
    EXPECT_FALSE(systemProxyOn());
    EXPECT_EQ(toasts(), QStringList{QStringLiteral("端口 %1 已被其他程序占用，请关闭占用该端口的程序后重试").arg(controllerPort)});
    // Not even the version route may be asked, so neither a request nor the controller's secret
    // reaches the foreign program.
    EXPECT_TRUE(squatter.requests().isEmpty());
}

TEST_F(HomeScreenTest, WithoutASubscriptionTheConnectButtonDoesNothing)
{
    signInDemo();
    // The download fails, so the page settles with no subscription at all.
    panel.route("GET", "/api/v1/client/subscribe", FakeResponse::withStatus(500));
    demo()["plan_id"] = nullptr;  // a refusal would show a toast: none may come
    HomeScreen home;
    startAndSettle(home);
    EXPECT_FALSE(home.subscription());
    EXPECT_EQ(proxy().selectedNode(), QString());
    QSignalSpy jumps(&home, &HomeScreen::shopJumpRequested);
    // The tap has to end before the plan is looked at. Had the plan check run, the missing plan
    // would have led to a toast and a jump, as in the NoPlanShopOn row.
    awaitTask(home._toggleProxyConnection());
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_EQ(jumps.count(), 0);
    EXPECT_EQ(proxy().status().state, ProxyState::stopped);
    EXPECT_EQ(home.nodeCardText(), QStringLiteral("请购买套餐"));
    EXPECT_EQ(home.nodeCardNode(), QString());
    EXPECT_EQ(home.nodeCardTone(), QStringLiteral("warning"));
}

// A plan that does not allow the proxy: the toast, and where the page sends the user.
struct Refusal {
    // Becomes part of the test's name, where gtest accepts only letters, digits and underscores.
    const char* name;
    // Changes the panel's record of the demo account before the sign-in reads it.
    std::function<void(FakeV2boardPanel::Json&)> account;
    bool shop;
    const char* toast;
    const char* jump;  // "" for none
    // An empty text means that no banner is shown, and that is checked as well.
    const char* banner;
};

// gtest finds this by argument lookup and prints the row's name in place of its raw bytes.
void PrintTo(const Refusal& c, std::ostream* os)
{
    *os << c.name;
}

class RefusalTest : public HomeScreenTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(RefusalTest, ToastsAndOffersTheShop)
{
    const Refusal& c = GetParam();
    useShop(c.shop);
    // Has to come before signInDemo(), which fetches the user from this record into UserProvider.
    c.account(demo());
    signInDemo();
    HomeScreen home;
    startAndSettle(home);
    ASSERT_TRUE(home.subscription()) << logs.joined().toStdString();
    // Clears whatever the loading may have shown, so that only the tap's own toast is compared.
    ToastService::instance().reset();
    QSignalSpy jumps(&home, &HomeScreen::shopJumpRequested);

    awaitTask(home._toggleProxyConnection());
    EXPECT_EQ(toasts(), QStringList({QString::fromUtf8(c.toast)}));
    // Tests the first character: a zero there means an empty text, so no jump is expected.
    if (*c.jump) {
        ASSERT_EQ(jumps.count(), 1);
        EXPECT_EQ(jumps.at(0).at(0).toString(), QString::fromUtf8(c.jump));
    } else {
        EXPECT_EQ(jumps.count(), 0);
    }
    EXPECT_EQ(proxy().status().state, ProxyState::stopped);
    // A refused tap has to release the busy flag as a finished one does.
    EXPECT_FALSE(home.isToggling());
    EXPECT_EQ(home.trafficBannerText(), QString::fromUtf8(c.banner));
}

// The LL suffix makes the product 64-bit, which the rows need: 60 times this is 64424509440, far
// beyond 32 bits. The fixture's own constant is a protected member and cannot be reached from this
// table.
const qint64 kGB = 1024LL * 1024 * 1024;

// 60 GB up and 40 GB down make 100 GB, which uses up the demo plan. What follows depends on the
// shop and the plan: the default plan leads to the traffic reset, plan 2 to the shop tab, and with
// the shop off there is no jump. In the last row the plan has also expired, since 1000 seconds
// after the 1970 epoch is long past. The toast then speaks of the expiry first, while the banner
// still speaks of the traffic.
const Refusal kRefusals[] = {
    {"NoPlanShopOn", [](auto& user) { user["plan_id"] = nullptr; }, true, "您还没有订阅套餐，请先购买套餐", "tab", ""},
    {"NoPlanShopOff", [](auto& user) { user["plan_id"] = nullptr; }, false, "您还没有订阅套餐，请先购买套餐", "", ""},
    {"TrafficUsedUpWithResetPrice",
     [](auto& user) { user["u"] = 60 * kGB; user["d"] = 40 * kGB; }, true, "您的流量已用完，请购买流量或续费",
     "resetTraffic", "流量已用完，点击购买重置流量"},
    {"TrafficUsedUpWithoutResetPrice",
     [](auto& user) { user["plan_id"] = 2; user["u"] = 60 * kGB; user["d"] = 40 * kGB; }, true,
     "您的流量已用完，请购买流量或续费", "tab", "流量已用完，去商店升级套餐"},
    {"TrafficUsedUpShopOff",
     [](auto& user) { user["u"] = 60 * kGB; user["d"] = 40 * kGB; }, false, "您的流量已用完，请购买流量或续费", "",
     "流量已用完，请联系客服或续费"},
    {"ExpiredAndUsedUp",
     [](auto& user) { user["expired_at"] = 1000; user["u"] = 60 * kGB; user["d"] = 40 * kGB; }, true,
     "您的套餐已过期，请续费", "tab", "流量已用完，点击购买重置流量"},
};

// Names each case after its row, for example Home/RefusalTest.ToastsAndOffersTheShop/NoPlanShopOn.
INSTANTIATE_TEST_SUITE_P(Home, RefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

// With the user settled, the same account gets a toast from the page. While the user is being
// fetched again, the page lets the tap through, and ProxyService blocks it with a log line and no
// toast.
TEST_F(HomeScreenTest, WhileTheUserLoadsTheTapIsNotRefusedHereAndProxyServiceDecides)
{
    demo()["plan_id"] = nullptr;
    signInDemo();
    HomeScreen home;
    startAndSettle(home);
    ASSERT_TRUE(home.subscription());
    ToastService::instance().reset();
    // The task is deliberately not awaited: it starts at once and is still open when the tap
    // comes, which the next line confirms.
    UserProvider::instance().fetchUserInfo();  // runs while the tap comes
    ASSERT_TRUE(UserProvider::instance().isLoading());
    awaitTask(home._toggleProxyConnection(), 30s);
    EXPECT_TRUE(toasts().isEmpty());
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[ProxyService] 连接被阻止: 您还没有订阅套餐，请先购买套餐")))
        << logs.joined().toStdString();
    EXPECT_FALSE(home.isConnected());
    EXPECT_EQ(home.statusText(), QStringLiteral("未连接"));
    // Lets the open fetch finish before the fixture is torn down and the user is logged out.
    ASSERT_TRUE(waitUntil([] { return !UserProvider::instance().isLoading(); }));
}

// The node the page shows after the subscription loaded, by the remembered one.
struct Restore {
    const char* name;
    bool remember;
    QString stored;  // ProxyService's selected node before the page loads
    QString shown;
    QString held;  // ProxyService's selected node afterwards
};

void PrintTo(const Restore& c, std::ostream* os)
{
    *os << c.name;
}

class RestoreLastNodeTest : public HomeScreenTest, public ::testing::WithParamInterface<Restore> {};

TEST_P(RestoreLastNodeTest, KeepsAPresentNodeAndFallsBackToTheAutomaticChoice)
{
    const Restore& c = GetParam();
    // Both values are stored before the page exists, because it reads them while loading.
    awaitTask(ProxyService::setRememberLastNode(c.remember));
    awaitTask(proxy().setSelectedNode(c.stored));
    signInDemo();
    HomeScreen home;
    startAndSettle(home);
    EXPECT_EQ(home.selectedNodeName(), c.shown);
    // The page's own choice is checked at once, but ProxyService may take it over a little later,
    // so this side is waited for.
    EXPECT_TRUE(waitUntil([&] { return proxy().selectedNode() == c.held; })) << proxy().selectedNode().toStdString();
    if (c.remember && c.stored == QStringLiteral("已下线节点"))
        EXPECT_TRUE(logs.lines().contains(QStringLiteral("[HomeScreen] 上次节点已不存在: 已下线节点，回退到自动选择")));
}

// A stored node is restored only when remembering is on and the subscription still has it.
// Otherwise the automatic choice is shown and also replaces the stored value: with remembering
// off, the stored Japanese node is gone from ProxyService afterwards.
const Restore kRestores[] = {
    {"RememberedNodePresent", true, kJapan, kJapan, kJapan},
    {"RememberedAutomaticChoice", true, kAutoChoice, kAutoChoice, kAutoChoice},
    {"RememberedNodeGone", true, QStringLiteral("已下线节点"), kAutoChoice, kAutoChoice},
    {"NothingRemembered", true, QString(), kAutoChoice, kAutoChoice},
    {"RememberingOff", false, kJapan, kAutoChoice, kAutoChoice},
};

INSTANTIATE_TEST_SUITE_P(Home, RestoreLastNodeTest, ::testing::ValuesIn(kRestores),
                         [](const auto& info) { return std::string(info.param.name); });

// autoSelectedNodeOf() is static and works on the groups alone, so this needs no fixture, panel or
// core.
TEST(HomeAutoGroup, ChoosesTheGroupByNameThenTypeThenTheUsualOutboundNames)
{
    using Json = nlohmann::ordered_json;
    struct Case {
        const char* name;
        Json groups;
        // Empty when no group yields a node.
        std::optional<QString> now;
    };
    // A group with the automatic-choice name wins even when listed second. If it has no current
    // node the search ends there, so B is not taken, but a null record is passed over. Types are
    // then compared without regard to case, as URL-Test shows. Last come the usual outbound names
    // in a fixed order of their own: GLOBAL gives G although Proxy is listed first. A selector
    // named Vemra matches none of these steps.
    const Case cases[] = {
        {"named group first", Json{{"🔰国外流量", {{"type", "select"}, {"now", "A"}}}, {"♻️ 自动选择", {{"type", "url-test"}, {"now", "N"}}}},
         QStringLiteral("N")},
        {"named group without now stops there", Json{{"自动选择", {{"type", "select"}}}, {"Auto", {{"type", "url-test"}, {"now", "B"}}}},
         std::nullopt},
        {"named group without a record falls to the type", Json{{"自动选择", nullptr}, {"Auto", {{"type", "URL-Test"}, {"now", "B"}}}},
         QStringLiteral("B")},
        {"fallback type", Json{{"Vemra", {{"type", "Selector"}, {"now", "X"}}}, {"Backup", {{"type", "fallback"}, {"now", "F"}}}},
         QStringLiteral("F")},
        {"outbound names in order", Json{{"Proxy", {{"type", "Selector"}, {"now", "P"}}}, {"GLOBAL", {{"type", "Selector"}, {"now", "G"}}}},
         QStringLiteral("G")},
        {"outbound name without now is passed over", Json{{"国外流量", {{"type", "Selector"}}}, {"代理", {{"type", "Selector"}, {"now", "D"}}}},
         QStringLiteral("D")},
        {"nothing fits", Json{{"Vemra", {{"type", "Selector"}, {"now", "X"}}}}, std::nullopt},
        {"no groups", Json::object(), std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HomeScreen::autoSelectedNodeOf(c.groups), c.now) << c.name;
    // Unlike a null record, a text in place of the record is an error and throws.
    EXPECT_THROW(HomeScreen::autoSelectedNodeOf(Json{{"♻️ 自动选择", "not a map"}}), std::exception);
}

TEST_F(HomeScreenTest, TheNodeCardShowsTheNodeProxyServiceHoldsAfterTheList)
{
    signInDemo();
    HomeScreen home;
    startAndSettle(home);
    awaitTask(home._toggleProxyConnection(), 30s);
    ASSERT_EQ(proxy().status().state, ProxyState::running) << logs.joined().toStdString();
    // Gives the navigator one page as a base, so depth 2 means the list is open and depth 1 that
    // it has closed.
    NavigationService::instance().resetTo(QStringLiteral("/main"));

    // The list picks a node that the core does not know: it never reaches the core, and the list
    // closes with it all the same.
    home.tapNodeCard();
    ASSERT_TRUE(waitUntil([] { return NavigationService::instance().depth() == 2; }));
    EXPECT_EQ(NavigationService::instance().currentPage(), QStringLiteral("qrc:/Pendrix/Home/NodeSelection.qml"));
    // The navigator here holds only the page's address, so the test creates the list object itself
    // and taps in it.
    NodeSelection list;
    // This one-node subscription is made up on the spot, and its node is not among the three in
    // the core's configuration.
    list.start(Subscription::real({ProxyNode(QStringLiteral("9"), QStringLiteral("幽灵节点"), QStringLiteral("ss"),
                                             QStringLiteral("127.0.0.1"), 9, QStringLiteral("x"), QStringLiteral("aes-128-gcm"))}),
               home.selectedNodeName(), true);
    // Row 0 is the automatic choice, so row 1 is the first node of the list.
    list.tapRow(1);
    ASSERT_TRUE(waitUntil([] { return NavigationService::instance().depth() == 1; }, 20s)) << logs.joined().toStdString();
    EXPECT_EQ(proxy().selectedNode(), kAutoChoice);
    EXPECT_TRUE(waitUntil([&] { return home.nodeCardText() == QStringLiteral("自动选择 -> ") + kHongKong; }))
        << home.nodeCardText().toStdString();

    // A node the core knows is shown once ProxyService holds it.
    home.tapNodeCard();
    ASSERT_TRUE(waitUntil([] { return NavigationService::instance().depth() == 2; }));
    NodeSelection second;
    // This time the list gets the page's real subscription, where row 2 is the second node, the
    // Japanese one.
    second.start(*home.subscription(), home.selectedNodeName(), true);
    second.tapRow(2);
    ASSERT_TRUE(waitUntil([] { return NavigationService::instance().depth() == 1; }, 20s));
    EXPECT_EQ(proxy().selectedNode(), kJapan);
    EXPECT_TRUE(waitUntil([&] { return home.nodeCardText() == kJapan; })) << home.nodeCardText().toStdString();
    EXPECT_EQ(home.nodeCardNode(), kJapan);
    EXPECT_EQ(home.nodeCardLead(), QString());
    // With a fixed node chosen, the page must no longer hold a node from the automatic choice.
    EXPECT_FALSE(home.autoSelectedNode());
}

TEST_F(HomeScreenTest, ThePurchaseEventLoadsTheSubscriptionAgain)
{
    signInDemo();
    HomeScreen home;
    startAndSettle(home);
    const QString download = QStringLiteral("/api/v1/client/subscribe");
    // The first load has already downloaded the subscription, so the test looks for a rise over
    // this count and not for a fixed number.
    const int before = panel.countTo(download);
    RefreshEventBus::instance().fire(RefreshEvent{});
    // Firing the event does not wait for the download, so the count is polled.
    ASSERT_TRUE(waitUntil([&] { return panel.countTo(download) > before; }, 20s));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("[HomeScreen] 收到套餐购买事件，刷新订阅...")));
}

}  // namespace home_screen_test
}  // namespace app::test
