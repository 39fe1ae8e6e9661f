// The main frame: its tabs (the shop while it is enabled, the profile page last), the exit on a second back
// press, the return to the login page when the signed-in user is lost, and the customer-service banner.

#include "common/manual_clock.h"
#include "panel/auth_service.h"
#include "panel/token_service.h"
#include "screens/home/main_screen.h"
#include "screens_test_support.h"
#include "state/user_provider.h"
#include "support/chatwoot_message.h"
#include "support/customer_service.h"

#include <QSignalSpy>

using namespace std::chrono_literals;

namespace app::test {
namespace main_screen_test {

// Checks the main frame from outside, through its tab list, its signals and the shared services it
// works with. The fixture's tests build their own frame, drive it with back presses, shop jumps,
// user changes or customer-service messages, and read the result from the frame, the page stack,
// the toasts and the log. The user, the configuration and the exit action are process-wide, so the
// fixture signs out before and after a test and replaces the exit with a counter. Timed tests
// create the manual clock before the frame and move time only by advancing it.
class MainScreenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        awaitTask(UserProvider::instance().logout());
        MainScreen::setExitAction([this] { ++exits; });
    }
    void TearDown() override
    {
        // The action set in SetUp captures this fixture, so it has to go before the fixture is
        // destroyed.
        MainScreen::setExitAction(nullptr);
        awaitTask(UserProvider::instance().logout());
    }

    // Runs of the exit action; GoogleTest builds a new fixture for each test, so it starts at 0.
    int exits = 0;
};

TEST_F(MainScreenTest, TheShopTabFollowsTheShopSwitchAndTheJumpsLandThere)
{
    {
        MainScreen frame;
        ASSERT_EQ(frame.tabCount(), 3);
        EXPECT_EQ(frame.tabs().value(0).toMap().value(QStringLiteral("page")).toString(), QStringLiteral("home"));
        EXPECT_EQ(frame.tabs().value(0).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("首页"));
        EXPECT_EQ(frame.tabs().value(1).toMap().value(QStringLiteral("page")).toString(), QStringLiteral("shop"));
        EXPECT_EQ(frame.tabs().value(1).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("商店"));
        EXPECT_EQ(frame.shopTabIndex(), 1);
        EXPECT_EQ(frame.tabs().value(2).toMap().value(QStringLiteral("name")).toString(), QStringLiteral("我的"));
        EXPECT_EQ(frame.profileTabIndex(), 2);

        QSignalSpy jumps(&frame, &MainScreen::shopJumpRequested);
        frame.openShopPlan(7);
        EXPECT_EQ(frame.currentIndex(), 1);
        // Back to home first, so that index 1 after the second jump can only come from that jump.
        frame.switchTab(0);
        frame.openShopResetTraffic();
        EXPECT_EQ(frame.currentIndex(), 1);
        ASSERT_EQ(jumps.size(), 2);
        // The signal carries the kind of jump and a plan id; the traffic reset has no plan and
        // sends 0.
        EXPECT_EQ(jumps.at(0), QVariantList({QStringLiteral("plan"), qint64(7)}));
        EXPECT_EQ(jumps.at(1), QVariantList({QStringLiteral("resetTraffic"), qint64(0)}));
    }

    AppConfig config = AppConfigService::instance().config();
    config.features.shop.enable = false;
    useConfig(config);
    // A new frame, built after the shop went off: the profile page moves up from index 2 to 1.
    MainScreen frame;
    ASSERT_EQ(frame.tabCount(), 2);  // home and profile
    EXPECT_FALSE(frame.shopTabIndex());
    EXPECT_EQ(frame.profileTabIndex(), 1);
    frame.switchTab(1);
    frame.openShopResetTraffic();
    frame.openShopPlan(7);
    EXPECT_EQ(frame.currentIndex(), 1);  // the jumps into a shop that is off change nothing
    EXPECT_EQ(log.lines().filter(QStringLiteral("[MainScreen] 商店功能已关闭，无法跳转")).size(), 2);
}

