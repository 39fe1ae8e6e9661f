/*
 * Lets the user change reminder and renewal settings and bind or unbind Telegram, with
 * UserProvider as the source of the shown values. The constructor ties each switch to
 * updateReminderSetting() and copies the user's values again whenever UserProvider reports a
 * change. start() runs loadInfo(), which brings the bot name for openTelegramBot() and the
 * subscription link for copyBindCommand(). A successful write or unbinding fetches the user info
 * again instead of editing a local copy. The coroutines test a QPointer before they touch the page
 * after a wait.
 */
#include "user_settings_screen.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "panel/user_api.h"
#include "platform/url_launcher.h"
#include "state/user_provider.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>

#include <exception>

namespace app {

namespace {

const QString kNetworkTrouble = QStringLiteral("您的网络似乎有点问题，请稍后重试");

QString flagText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

}  // namespace

UserSettingsScreen::UserSettingsScreen(QObject* parent)
    : QObject(parent)
{
    // Pairs each switch with the name of its setting in the request. A new switch needs an entry
    // here and a line in syncSwitches().
    const struct {
        LoadingToggleSwitch* toggle;
        QString key;
    } switches[] = {{&_expire, QStringLiteral("remind_expire")},
                    {&_traffic, QStringLiteral("remind_traffic")},
                    {&_renewal, QStringLiteral("auto_renewal")}};
    for (const auto& [toggle, key] : switches) {
        LoadingToggleSwitch* shown = toggle;
        toggle->setOnTap([](bool current) {
            logLine(u"UserSettings", QStringLiteral("Switch tapped, current: ") + flagText(current));
        });
        // Asks for the opposite of the value shown when the action runs. The pointer and the key
        // are captured by value because the table ends with the constructor, while the switch is a
        // member and lives as long as the page.
        toggle->setAction([this, shown, key]() { return updateReminderSetting(key, !shown->value()); });
    }
    // Passing this as the context makes Qt drop the connection when the page is destroyed, so the
    // lambda cannot run on a dead object.
    connect(&UserProvider::instance(), &UserProvider::changed, this, [this] {
        syncSwitches();
        emit changed();
    });
    // The signal reports later changes; the user already held has to be copied once by hand.
    syncSwitches();
}

void UserSettingsScreen::openUserSettings()
{
    NavigationService::instance().pushNamed(QStringLiteral("/user-settings"));
}

void UserSettingsScreen::syncSwitches()
{
    // With no user present all three switches show false.
    const std::optional<User>& user = UserProvider::instance().user();
    _expire.setValue(user && user->remindExpire);
    _traffic.setValue(user && user->remindTraffic);
    _renewal.setValue(user && user->autoRenewal);
}

bool UserSettingsScreen::telegramBound() const
{
    const std::optional<User>& user = UserProvider::instance().user();
    // A missing id, 0 or a negative id counts as not bound.
    return user && user->telegramId && *user->telegramId >= 1;
}

bool UserSettingsScreen::renewalOffered() const
{
    const std::optional<User>& user = UserProvider::instance().user();
    // Needs a user with a plan as well as a fitting panel kind; the value of the plan id does not
    // matter, just its presence.
    return user && user->planId && AppConfigService::instance().isQuorrelOrV2boardRuel();
}

bool UserSettingsScreen::inAppUnbind() const
{
    return AppConfigService::instance().isQuorrelOrV2boardRuel();
}

bool UserSettingsScreen::showTelegram() const
{
    // An account that is already bound keeps the section even when binding is not offered, so it
    // can still be unbound.
    return UserProvider::instance().canBindTelegram() || telegramBound();
}

void UserSettingsScreen::start()
{
    if (_started)
        return;
    _started = true;
    loadInfo();  // runs on its own; it checks that the page still exists after every wait
}

QCoro::Task<> UserSettingsScreen::loadInfo()
{
    QPointer<UserSettingsScreen> self(this);
    // The two requests run one after the other. An unsuccessful first answer still lets the second
    // run, but an exception skips the rest and is logged without a toast.
    try {
        UserApi api;
        const ApiResult<Json> bot = co_await api.getTelegramBotInfo();
        if (!self)
            co_return;
        // The type is checked before the lookup, and a "username" that is missing or not a string
        // becomes an empty name.
        if (bot.success && bot.data && bot.data->is_object()) {
            const auto it = bot.data->find("username");
            const QString name = it != bot.data->end() && it->is_string() ? QString::fromStdString(it->get<std::string>())
                                                                          : QString();
            // A Telegram user name is 5 to 32 letters, digits or "_"; anything else from the panel is
            // not offered as a link.
            static const QRegularExpression botName(QStringLiteral("^[A-Za-z0-9_]{5,32}$"));
            // "my-bot" fails because of the hyphen and "abc" because of its length; both store an
            // empty name, which openTelegramBot() reports as unavailable.
            _botUsername = botName.match(name).hasMatch() ? name : QString();
            // Announced right away, so the bot name can appear while the second request is still
            // waiting.
            emit changed();
        }
        const ApiResult<SubscribeInfo> info = co_await api.getSubscribeInfo();
        if (!self)
            co_return;
        if (info.success && info.data) {
            // A missing link becomes an empty string, which makes hasSubscribeUrl() false and
            // copyBindCommand() refuse.
            _subscribeUrl = info.data->subscribeUrl.value_or(QString());
            emit changed();
        }
    } catch (const std::exception& error) {
        logLine(u"UserSettingsScreen", QStringLiteral("加载信息失败: ") + QString::fromUtf8(error.what()));
    }
}

QCoro::Task<bool> UserSettingsScreen::updateReminderSetting(QString key, bool value)
{
    // Guards the toasts alone. The key is a by-value parameter, so the coroutine owns its copy,
    // and the result can be returned without the page.
    QPointer<UserSettingsScreen> self(this);
    Json body = Json::object();
    // The body holds just the changed setting, for example {"auto_renewal": 1}, so the other
    // settings are not sent.
    body[key.toStdString()] = value ? 1 : 0;
    try {
        UserApi api;
        const ApiResult<bool> result = co_await api.update(body);
        if (result.success) {
            co_await UserProvider::instance().fetchUserInfo();
            if (self)
                ToastService::instance().show(QStringLiteral("设置已更新"));
            co_return value;
        }
        if (self) {
            const QString message = result.message.value_or(QString());
            // An absent message and an empty one are treated alike, so the toast never comes up
            // blank.
            ToastService::instance().show(message.isEmpty() ? QStringLiteral("更新失败") : message);
        }
    } catch (const std::exception& error) {
        logLine(u"UserSettingsScreen", QStringLiteral("更新设置失败: ") + QString::fromUtf8(error.what()));
        if (self)
            ToastService::instance().show(kNetworkTrouble);
    }
    // Reached after a refusal or an exception. The action asked for the opposite of the shown
    // value, so !value is the old one: a tap on an off switch asks for true, and a failure returns
    // false.
    co_return !value;
}

void UserSettingsScreen::copyBindCommand()
{
    // The link is part of the command, so without it nothing is copied and the clipboard keeps its
    // content.
    if (_subscribeUrl.isEmpty()) {
        ToastService::instance().show(QStringLiteral("订阅链接不可用"));
        return;
    }
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QStringLiteral("/bind ") + _subscribeUrl);
    ToastService::instance().show(QStringLiteral("绑定命令已复制"));
}

