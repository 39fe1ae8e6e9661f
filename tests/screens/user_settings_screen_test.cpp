// The notifications and Telegram page: the reminder switches against the panel, the sections each
// panel type shows, the bind and unbind commands, the bot link and the unbinding.

#include "platform/url_launcher.h"
#include "screens/home/user_settings_screen.h"
#include "screens_test_support.h"
#include "state/user_provider.h"
#include "ui/dialog_service.h"

#include <QClipboard>
#include <QGuiApplication>

using namespace app;
using namespace app::test;
using namespace std::chrono_literals;

namespace {

// Drives the notifications and Telegram page against a fake panel and checks both what it sends
// and what it shows. A test edits the demo account, signs in so that UserProvider holds that user,
// and then builds the screen, which takes its switches and sections from there. Dialogs, the link
// handler and the signed-in user are shared by the whole process, so the fixture clears them
// around the tests.
const QString updatePath = QStringLiteral("/api/v1/user/update");
const QString unbindPath = QStringLiteral("/api/v1/user/unbindTelegram");

class UserSettingsTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        DialogService::instance().reset();
        // The case without a user relies on this: a user left by an earlier test would fill the
        // sections.
        awaitTask(UserProvider::instance().logout());
    }
    void TearDown() override
    {
        DialogService::instance().reset();
        UrlLauncher::setHandler({});
        awaitTask(UserProvider::instance().logout());
    }
    // Returns a reference into the panel's account, so an edit shows in the next fetch. Make it
    // before signIn(), which does that fetch.
    FakeV2boardPanel::Json& demo() { return panel.account(FakeV2boardPanel::demoEmail()); }
    void signIn()
    {
        signInDemo();
        awaitTask(UserProvider::instance().fetchUserInfo());
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_TRUE(UserProvider::instance().user());
    }
};

TEST_F(UserSettingsTest, ReminderSwitchSendsOneKeyAsANumberAndFollowsTheUser)
{
    demo()["remind_traffic"] = 0;
    signIn();
    UserSettingsScreen screen;
    EXPECT_FALSE(screen.trafficSwitch()->value());

    awaitTask(screen.trafficSwitch()->run());
    ASSERT_EQ(panel.countTo(updatePath), 1);
    // The whole body is compared, so a second key or a true in place of 1 would fail.
    EXPECT_EQ(panel.requestsTo(updatePath).last().json(), nlohmann::ordered_json({{"remind_traffic", 1}}));
    EXPECT_TRUE(screen.trafficSwitch()->value());
    EXPECT_TRUE(UserProvider::instance().user()->remindTraffic);
    EXPECT_EQ(toasts(), QStringList{"设置已更新"});

    awaitTask(screen.trafficSwitch()->run());
    // run() turns the present value round, so the second call sends 0.
    EXPECT_EQ(panel.requestsTo(updatePath).last().json(), nlohmann::ordered_json({{"remind_traffic", 0}}));
    EXPECT_FALSE(screen.trafficSwitch()->value());
}

TEST_F(UserSettingsTest, RefusedOrFailedChangeBringsTheSwitchBack)
{
    signIn();
    const bool before = UserProvider::instance().user()->remindExpire;
    // The first reply is an error with a message of its own, which is shown. The second is a
    // successful answer whose data is false; it counts as a refusal too and gets the general text.
    const struct {
        FakeResponse reply;
        const char* toast;
    } cases[] = {
        {FakePanel::v2Error(QStringLiteral("暂不支持")), "暂不支持"},
        {FakeResponse::json({{"data", false}}), "操作失败"},
    };
    for (const auto& c : cases) {
        // Toasts pile up in a shared service, and the comparison below expects exactly one.
        ToastService::instance().reset();
        panel.route("POST", updatePath, c.reply);
        UserSettingsScreen screen;
        awaitTask(screen.expireSwitch()->run());
        EXPECT_EQ(screen.expireSwitch()->value(), before);
        EXPECT_EQ(toasts(), QStringList{QString::fromUtf8(c.toast)});
    }
}