TEST_F(MainScreenTest, ASecondBackWithinTwoSecondsClosesTheApplication)
{
    ManualClock clock;
    MainScreen frame;
    frame.onBackPressed();
    EXPECT_EQ(toasts(), QStringList({QStringLiteral("再按一次退出应用")}));
    clock.advance(1999ms);
    EXPECT_TRUE(ToastService::instance().visible());  // the hint stays 2 s
    clock.advance(1ms);
    EXPECT_FALSE(ToastService::instance().visible());

    // 2.0 s after the first: another hint, and the time moves on.
    frame.onBackPressed();
    // Exactly 2000 ms no longer counts as a second press, so this one only starts a new window.
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(toasts().size(), 2);
    EXPECT_EQ(frame.lastBackPress(), clock.now());

    clock.advance(1900ms);
    // 1900 ms after the second press but 3900 ms after the first: the window is measured from the
    // latest hint.
    frame.onBackPressed();
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(toasts().size(), 2);
}

TEST_F(MainScreenTest, LosingALoadedUserReturnsToTheLoginPageAlone)
{
    NavigationService::instance().resetTo(QStringLiteral("/main"));
    MainScreen frame;
    frame.start();
    // Changes before any user was loaded send nobody anywhere.
    emit UserProvider::instance().changed();
    EXPECT_EQ(pages(), QStringList{"/main"});
    EXPECT_FALSE(frame.hasUserEverLoaded());

    signInDemo();
    awaitTask(UserProvider::instance().fetchUserInfo());
    ASSERT_TRUE(frame.hasUserEverLoaded()) << log.joined().toStdString();
    // A second page on the stack, so that finding the login page alone shows that the whole stack
    // was replaced.
    NavigationService::instance().pushNamed(QStringLiteral("/about"));

    // The panel no longer accepts the sign-in.
    panel.revokeTokens();
    awaitTask(UserProvider::instance().fetchUserInfo());
    EXPECT_FALSE(UserProvider::instance().hasUser());
    EXPECT_EQ(pages(), QStringList{"/login"});
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[MainScreen] ⚠️ 检测到用户已登出（可能是认证失效），跳转到登录页")));
}

ChatwootMessage agentMessage(std::optional<QString> content, QStringList types = {}, std::optional<QString> sender = {})
{
    ChatwootMessage message;
    // Every message built here gets this id, so the banner tests also need repeated ids to be
    // shown and not dropped as duplicates.
    message.id = 7;
    message.messageType = 1;
    message.content = std::move(content);
    for (const QString& type : types)
        message.attachments << ChatwootAttachment{type, {}, {}, {}};
    // Without a name the sender stays unset, which the banner shows as 客服.
    if (sender)
        message.sender = ChatwootSender{1, *sender, {}, QStringLiteral("user")};
    return message;
}