void UserSettingsScreen::copyUnbindCommand()
{
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(QStringLiteral("/unbind"));
    ToastService::instance().show(QStringLiteral("解绑命令已复制"));
}

void UserSettingsScreen::openTelegramBot()
{
    if (_botUsername.isEmpty()) {
        ToastService::instance().show(QStringLiteral("Bot 信息不可用"));
        return;
    }
    // The name comes from the panel: it becomes one path segment of Telegram's address, nothing more.
    QUrl url(QStringLiteral("https://t.me/"));
    // DecodedMode takes the name literally, so a percent sign would not be read as the start of an
    // escape.
    url.setPath(QStringLiteral("/") + _botUsername, QUrl::DecodedMode);
    // An address that may not be opened ends quietly; the toast is for an attempt that failed.
    if (!UrlLauncher::isOpenable(url))
        return;
    if (!UrlLauncher::open(url))
        ToastService::instance().show(kNetworkTrouble);
}

QCoro::Task<> UserSettingsScreen::_unbindTelegram()
{
    QPointer<UserSettingsScreen> self(this);
    DialogRequest request;
    request.title = QStringLiteral("确认解绑");
    request.message = QStringLiteral("确定要解绑 Telegram 吗？解绑后将无法通过 Telegram 接收通知。");
    request.actions = {{QStringLiteral("no"), QStringLiteral("取消")},
                       {QStringLiteral("yes"), QStringLiteral("解绑"), DialogAction::Danger}};
    const QVariant answer = co_await DialogService::instance().open(std::move(request));
    // The page may have gone while the dialog was open. Any answer other than "yes", an empty one
    // included, leaves the binding alone.
    if (!self || answer.toString() != QLatin1String("yes"))
        co_return;
    try {
        UserApi api;
        const ApiResult<bool> result = co_await api.unbindTelegram();
        if (result.success) {
            // Awaited before the success toast, so the message appears after the user info request
            // has ended.
            co_await UserProvider::instance().fetchUserInfo();
            if (self)
                ToastService::instance().show(QStringLiteral("Telegram 已解绑"));
        } else if (self) {
            const QString message = result.message.value_or(QString());
            ToastService::instance().show(message.isEmpty() ? QStringLiteral("解绑失败") : message);
        }
    } catch (const std::exception& error) {
        logLine(u"UserSettingsScreen", QStringLiteral("解绑失败: ") + QString::fromUtf8(error.what()));
        if (self)
            ToastService::instance().show(kNetworkTrouble);
    }
}

}  // namespace app