TEST_F(UserSettingsTest, SectionsFollowTheUserAndThePanelType)
{
    {
        // no user: reminders off, no renewal, Telegram only when offered
        UserSettingsScreen screen;
        EXPECT_FALSE(screen.expireSwitch()->value());
        EXPECT_FALSE(screen.trafficSwitch()->value());
        EXPECT_FALSE(screen.renewalOffered());
        EXPECT_FALSE(screen.telegramBound());
        EXPECT_EQ(screen.showTelegram(), UserProvider::instance().canBindTelegram());
    }
    // Renewal needs both a fitting panel type and a plan: the first and the last row share a type,
    // but the last has no plan and so no renewal, while unbinding in the app stays. A Telegram id
    // of 0 counts as not bound, just like null.
    const struct {
        PanelType type;
        nlohmann::ordered_json planId;
        nlohmann::ordered_json telegramId;
        bool renewal, inAppUnbind, bound;
    } cases[] = {
        {PanelType::quorrel, 1, 12345, true, true, true},
        {PanelType::v2boardRuel, 1, nullptr, true, true, false},
        {PanelType::v2board, 1, 12345, false, false, true},
        {PanelType::xboard, 1, 0, false, false, false},
        {PanelType::quorrel, nullptr, 0, false, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        usePanel(c.type);
        demo()["plan_id"] = c.planId;
        demo()["telegram_id"] = c.telegramId;
        signIn();
        UserSettingsScreen screen;
        EXPECT_EQ(screen.renewalOffered(), c.renewal);
        EXPECT_EQ(screen.inAppUnbind(), c.inAppUnbind);
        EXPECT_EQ(screen.telegramBound(), c.bound);
        // Checked only for bound accounts: without a binding the section depends on whether the
        // panel offers one.
        if (c.bound)
            EXPECT_TRUE(screen.showTelegram());
        awaitTask(UserProvider::instance().logout());
    }
}

TEST_F(UserSettingsTest, BindCommandsAndTheBotLink)
{
    signIn();
    UserSettingsScreen screen;
    // before the information arrives
    screen.copyBindCommand();
    screen.openTelegramBot();
    // Without the loaded information neither action goes ahead; each gives its own toast instead
    // of a command or a link with a gap in it.
    EXPECT_EQ(toasts(), (QStringList{"订阅链接不可用", "Bot 信息不可用"}));

    awaitTask(screen.loadInfo());
    EXPECT_EQ(screen.botUsername(), QStringLiteral("larkvale_demo_bot"));
    ASSERT_FALSE(screen.subscribeUrl().isEmpty());
    screen.copyBindCommand();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/bind ") + screen.subscribeUrl());
    EXPECT_EQ(toasts().last(), QStringLiteral("绑定命令已复制"));
    screen.copyUnbindCommand();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("/unbind"));
    EXPECT_EQ(toasts().last(), QStringLiteral("解绑命令已复制"));

    QList<QUrl> opened;
    // Takes the place of the system browser. Returning true reports the link as opened.
    UrlLauncher::setHandler([&opened](const QUrl& url) {
        opened << url;
        return true;
    });
    screen.openTelegramBot();
    EXPECT_EQ(opened, QList<QUrl>{QUrl(QStringLiteral("https://t.me/larkvale_demo_bot"))});
}

// The bot name comes from the panel: only a Telegram user name (5 to 32 letters, digits or "_")
// becomes a link; anything else is treated as no bot information.
TEST_F(UserSettingsTest, OnlyAWellFormedBotNameBecomesALink)
{
    struct Case {
        const char* name;
        QString opened;  // "" when nothing opens
    };
    // "abcde" has exactly the least length of 5 and passes, "abcd" is one short, and the long name
    // has 37 characters, over the limit of 32. The Japanese name shows that only ASCII letters
    // count.
    const Case cases[] = {
        {"larkvale_demo_bot", "https://t.me/larkvale_demo_bot"},
        {"abcde", "https://t.me/abcde"},
        {"abcd", ""},
        {"evil/../../x?y=1#z", ""},
        {"bot name", ""},
        {"a_very_long_bot_name_that_is_too_long", ""},
        {"ボットbot", ""},
    };
    signIn();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ToastService::instance().reset();
        panel.route("GET", "/api/v1/user/telegram/getBotInfo", FakePanel::v2Data({{"username", c.name}}));
        UserSettingsScreen screen;
        awaitTask(screen.loadInfo());
        QList<QUrl> opened;
        UrlLauncher::setHandler([&opened](const QUrl& url) {
            opened << url;
            return true;
        });
        screen.openTelegramBot();
        // The handler holds a reference to this round's list, so it is removed before the list
        // goes out of scope.
        UrlLauncher::setHandler({});
        if (c.opened.isEmpty()) {
            EXPECT_TRUE(opened.isEmpty());
            EXPECT_EQ(toasts(), QStringList{"Bot 信息不可用"});
        } else {
            ASSERT_EQ(opened.size(), 1);
            EXPECT_EQ(opened.first().toString(), c.opened);
        }
    }
}

TEST_F(UserSettingsTest, UnbindingAsksFirst)
{
    demo()["telegram_id"] = 12345;
    signIn();
    UserSettingsScreen screen;
    ASSERT_TRUE(screen.telegramBound());

    // Refusing comes first because it leaves the account bound, so the second round can still
    // confirm on the same screen.
    for (const bool confirm : {false, true}) {
        bool done = false;
        [](UserSettingsScreen& s, bool& finished) -> QCoro::Task<> {
            co_await s._unbindTelegram();
            finished = true;
        }(screen, done);
        ASSERT_TRUE(waitUntil([] { return DialogService::instance().topId() != 0; }));
        // A copy of the request, so the title can be read without holding on to the service's
        // entry.
        const DialogRequest dialog = DialogService::instance().request(DialogService::instance().topId());
        EXPECT_EQ(dialog.title, QStringLiteral("确认解绑"));
        if (confirm)
            ASSERT_TRUE(DialogService::instance().choose(QStringLiteral("解绑")));
        else
            DialogService::instance().dismiss(DialogService::instance().topId());
        ASSERT_TRUE(waitUntil([&] { return done; }));
        // The count runs over both rounds: 0 after the refusal, then 1, so the confirmation sent a
        // single request.
        EXPECT_EQ(panel.countTo(unbindPath), confirm ? 1 : 0);
    }
    EXPECT_FALSE(screen.telegramBound());
    EXPECT_EQ(toasts().last(), QStringLiteral("Telegram 已解绑"));
}

}  // namespace