TEST(MainScreenBanner, AttachmentLabels)
{
    struct Case {
        std::optional<QString> content;
        QStringList types;
        const char* text;
    };
    // Images come before other attachments whatever their order in the message. Audio, file, image
    // gives one image and two others, hence "[图片] [附件×2]"; a count appears only from two up. An
    // attachment with an empty type adds no label, and a null or empty text leaves no space in
    // front of the labels.
    const Case cases[] = {
        {QStringLiteral("你好"), {}, "你好"},
        {std::nullopt, {"image"}, "[图片]"},
        {QStringLiteral("看图"), {"image", "image", "file"}, "看图 [图片×2] [附件]"},
        {QString(), {"audio", "file", "image"}, "[图片] [附件×2]"},
        {QStringLiteral("只有文字"), {""}, "只有文字"},
        {std::nullopt, {""}, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MainScreen::formatAttachmentLabel(agentMessage(c.content, c.types)), QString::fromUtf8(c.text)) << c.text;
}

// A long message reaches the banner cut: the banner shows four lines of it at most.
TEST_F(MainScreenTest, TheBannerGetsTheBeginningOfALongMessage)
{
    ManualClock clock;
    MainScreen frame;
    frame.start();
    const QString exact(MainScreen::kBannerMaxChars, QChar(0x4E2D));
    emit CustomerService::instance().newMessage(agentMessage(exact, {}));
    EXPECT_EQ(frame.bannerText(), exact);
    // A full interval passes, so the next message shows at once instead of being held back.
    clock.advance(MainScreen::kBannerMinInterval);
    emit CustomerService::instance().newMessage(agentMessage(QStringLiteral("开头") + QString(20000, QChar(0x4E2D)), {}));
    // 20002 characters come in; the banner keeps the first kBannerMaxChars and adds the ellipsis,
    // which makes the one extra.
    EXPECT_EQ(frame.bannerText().size(), MainScreen::kBannerMaxChars + 1);
    EXPECT_TRUE(frame.bannerText().startsWith(QStringLiteral("开头中")));
    EXPECT_TRUE(frame.bannerText().endsWith(QChar(0x2026)));
}

TEST_F(MainScreenTest, AgentMessagesShowTheBannerUnlessTheChatIsOpen)
{
    ManualClock clock;
    MainScreen frame;
    frame.start();
    CustomerService& service = CustomerService::instance();
    QSignalSpy changes(&frame, &MainScreen::bannerChanged);

    emit service.newMessage(agentMessage(QStringLiteral("您好，请问有什么可以帮您？"), {}, QStringLiteral("小王")));
    EXPECT_TRUE(frame.bannerShown());
    EXPECT_EQ(frame.bannerSender(), QStringLiteral("小王"));
    EXPECT_EQ(frame.bannerText(), QStringLiteral("您好，请问有什么可以帮您？"));
    EXPECT_FALSE(log.contains(QStringLiteral("请问有什么")));  // the message stays out of the log
    EXPECT_EQ(changes.count(), 1);

    // Messages that come faster than the banner changes: the newest shows at the end of the interval,
    // in the same banner; no sender reads "客服", no text "[附件]".
    const int serial = frame.bannerSerial();
    for (int i = 0; i < 50; ++i)
        emit service.newMessage(agentMessage(QStringLiteral("刷屏 %1").arg(i)));
    emit service.newMessage(agentMessage(std::nullopt, {""}));
    // All 51 messages fall into the interval of the first banner, so none of them is shown yet.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(frame.bannerText(), QStringLiteral("您好，请问有什么可以帮您？"));
    clock.advance(MainScreen::kBannerMinInterval - 1ms);
    EXPECT_EQ(changes.count(), 1);
    clock.advance(1ms);
    EXPECT_EQ(changes.count(), 2);
    // The serial goes up by one for the whole burst, not once per message.
    EXPECT_EQ(frame.bannerSerial(), serial + 1);
    EXPECT_EQ(frame.bannerSender(), QStringLiteral("客服"));
    // The label function gives an empty string for such a message, as AttachmentLabels shows, so
    // the banner needs this fallback.
    EXPECT_EQ(frame.bannerText(), QStringLiteral("[附件]"));
    // A message after a quiet interval shows at once.
    clock.advance(MainScreen::kBannerMinInterval);
    emit service.newMessage(agentMessage(QStringLiteral("安静之后")));
    EXPECT_EQ(changes.count(), 3);
    EXPECT_EQ(frame.bannerText(), QStringLiteral("安静之后"));

    frame.dismissBanner();
    EXPECT_FALSE(frame.bannerShown());

    service.setChatOpen(true);
    emit service.newMessage(agentMessage(QStringLiteral("又一条")));
    // The chat is open only while the message arrives; closing it afterwards does not bring the
    // message back.
    service.setChatOpen(false);
    EXPECT_FALSE(frame.bannerShown());
    EXPECT_TRUE(log.lines().contains(QStringLiteral("[MainScreen] 对话页面已打开，跳过通知")));
}

}  // namespace main_screen_test
}  // namespace app::test
