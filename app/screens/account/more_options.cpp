/*
 * Builds a menu of tiles from the current configuration, panel features and theme, and carries out
 * the action behind each tile. visibleEntries() decides which tiles exist and entries() turns them
 * into maps for QML; activate() receives the key of a tapped tile and dispatches on it. Simple
 * actions push a route or open an address, while the longer ones are coroutines that wait for a
 * page or dialog and then check a QPointer before going on. Two static function slots, shared by
 * all instances, supply the cookie clearing and the reload that clearCache() runs.
 */
#include "more_options.h"

#include "config/app_config_service.h"
#include "config/panel_feature.h"
#include "log/log.h"
#include "platform/clock.h"
#include "platform/url_launcher.h"
#include "state/theme_provider.h"
#include "state/user_provider.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"
#include "ui/toast_service.h"

#include <QPointer>
#include <QVariantMap>

#include <chrono>
#include <exception>

namespace app {

namespace {

void mlog(const QString& message)
{
    logLine(u"MoreOptions", message);
}

bool featureOn(PanelFeature feature)
{
    return AppConfigService::isFeatureEnabled(feature);
}

// An unset address and an empty one are treated alike: neither gets a tile.
bool hasText(const std::optional<QString>& text)
{
    return text && !text->isEmpty();
}

}  // namespace

// Signal is chained to signal, and Qt drops the connection with either object. For changes in the
// configuration or features, the view has to call refresh().
MoreOptions::MoreOptions(QObject* parent)
    : QObject(parent)
{
    // Only the theme tile follows a change while the page is open.
    connect(&ThemeProvider::instance(), &ThemeProvider::changed, this, &MoreOptions::changed);
}

// A function-local static is built on first use, so the slot can be filled before any page exists
// and does not depend on the order of static initialisation. It starts empty. The reference lets
// the setter replace the content, and cookieClearer() works the same way.
MoreOptions::CacheReloader& MoreOptions::cacheReloader()
{
    static CacheReloader reloader;
    return reloader;
}

void MoreOptions::setCacheReloader(CacheReloader reloader)
{
    cacheReloader() = std::move(reloader);
}

MoreOptions::CookieClearer& MoreOptions::cookieClearer()
{
    static CookieClearer clearer;
    return clearer;
}

void MoreOptions::setCookieClearer(CookieClearer clearer)
{
    cookieClearer() = std::move(clearer);
}

QString MoreOptions::giftCardSubtitle(PanelType type)
{
    // Without a default label, compilers can warn when a new PanelType is not handled here. The
    // types that break out share the general text below.
    switch (type) {
    case PanelType::v2boardRuel:
    case PanelType::quorrel: return QStringLiteral("余额、流量、时长、套餐");
    case PanelType::xboard: return QStringLiteral("通用卡、套餐卡、盲盒卡");
    case PanelType::v2board:
    case PanelType::sspanelMetron: break;
    }
    return QStringLiteral("兑换卡密获取权益");
}

QList<OfficialWebsite> MoreOptions::menuSites()
{
    return AppConfigService::instance().menuWebsites();
}

// Three sites give "3个可用站点". An empty list would give a count of 0, but visibleEntries() adds the
// tile only when there is at least one site.
QString MoreOptions::officialSiteSubtitle(const QList<OfficialWebsite>& sites)
{
    if (sites.size() == 1)
        return sites.first().name;
    return QString::number(sites.size()) + QStringLiteral("个可用站点");
}

// The order of the appends is the order on screen. Each key must match a branch in activate(),
// otherwise the tile shows but a tap does nothing. The advanced settings, about and cache tiles
// have no condition, so the list is never empty.
QList<MoreOptions::Entry> MoreOptions::visibleEntries()
{
    const AppConfigService& config = AppConfigService::instance();
    QList<Entry> entries;
    if (featureOn(PanelFeature::giftcard))
        entries.append({QStringLiteral("giftcard"), QStringLiteral("礼品卡"), giftCardSubtitle(config.panelType()),
                        0xE8F6});
    if (featureOn(PanelFeature::deposit))
        entries.append({QStringLiteral("deposit"), QStringLiteral("余额充值"), QStringLiteral("充值余额用于购买套餐"),
                        0xE850});
    if (featureOn(PanelFeature::ticket))
        entries.append({QStringLiteral("ticket"), QStringLiteral("我的工单"), QStringLiteral("查看和提交问题反馈"),
                        0xE311});
    if (hasText(config.telegramGroupUrl()))
        entries.append({QStringLiteral("telegramGroup"), QStringLiteral("Telegram 群组"),
                        QStringLiteral("加入官方群组交流"), 0xE7EF});
    if (hasText(config.telegramChannelUrl()))
        entries.append({QStringLiteral("telegramChannel"), QStringLiteral("Telegram 频道"), QStringLiteral("订阅官方公告"),
                        0xE85A});
    // The list is fetched once, so the test and the subtitle describe the same sites.
    if (const QList<OfficialWebsite> sites = menuSites(); !sites.isEmpty())
        entries.append({QStringLiteral("website"), QStringLiteral("官网"), officialSiteSubtitle(sites),
                        0xE894});
    entries.append({QStringLiteral("proxySettings"), QStringLiteral("高阶功能"), QStringLiteral("代理设置、自定义规则配置"),
                    0xE429});
    if (ThemeProvider::instance().allowCustomization())
        entries.append({QStringLiteral("theme"), QStringLiteral("主题配色"), QStringLiteral("自定义应用主题颜色"),
                        0xE40A});
    entries.append({QStringLiteral("about"), QStringLiteral("关于"), QStringLiteral("版本和更新信息"),
                    0xE88E});
    if (featureOn(PanelFeature::changePassword))
        entries.append({QStringLiteral("changePassword"), QStringLiteral("修改密码"), QStringLiteral("更改账户登录密码"),
                        0xE897});
    entries.append({QStringLiteral("clearCache"), QStringLiteral("清除缓存"), QStringLiteral("清除本地缓存数据"),
                    0xE16C});
    // The fifth value sets danger; the other tiles leave it at its default of false.
    if (featureOn(PanelFeature::deleteAccount))
        entries.append({QStringLiteral("deleteAccount"), QStringLiteral("删除账户"), QStringLiteral("永久删除您的账户和数据"),
                        0xE92B, true});
    return entries;
}

// QML reads these maps by key name. A field added to Entry reaches the view only when it is also
// added here.
QVariantList MoreOptions::entries() const
{
    QVariantList list;
    for (const Entry& entry : visibleEntries())
        list << QVariantMap{{QStringLiteral("key"), entry.key},
                            {QStringLiteral("title"), entry.title},
                            {QStringLiteral("subtitle"), entry.subtitle},
                            {QStringLiteral("icon"), entry.icon},
                            {QStringLiteral("danger"), entry.danger}};
    return list;
}

void MoreOptions::launchExternalUrl(const QString& url)
{
    // Strict mode rejects a malformed address instead of repairing it, and trimming first keeps
    // blanks around a configured address from making it invalid. An empty text gives an invalid
    // QUrl, so activate() can pass an empty string for an address that is not set.
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    if (!address.isValid() || !UrlLauncher::isOpenable(address))
        return;
    UrlLauncher::open(address);
}

void MoreOptions::activate(const QString& key)
{
    // Each procedure runs on its own and checks after every wait that the page is still there.
    NavigationService& navigation = NavigationService::instance();
    // Addresses are looked up at the time of the tap, not when the tile was built; one that has
    // been removed since then opens nothing. A key without a branch is ignored.
    const AppConfigService& config = AppConfigService::instance();
    if (key == QLatin1String("giftcard"))
        openPageForResult(QStringLiteral("/gift-card"));
    else if (key == QLatin1String("deposit"))
        openPageForResult(QStringLiteral("/recharge"));
    else if (key == QLatin1String("ticket"))
        navigation.pushNamed(QStringLiteral("/tickets"));
    else if (key == QLatin1String("telegramGroup"))
        launchExternalUrl(config.telegramGroupUrl().value_or(QString()));
    else if (key == QLatin1String("telegramChannel"))
        launchExternalUrl(config.telegramChannelUrl().value_or(QString()));
    else if (key == QLatin1String("website"))
        openOfficialSite();
    else if (key == QLatin1String("proxySettings"))
        navigation.pushNamed(QStringLiteral("/proxy-settings"));
    else if (key == QLatin1String("theme")) {
        DialogRequest sheet;
        sheet.content = QUrl(kThemeSheetPage);
        sheet.bottomSheet = true;
        DialogService::instance().open(std::move(sheet));  // its answer is not used
    } else if (key == QLatin1String("about"))
        navigation.pushNamed(QStringLiteral("/about"));
    else if (key == QLatin1String("changePassword"))
        navigation.pushNamed(QStringLiteral("/change-password"));
    else if (key == QLatin1String("clearCache"))
        clearCache();
    else if (key == QLatin1String("deleteAccount"))
        deleteAccount();
}

QCoro::Task<> MoreOptions::openPageForResult(QString route)
{
    QPointer<MoreOptions> self(this);
    // Resumes with the value the page closed with. The type is checked along with the value
    // because QVariant converts freely: an int 1 would become true through toBool(), yet it is not
    // a Bool and causes no fetch.
    const QVariant result = co_await NavigationService::instance().push(PageRoute{route, {}, PageRoute::Standard});
    // Only a page that closed with exactly true (a redemption or a paid recharge) refreshes the user.
    if (!self || result.typeId() != QMetaType::Bool || !result.toBool())
        co_return;
    UserProvider::instance().fetchUserInfo();  // not awaited: balance and plan follow when it ends
}

QCoro::Task<> MoreOptions::openOfficialSite()
{
    QPointer<MoreOptions> self(this);
    // This copy is held across the wait, so the index that comes back refers to the list the sheet
    // displayed, even if the configuration changes meanwhile.
    const QList<OfficialWebsite> sites = menuSites();
    if (sites.isEmpty())
        co_return;
    // A single site needs no choice, so the sheet is skipped.
    if (sites.size() == 1) {
        launchExternalUrl(sites.first().url);
        co_return;
    }
    QVariantList rows;
    for (const OfficialWebsite& site : sites)
        rows << QVariantMap{{QStringLiteral("name"), site.name}, {QStringLiteral("url"), site.url}};
    DialogRequest picker;
    picker.title = QStringLiteral("选择官网");
    picker.content = QUrl(kSitePickerPage);
    picker.properties = {{QStringLiteral("sites"), rows}};
    picker.bottomSheet = true;
    const QVariant chosen = co_await DialogService::instance().open(std::move(picker));
    // The sheet closes first; then the chosen site opens.
    bool ok = false;
    // An answer that is no number leaves ok false. With three sites the accepted indexes are 0 to
    // 2; 3 or -1 ends here without opening anything.
    const int index = chosen.toInt(&ok);
    if (!self || !chosen.isValid() || !ok || index < 0 || index >= sites.size())
        co_return;
    launchExternalUrl(sites.at(index).url);
}

// Asks twice before anything is deleted. The first dialog must answer with the key "continue", the
// second with a real boolean true; any other answer ends the procedure with the account untouched.
QCoro::Task<> MoreOptions::deleteAccount()
{
    QPointer<MoreOptions> self(this);
    // The user state is a singleton, so this reference stays valid across the waits even when the
    // page does not.
    UserProvider& users = UserProvider::instance();

    DialogRequest warning;
    warning.title = QStringLiteral("删除账户");
    warning.message = QStringLiteral("此操作将永久删除您的账户和所有相关数据，包括：\n\n• 订单记录\n• 工单记录\n• 邀请记录\n• 账户余额\n\n"
                                     "此操作不可撤销，确定要继续吗？");
    warning.actions = {{QStringLiteral("cancel"), QStringLiteral("取消")},
                       {QStringLiteral("continue"), QStringLiteral("继续"), DialogAction::Danger}};
    const QVariant first = co_await DialogService::instance().open(std::move(warning));
    if (!self || first.toString() != QLatin1String("continue"))
        co_return;

    DialogRequest confirm;
    confirm.title = QStringLiteral("最终确认");
    confirm.content = QUrl(kDeleteConfirmPage);
    confirm.properties = {{QStringLiteral("phrase"), kDeletePhrase}};
    confirm.dismissible = false;
    const QVariant second = co_await DialogService::instance().open(std::move(confirm));
    if (!self || second.typeId() != QMetaType::Bool || !second.toBool())
        co_return;

    // An accepted deletion runs the whole sign-out inside the user state, to its end, whether or not
    // this page is still there.
    const bool deleted = co_await users.deleteAccount();
    // Without the page, neither the navigation nor the error toast is started from here.
    if (!self)
        co_return;
    if (deleted) {
        NavigationService::instance().resetTo(QStringLiteral("/login"));
        co_return;
    }
    // Read straight after the failed call, with a general text for a missing or empty error.
    const QString error = users.error().value_or(QString());
    ToastService::instance().show(error.isEmpty() ? QStringLiteral("删除账户失败") : error);
}

QCoro::Task<> MoreOptions::clearCache()
{
    QPointer<MoreOptions> self(this);
    DialogRequest request;
    request.title = QStringLiteral("清除缓存");
    request.message = QStringLiteral("清除缓存后将重启应用。\n\n您的登录状态将保留。");
    request.actions = {{QStringLiteral("cancel"), QStringLiteral("取消")},
                       {QStringLiteral("confirm"), QStringLiteral("确认清除"), DialogAction::Warning}};
    const QVariant answer = co_await DialogService::instance().open(std::move(request));
    if (!self || answer.toString() != QLatin1String("confirm"))
        co_return;

    ToastService& toasts = ToastService::instance();
    // The number identifies this toast for dismiss(). Both steps below catch everything they
    // throw, so the dismissal is reached on each path.
    const int loading = toasts.showLoading(QStringLiteral("正在清除..."));
    // The web pages' cookies go first; whatever that answers, and even when it fails, the reload follows.
    if (const CookieClearer& clearer = cookieClearer()) {
        try {
            co_await clearer();
        } catch (...) {
        }
    }
    bool reloaded = false;
    // Holds the exception beyond its handler, so that the toast is dismissed in one place for
    // success and failure. It also keeps the final wait out of a handler, where co_await is not
    // allowed.
    std::exception_ptr failure;
    try {
        // A reference, not a copy: a coroutine made from a lambda keeps using the lambda's
        // captures, and the static slot keeps those alive through the wait. The slot must
        // therefore not be replaced while a reload runs.
        const CacheReloader& reloader = cacheReloader();
        // Throwing here sends an unset reloader down the same path as a reload that failed.
        if (!reloader)
            throw std::runtime_error("没有可用的配置重载");
        reloaded = co_await reloader();
    } catch (...) {
        failure = std::current_exception();
    }
    toasts.dismiss(loading);
    if (failure) {
        // Rethrown only to get at the message; the second handler covers types that are not
        // derived from std::exception.
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& error) {
            mlog(QStringLiteral("清除缓存失败: ") + QString::fromUtf8(error.what()));
        } catch (...) {
            mlog(QStringLiteral("清除缓存失败: 未知错误"));
        }
    } else if (!reloaded) {
        mlog(QStringLiteral("清除缓存失败: 配置重载失败"));
    }
    if (!self)
        co_return;
    if (failure || !reloaded) {
        // The services were stopped and started again, but the reload left no configuration in force
        // (not even the local one): the user is told, and the interface starts again from the gate all
        // the same.
        toasts.show(QStringLiteral("清除缓存失败，配置重载失败，请稍后重试"));
    } else {
        toasts.showSuccess(QStringLiteral("缓存已清除"));
    }
    // The toast gets half a second before the interface starts again. The page can go away in that
    // time, hence one more check before navigating.
    co_await Clock::instance().sleep(std::chrono::milliseconds(500));
    if (self)
        NavigationService::instance().resetTo(QStringLiteral("/"));
}

}  // namespace app
