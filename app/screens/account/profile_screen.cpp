/*
 * Presents the account page as values for QML: user card, subscription card, settings rows and a
 * first-run tour. Nearly everything is computed on each read from the user, configuration, theme
 * and customer service singletons, and a single changed signal tells the view to read again. The
 * object itself holds little more than the frame, the version text, a few once-only flags and the
 * remaining tour steps. Taps go to a named route, to a method of the frame called by name, or to a
 * coroutine that waits for a dialog or the user state and checks that the page still exists
 * afterwards.
 */
#include "profile_screen.h"

#include "config/app_config_service.h"
#include "config/panel_feature.h"
#include "log/log.h"
#include "panel/plan_variant.h"
#include "more_options.h"
#include "platform/app_info.h"
#include "platform/preferences.h"
#include "quick_links_row.h"
#include "state/theme_provider.h"
#include "state/user_provider.h"
#include "support/customer_service.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"
#include "ui/shell_palette.h"
#include "ui/toast_service.h"

#include <QMetaObject>
#include <QTimer>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <exception>

namespace app {

namespace {

void plog(const QString& message)
{
    logLine(u"ProfileScreen", message);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

UserProvider& users()
{
    return UserProvider::instance();
}

// The key comes back through tapSetting(), so a new row needs a branch there too.
QVariantMap row(const QString& key, const QString& title, const QString& subtitle, int icon)
{
    return {{QStringLiteral("key"), key},
            {QStringLiteral("title"), title},
            {QStringLiteral("subtitle"), subtitle},
            {QStringLiteral("icon"), icon}};
}

// Stored as true when a tour step is queued, which keeps that step from being queued again on
// later starts.
const QString kCustomerServiceGuide = QStringLiteral("customer_service_guide_shown");
const QString kQuickLinksGuide = QStringLiteral("quick_links_guide_shown");

}  // namespace

// Four sources feed one signal, so a getter added for any of them needs no connection of its own.
// The connections end with the page.
ProfileScreen::ProfileScreen(QObject* parent)
    : QObject(parent)
{
    connect(&UserProvider::instance(), &UserProvider::changed, this, &ProfileScreen::changed);
    connect(&ThemeProvider::instance(), &ThemeProvider::changed, this, &ProfileScreen::changed);
    connect(&ShellPalette::instance(), &ShellPalette::changed, this, &ProfileScreen::changed);
    connect(&CustomerService::instance(), &CustomerService::unreadCountChanged, this, &ProfileScreen::changed);
}

// The frame is the target of invokeFrame(). While it is null, the actions that need it do nothing.
void ProfileScreen::setFrame(QObject* frame)
{
    if (_frame == frame)
        return;
    _frame = frame;
    emit changed();
}

void ProfileScreen::start()
{
    if (_started)
        return;
    _started = true;
    // Fetches only when there is neither a user nor a request already under way, so opening the
    // page does not double a fetch started elsewhere.
    if (!users().hasUser() && !users().isLoading())
        users().fetchUserInfo();  // not awaited; the page follows the user state
    loadAppVersion();
}

// Empty until loadAppVersion() has run; version 1.2.3 then gives a line that ends in "v1.2.3".
QString ProfileScreen::footerText() const
{
    return _appVersion.isEmpty() ? QString() : QStringLiteral("Larkvale加速 v") + _appVersion;
}

// ---- user card ----

QString ProfileScreen::displayName() const
{
    return users().displayName();
}

// The greeting covers both a missing user and a user whose e-mail is empty.
QString ProfileScreen::emailLine() const
{
    const QString email = users().email();
    return users().hasUser() && !email.isEmpty() ? email : QStringLiteral("欢迎使用 Larkvale加速");
}

bool ProfileScreen::showCheckin() const
{
    return AppConfigService::isFeatureEnabled(PanelFeature::checkin);
}

bool ProfileScreen::checkedIn() const
{
    return users().hasCheckedInToday();
}

QString ProfileScreen::checkinText() const
{
    return checkedIn() ? QStringLiteral("已签到") : QStringLiteral("签到");
}

bool ProfileScreen::showCustomerService() const
{
    return AppConfigService::instance().isCustomerServiceConfigured();
}

int ProfileScreen::unreadCount() const
{
    return CustomerService::instance().unreadCount();
}

QVariantList ProfileScreen::quickLinks() const
{
    // The tiles depend on the palette's brightness, which is one reason the constructor forwards
    // ShellPalette::changed.
    return QuickLinksRow::tiles(AppConfigService::instance().quickLinks(), ShellPalette::instance().dark());
}

// ---- subscription card ----

bool ProfileScreen::hasUser() const
{
    return users().hasUser();
}

bool ProfileScreen::isLoading() const
{
    return users().isLoading();
}

QString ProfileScreen::planTitle() const
{
    // A plan without a name and one with an empty name both get the general title.
    const std::optional<QString>& name = users().planName();
    return name && !name->isEmpty() ? *name : QStringLiteral("我的订阅");
}

QString ProfileScreen::statusText() const
{
    // The none case leaves the switch and shares the final text, which also serves as the return
    // for a value outside the enumeration.
    switch (users().subscriptionStatus()) {
    case SubscriptionStatus::valid: return QStringLiteral("有效");
    case SubscriptionStatus::trafficExhausted: return QStringLiteral("流量已用完");
    case SubscriptionStatus::expired: return QStringLiteral("已过期");
    case SubscriptionStatus::none: break;
    }
    return QStringLiteral("未订阅");
}

bool ProfileScreen::statusValid() const
{
    return users().subscriptionStatus() == SubscriptionStatus::valid;
}

// Limits the value to 0 to 1: a ratio of 1.3 gives 1.0. The finite test comes first because clamp
// would pass a NaN straight through. The banner methods below read the unclamped ratio instead.
double ProfileScreen::usageRatio() const
{
    const double ratio = users().usageRatio();
    return std::isfinite(ratio) ? std::clamp(ratio, 0.0, 1.0) : 0.0;
}

QString ProfileScreen::usedLine() const
{
    return QStringLiteral("已用 ") + users().usedText();
}

QString ProfileScreen::remainingLine() const
{
    return QStringLiteral("剩余 ") + users().remainingText();
}

// Starts at 80 percent: 0.79 shows no banner, 0.8 does. Without a user there is none, whatever the
// ratio says.
bool ProfileScreen::showTrafficBanner() const
{
    return hasUser() && users().usageRatio() >= 0.8;
}

bool ProfileScreen::trafficUsedUp() const
{
    return users().usageRatio() >= 1.0;
}

namespace {

// Needs a loaded subscription, a plan in it and a price above zero. A missing price counts as 0,
// that is, no reset package on offer.
bool planHasResetPrice()
{
    const std::optional<SubscribeInfo>& info = UserProvider::instance().subscribeInfo();
    return info && info->plan && info->plan->resetPrice.value_or(0) > 0;
}

}  // namespace

QString ProfileScreen::trafficBanner() const
{
    // Names the most specific remedy that is available: the reset package first, then an upgrade
    // if the shop is enabled, otherwise only the fact.
    if (trafficUsedUp()) {
        if (planHasResetPrice())
            return QStringLiteral("流量已用完，请购买重置包");
        if (AppConfigService::instance().isShopEnabled())
            return QStringLiteral("流量已用完，请升级套餐");
        return QStringLiteral("流量已用完");
    }
    // Reached below a ratio of 1.0; 0.847 becomes 84.7 and is shown as 85%.
    return QStringLiteral("您已使用了 ") + QString::number(std::lround(users().usageRatio() * 100)) + QStringLiteral("% 流量");
}

QString ProfileScreen::expiryLine() const
{
    return QStringLiteral("到期时间: ") + users().expiryText();
}

QString ProfileScreen::balanceLine() const
{
    return QStringLiteral("余额: ") + users().balanceText();
}

bool ProfileScreen::showShopActions() const
{
    return hasUser() && AppConfigService::instance().isShopEnabled();
}

bool ProfileScreen::hasPlan() const
{
    // A plan_id of 0 is the panel's way of saying "no plan".
    const std::optional<User>& user = users().user();
    // No user, no plan id and an id of 0 all count as having no plan.
    return user && user->planId.value_or(0) != 0;
}

// Offered from 80 percent on, not only when the traffic is gone. At 0.85 it still needs a user, an
// enabled shop, a plan and a reset price; if one of them is missing, the button stays hidden.
bool ProfileScreen::showResetTraffic() const
{
    return showShopActions() && hasPlan() && users().usageRatio() >= 0.8 && planHasResetPrice();
}

// Uses the same hasPlan() test as tapRenewal(), so the label and the action behind it agree.
QString ProfileScreen::renewalLabel() const
{
    return hasPlan() ? QStringLiteral("续费") : QStringLiteral("购买订阅");
}

// Both parts are needed: a subscription whose status is expired gets no offer, even if
// canStartNewPeriod() is true.
bool ProfileScreen::showNewPeriod() const
{
    return users().subscriptionStatus() == SubscriptionStatus::trafficExhausted && users().canStartNewPeriod();
}

// ---- settings ----

QString ProfileScreen::themeSubtitle() const
{
    switch (ThemeProvider::instance().effectiveThemeMode()) {
    case ThemeProvider::Light: return QStringLiteral("当前：浅色模式");
    case ThemeProvider::Dark: return QStringLiteral("当前：深色模式");
    default: break;
    }
    return QStringLiteral("当前：跟随系统");
}

QString ProfileScreen::notificationSubtitle() const
{
    const std::optional<User>& user = users().user();
    // A bound account is tested first, so it is reported even when binding is no longer offered.
    if (user && user->telegramId.value_or(0) > 0)
        return QStringLiteral("Telegram 已绑定");
    if (users().canBindTelegram())
        return QStringLiteral("邮件提醒、Telegram 绑定");
    return QStringLiteral("邮件提醒设置");
}

// Gives a short preview of the tiles in MoreOptions::visibleEntries(), in the same relative order
// but leaving out the theme, password and cache tiles. Two names are unconditional, so the text is
// never empty. A tile added or moved there may need the same change here.
QString ProfileScreen::moreItemsSummary()
{
    const AppConfigService& config = AppConfigService::instance();
    QStringList names;
    if (AppConfigService::isFeatureEnabled(PanelFeature::giftcard))
        names << QStringLiteral("礼品卡");
    if (AppConfigService::isFeatureEnabled(PanelFeature::deposit))
        names << QStringLiteral("充值");
    if (AppConfigService::isFeatureEnabled(PanelFeature::ticket))
        names << QStringLiteral("工单");
    if (!config.telegramGroupUrl().value_or(QString()).isEmpty())
        names << QStringLiteral("社群");
    if (!config.telegramChannelUrl().value_or(QString()).isEmpty())
        names << QStringLiteral("频道");
    if (config.hasMenuWebsites())
        names << QStringLiteral("官网");
    names << QStringLiteral("高阶功能") << QStringLiteral("关于");
    if (AppConfigService::isFeatureEnabled(PanelFeature::deleteAccount))
        names << QStringLiteral("删除账户");
    // Up to three names are shown in full. With gift cards and tickets enabled and no other option
    // there are four, which gives "礼品卡、工单、高阶功能等".
    if (names.size() <= 3)
        return names.join(QStringLiteral("、"));
    return names.mid(0, 3).join(QStringLiteral("、")) + QStringLiteral("等");
}

// The theme, orders and more rows are unconditional; the others follow the configuration and
// features. The view receives the list in this order.
QVariantList ProfileScreen::settingsRows() const
{
    const AppConfigService& config = AppConfigService::instance();
    // Read once, so the three-way icon choice works on one value. A mode that is neither light nor
    // dark takes the last icon, matching the fallback in themeSubtitle().
    const ThemeProvider::ThemeMode mode = ThemeProvider::instance().effectiveThemeMode();
    QVariantList rows;
    rows << row(QStringLiteral("theme"), QStringLiteral("切换主题"), themeSubtitle(),
                mode == ThemeProvider::Light  ? 0xE430
                : mode == ThemeProvider::Dark ? 0xE3A8
                                              : 0xE1AB);
    rows << row(QStringLiteral("orders"), QStringLiteral("订单记录"), QStringLiteral("查看历史订单"),
                0xE8B0);
    if (config.isTrafficDetailEnabled())
        rows << row(QStringLiteral("traffic"), QStringLiteral("流量明细"), QStringLiteral("查看每日流量使用"),
                    0xE26B);
    if (AppConfigService::isFeatureEnabled(PanelFeature::invite))
        rows << row(QStringLiteral("invite"), QStringLiteral("邀请返利"), QStringLiteral("邀请好友获得佣金"),
                    0xE8F6);
    // Both the subtitle and the icon depend on whether Telegram can be bound, so this row changes
    // along with the user state.
    if (!config.isSSPanelMetron())
        rows << row(QStringLiteral("notifications"), QStringLiteral("通知与设置"), notificationSubtitle(),
                    users().canBindTelegram() ? 0xE163 : 0xE7F4);
    rows << row(QStringLiteral("more"), QStringLiteral("更多"), moreItemsSummary(), 0xE5D3);
    return rows;
}

// ---- actions ----

bool ProfileScreen::invokeFrame(const char* method, const QVariant& argument)
{
    // Methods of the frame are found by name at run time, so a renamed one is not caught by the
    // compiler. It shows up as a false result and a log line.
    if (!_frame)
        return false;
    // An invalid QVariant means "no argument". A valid variant holding 0 is still passed on. QML
    // functions with untyped parameters take a QVariant, so that form is tried first.
    bool done = argument.isValid()
                    ? QMetaObject::invokeMethod(_frame, method, Q_ARG(QVariant, argument))
                    : QMetaObject::invokeMethod(_frame, method);
    // invokeMethod matches parameter types and does not convert them, so a method declared with an
    // integer needs its own attempt. The attempts stop at the first that succeeds, which keeps the
    // method from running twice.
    if (!done && argument.isValid())
        done = QMetaObject::invokeMethod(_frame, method, Q_ARG(qint64, argument.toLongLong()))
               || QMetaObject::invokeMethod(_frame, method, Q_ARG(int, argument.toInt()));
    if (!done)
        plog(QStringLiteral("主框架不支持: ") + QString::fromLatin1(method));
    return done;
}

void ProfileScreen::refresh()
{
    refreshUser();  // not awaited: the page shows what the user state holds when it notifies
}

// The awaitable form of refresh(): it ends when the fetch does, so a caller can tell when fresh
// data is there.
QCoro::Task<> ProfileScreen::refreshUser()
{
    co_await users().fetchUserInfo();
}

QCoro::Task<> ProfileScreen::loadAppVersion()
{
    // The build's own constants: read at once, never failing.
    _appVersion = AppInfo::current().version;
    // There is no wait before this point, and a QCoro task starts inside the call, so the version
    // is already set when start() returns.
    emit changed();
    co_return;
}

void ProfileScreen::tapCheckin()
{
    NavigationService::instance().pushNamed(QStringLiteral("/checkin"));
}

// Takes the keys that settingsRows() hands out and ignores others. The theme row opens no page: it
// cycles the mode, and ThemeProvider::changed then brings the new subtitle and icon.
void ProfileScreen::tapSetting(const QString& key)
{
    NavigationService& navigation = NavigationService::instance();
    if (key == QLatin1String("theme"))
        ThemeProvider::instance().cycleThemeMode();
    else if (key == QLatin1String("orders"))
        navigation.pushNamed(QStringLiteral("/order-records"));
    else if (key == QLatin1String("traffic"))
        navigation.pushNamed(QStringLiteral("/traffic-stats"));
    else if (key == QLatin1String("invite"))
        navigation.pushNamed(QStringLiteral("/invite"));
    else if (key == QLatin1String("notifications"))
        navigation.pushNamed(QStringLiteral("/user-settings"));
    else if (key == QLatin1String("more"))
        navigation.pushNamed(QStringLiteral("/more-options"));
}

void ProfileScreen::tapResetTraffic()
{
    invokeFrame("openShopResetTraffic");
}

// Tries the most direct target first: without a plan it asks the frame to switch tabs, with a
// loaded plan it passes that plan along, and otherwise it passes only the plan's id.
void ProfileScreen::tapRenewal()
{
    if (!hasPlan()) {
        invokeFrame("switchTab", 1);
        return;
    }
    // The plan of the subscription opens whether or not the shop lists it (no longer on sale, list not
    // loaded); without it the shop looks the user's plan up by id.
    const std::optional<SubscribeInfo>& info = users().subscribeInfo();
    if (info && info->plan) {
        invokeFrame("openShopPlanDetail", QVariant::fromValue(*info->plan));
        return;
    }
    // hasPlan() returned true above and nothing has been awaited since, so user() holds a value
    // here and its plan id is not 0.
    invokeFrame("openShopPlan", users().user()->planId.value_or(0));
}

void ProfileScreen::tapNewPeriod()
{
    resetTrafficPeriod();  // runs on its own
}

void ProfileScreen::tapCustomerService()
{
    CustomerService& service = CustomerService::instance();
    // Handed over before opening, so the service has the current user state, which may also be no
    // user at all.
    service.setUser(users().user());
    service.open();  // runs on its own; it never throws
}

void ProfileScreen::tapLogout()
{
    logout();  // runs on its own
}

// Spends subscription time, so it asks first and goes on only with the answer "confirm". Closing
// the dialog in another way changes nothing.
QCoro::Task<> ProfileScreen::resetTrafficPeriod()
{
    QPointer<ProfileScreen> self(this);
    DialogRequest request;
    request.title = QStringLiteral("流量续期");
    request.message = QStringLiteral("此操作将消耗您的套餐时长来重置当月流量。\n\n通常会扣除一个月（或一个计费周期）的时长。\n\n确定要继续吗？");
    request.actions = {{QStringLiteral("cancel"), QStringLiteral("取消")},
                       {QStringLiteral("confirm"), QStringLiteral("确认续期"), DialogAction::Filled}};
    const QVariant answer = co_await DialogService::instance().open(std::move(request));
    if (!self || answer.toString() != QLatin1String("confirm"))
        co_return;
    ToastService& toasts = ToastService::instance();
    const int loading = toasts.showLoading(QStringLiteral("正在处理..."));
    const bool renewed = co_await users().newPeriod();
    // The loading toast belongs to the toast service and not to the page, so it has to be
    // dismissed even when the page has gone. The outcome is then not shown.
    if (!self) {
        toasts.dismiss(loading);
        co_return;
    }
    toasts.dismiss(loading);
    if (renewed) {
        toasts.showSuccess(QStringLiteral("流量已重置！"));
    } else {
        // Prefers the error held by the user state and falls back to a general text when that is
        // missing or empty.
        const QString error = users().error().value_or(QString());
        toasts.show(error.isEmpty() ? QStringLiteral("流量续期失败") : error);
    }
}

QCoro::Task<> ProfileScreen::logout()
{
    // The flag is set before the first wait, so a second tap during the sign-out ends here instead
    // of starting another one.
    if (_isLoggingOut)
        co_return;
    QPointer<ProfileScreen> self(this);
    _isLoggingOut = true;
    emit changed();
    ToastService& toasts = ToastService::instance();
    const int loading = toasts.showLoading(QStringLiteral("正在退出..."));
    // The one sign-out of the client (user state, stored sign-in, proxy clean-up); it belongs to the
    // user state and never throws.
    co_await users().signOut();
    // The sign-out itself runs to its end without the page; only the move to the login page
    // depends on it.
    if (self)
        NavigationService::instance().resetTo(QStringLiteral("/login"));
    toasts.dismiss(loading);
    // Checked a second time because resetTo() may have destroyed this page. The members can be
    // touched only if it has not.
    if (self) {
        _isLoggingOut = false;
        emit changed();
    }
}

// ---- first-run tour ----

void ProfileScreen::onPageVisible()
{
    plog(QStringLiteral("onPageVisible 被调用: _isFirstDisplay=") + flag(_isFirstDisplay) + QStringLiteral(", _hasCheckedGuide=")
         + flag(_hasCheckedGuide));
    // _hasCheckedGuide is set before the call is scheduled, so showing the page again before the
    // timer fires does not queue a second check.
    if (_isFirstDisplay && !_hasCheckedGuide) {
        _hasCheckedGuide = true;
        // The timer has the page as its context object, so Qt drops the call if the page is
        // destroyed first.
        QPointer<ProfileScreen> self(this);
        // After the next frame, while the page is still there.
        QTimer::singleShot(0, this, [self] {
            if (self)
                self->checkFirstTimeGuide();
        });
    }
    _isFirstDisplay = false;
}

// Collects the tour steps that are due and publishes them together. With both guides pending the
// list is customerService, then quickLinks; with none, the signal is not sent.
QCoro::Task<> ProfileScreen::checkFirstTimeGuide()
{
    QPointer<ProfileScreen> self(this);
    QStringList steps;
    try {
        Preferences& store = Preferences::instance();
        const CustomerServiceConfig service = AppConfigService::instance().config().customerService;
        const bool hasAnyService = service.isConfigured();
        plog(QStringLiteral("检查客服引导: showFirstTimeGuide=") + flag(service.showFirstTimeGuide)
             + QStringLiteral(", hasAnyService=") + flag(hasAnyService));
        // Needs the configured switch as well as a service to point at; otherwise the stored flag
        // is left alone and the step can still appear in a later start.
        if (service.showFirstTimeGuide && hasAnyService) {
            const bool shown = store.getBool(kCustomerServiceGuide).value_or(false);
            plog(QStringLiteral("客服引导已显示过: ") + flag(shown));
            if (!shown) {
                steps << QStringLiteral("customerService");
                // Recorded when the step is queued, not when the user has seen it, so leaving in
                // the middle of the tour does not bring it back.
                store.setBool(kCustomerServiceGuide, true);
            }
        }
        if (!AppConfigService::instance().quickLinks().isEmpty()) {
            const bool shown = store.getBool(kQuickLinksGuide).value_or(false);
            plog(QStringLiteral("QuickLinks引导已显示过: ") + flag(shown));
            if (!shown) {
                steps << QStringLiteral("quickLinks");
                store.setBool(kQuickLinksGuide, true);
            }
        }
    } catch (const std::exception& error) {
        plog(QStringLiteral("引导检查失败: ") + QString::fromUtf8(error.what()));
        co_return;
    }
    if (!self || steps.isEmpty())
        co_return;
    plog(QStringLiteral("开始功能引导，共 %1 步").arg(steps.size()));
    // The first element is the current step. nextTourStep() removes it, and an empty list means
    // the tour is over.
    _tourSteps = steps;
    emit changed();
}

void ProfileScreen::nextTourStep()
{
    // A further tap after the last step finds the list empty; removeFirst() requires at least one
    // element.
    if (_tourSteps.isEmpty())
        return;
    _tourSteps.removeFirst();
    emit changed();
}

}  // namespace app
