/*
 * Holds the theme the interface draws with and brings the application up once its window exists.
 * Theme changes, and palette changes of the system while the theme follows it, both end in
 * rebuild, which recomputes brightness and theme map and then signals. attach does the one-time
 * start: locale, routes, first page, core warnings and a delayed compatibility check, the last two
 * leading to dialogs. Route table, customer service opener and dark-mode provider live in static
 * slots shared by the process, so they can be filled before an instance exists. The route table
 * has to be set before attach, which reads it once.
 */
#include "shell/root_app.h"

#include "config/app_config_service.h"
#include "log/log.h"
#include "platform/url_launcher.h"
#include "proxy/core_warning_stream.h"
#include "state/theme_provider.h"
#include "state/vemra_theme.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"
#include "ui/shell_palette.h"
#include "ui/toast_service.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QPalette>
#include <QQuickWindow>
#include <QTimer>
#include <QTranslator>

namespace app {
namespace {

void mainLog(const QString& message)
{
    logLine(u"Main", message);
}

// Empty until a table is set, which makes attach fall back to defaultRoutes. As a local static it
// is built on first use, so setting it does not depend on the order in which globals are
// constructed.
std::optional<QHash<QString, QUrl>>& routeTable()
{
    static std::optional<QHash<QString, QUrl>> table;
    return table;
}

std::function<QCoro::Task<>()>& customerServiceOpener()
{
    static std::function<QCoro::Task<>()> opener;
    return opener;
}

// A provider set here replaces the palette test of systemIsDark entirely; an empty function brings
// the palette test back.
std::function<bool()>& systemDarkProvider()
{
    static std::function<bool()> provider;
    return provider;
}

// Flattens the nested theme data into one map of plain values. The keys are the contract with the
// readers: a key that is missing or renamed gives an invalid value, not an error. The font family
// comes from the medium body style alone.
QVariantMap themeMap(const ThemeData& data)
{
    return QVariantMap{
        {QStringLiteral("primaryColor"), data.primaryColor},
        {QStringLiteral("scaffoldBackground"), data.scaffoldBackground},
        {QStringLiteral("surface"), data.scheme.surface},
        {QStringLiteral("onSurface"), data.scheme.onSurface},
        {QStringLiteral("onSurfaceVariant"), data.scheme.onSurfaceVariant},
        {QStringLiteral("secondary"), data.scheme.secondary},
        {QStringLiteral("error"), data.scheme.error},
        {QStringLiteral("dividerColor"), data.dividerColor},
        {QStringLiteral("iconColor"), data.iconColor},
        {QStringLiteral("cardColor"), data.card.colour},
        {QStringLiteral("cardBorder"), data.card.borderColour},
        {QStringLiteral("fontFamily"), data.textTheme.bodyMedium.family},
    };
}

}  // namespace

RootApp::RootApp(QObject* parent)
    : QObject(parent)
{
    // The application is built anew whenever the theme state notifies.
    connect(&ThemeProvider::instance(), &ThemeProvider::changed, this, &RootApp::rebuild);
    // Without an application object there is no filter, and the theme then follows the theme
    // provider's signal alone.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
    // Fills the theme map at once, so the first reader does not find it empty before any change is
    // signalled.
    rebuild();
}

RootApp::~RootApp()
{
    // Cuts the warning connection while the members are still alive. If attach never ran, the
    // handle is empty and this does nothing.
    disconnect(coreWarningSubscription);
}

NavigationService& RootApp::rootNavigatorKey()
{
    return NavigationService::instance();
}

// Maps route names to pages. This class itself navigates to "/" at start and to "/login" after a
// lost session, so a table that replaces this one needs both names.
QHash<QString, QUrl> RootApp::defaultRoutes()
{
    return {
        {QStringLiteral("/"), QUrl(QStringLiteral("qrc:/Pendrix/Account/AuthChecker.qml"))},
        {QStringLiteral("/login"), QUrl(QStringLiteral("qrc:/Pendrix/Account/LoginScreen.qml"))},
        {QStringLiteral("/register"), QUrl(QStringLiteral("qrc:/Pendrix/Account/RegisterScreen.qml"))},
        {QStringLiteral("/forgot-password"), QUrl(QStringLiteral("qrc:/Pendrix/Account/ForgotPasswordScreen.qml"))},
        {QStringLiteral("/main"), QUrl(QStringLiteral("qrc:/Pendrix/Home/MainScreen.qml"))},
        {QStringLiteral("/about"), QUrl(QStringLiteral("qrc:/Pendrix/Account/AboutScreen.qml"))},
        {QStringLiteral("/change-password"), QUrl(QStringLiteral("qrc:/Pendrix/Account/ChangePasswordScreen.qml"))},
        {QStringLiteral("/custom-rules"), QUrl(QStringLiteral("qrc:/Pendrix/Account/CustomRulesScreen.qml"))},
        {QStringLiteral("/user-settings"), QUrl(QStringLiteral("qrc:/Pendrix/Home/UserSettingsScreen.qml"))},
        {QStringLiteral("/proxy-settings"), QUrl(QStringLiteral("qrc:/Pendrix/Account/ProxySettingsScreen.qml"))},
        {QStringLiteral("/profile"), QUrl(QStringLiteral("qrc:/Pendrix/Account/ProfileScreen.qml"))},
        {QStringLiteral("/more-options"), QUrl(QStringLiteral("qrc:/Pendrix/Account/MoreOptions.qml"))},
        {QStringLiteral("/checkin"), QUrl(QStringLiteral("qrc:/Pendrix/Home/CheckinScreen.qml"))},
        {QStringLiteral("/traffic-stats"), QUrl(QStringLiteral("qrc:/Pendrix/Home/TrafficStatsScreen.qml"))},
        // Coupons, recharge, order records and gift cards.
        {QStringLiteral("/coupons"), QUrl(QStringLiteral("qrc:/Pendrix/Shop/CouponScreen.qml"))},
        {QStringLiteral("/recharge"), QUrl(QStringLiteral("qrc:/Pendrix/Shop/RechargeScreen.qml"))},
        {QStringLiteral("/order-records"), QUrl(QStringLiteral("qrc:/Pendrix/Shop/OrderRecordsScreen.qml"))},
        {QStringLiteral("/sspanel-order-records"),
         QUrl(QStringLiteral("qrc:/Pendrix/Shop/SSPanelOrderRecordsScreen.qml"))},
        {QStringLiteral("/gift-card"), QUrl(QStringLiteral("qrc:/Pendrix/Shop/GiftCardScreen.qml"))},
        // support tickets
        {QStringLiteral("/tickets"), QUrl(QStringLiteral("qrc:/Pendrix/Support/TicketListScreen.qml"))},
        {QStringLiteral("/create-ticket"), QUrl(QStringLiteral("qrc:/Pendrix/Support/CreateTicketDialog.qml"))},
        {QStringLiteral("/ticket-detail"), QUrl(QStringLiteral("qrc:/Pendrix/Support/TicketDetailScreen.qml"))},
        // The shop: the main frame's shop tab and the order payment page.
        {QStringLiteral("/shop"), QUrl(QStringLiteral("qrc:/Pendrix/Shop/ShopScreen.qml"))},
        {QStringLiteral("/payment"), QUrl(QStringLiteral("qrc:/Pendrix/Shop/PaymentScreen.qml"))},
        // Invitations and the card shop.
        {QStringLiteral("/invite"), QUrl(QStringLiteral("qrc:/Pendrix/Shop/InviteScreen.qml"))},
        {QStringLiteral("/faka"), QUrl(QStringLiteral("qrc:/Pendrix/Shop/CardShopScreen.qml"))},
        {QStringLiteral("/faka/detail"), QUrl(QStringLiteral("qrc:/Pendrix/Shop/CommodityDetail.qml"))},
        {QStringLiteral("/faka/query"), QUrl(QStringLiteral("qrc:/Pendrix/Shop/CardOrderQueryScreen.qml"))},
    };
}

// An empty table means "back to the defaults", so the navigator is never given an empty one from
// here.
void RootApp::setRouteTable(QHash<QString, QUrl> routes)
{
    if (routes.isEmpty())
        routeTable().reset();
    else
        routeTable() = std::move(routes);
}

QList<QLocale> RootApp::supportedLocales()
{
    return {QLocale(QLocale::Chinese, QLocale::China), QLocale(QLocale::Chinese, QLocale::Taiwan),
            QLocale(QLocale::English, QLocale::UnitedStates)};
}

// Looks for an exact match of language and territory first, then for the language alone, and falls
// back to the first supported locale. So en_GB gives en_US, zh_HK gives zh_CN because that is the
// first Chinese entry, and fr_FR gives zh_CN as well.
QLocale RootApp::resolveLocale(const QLocale& system)
{
    const QList<QLocale> supported = supportedLocales();
    for (const QLocale& locale : supported) {
        if (locale.language() == system.language() && locale.territory() == system.territory())
            return locale;
    }
    for (const QLocale& locale : supported) {
        if (locale.language() == system.language())
            return locale;
    }
    return supported.first();
}

// Returns whether a Qt catalogue was installed. The default locale is already changed when this
// returns false, so number and date formats follow it even without a catalogue.
bool RootApp::installLocale(const QLocale& system)
{
    const QLocale locale = resolveLocale(system);
    QLocale::setDefault(locale);
    auto* app = QCoreApplication::instance();
    if (!app)
        return false;
    // Qt's own texts of its controls (one catalogue that pulls in the base and the Quick ones): from
    // Qt's translation folder, or from a "translations" folder beside the executable.
    static QPointer<QTranslator> installed;
    // The former catalogue goes before the search, so a search without a hit leaves none installed
    // instead of one in the wrong language. The guarded pointer turns null when the application,
    // the translator's parent, has deleted it.
    if (installed) {
        QCoreApplication::removeTranslator(installed);
        delete installed;
    }
    auto* translator = new QTranslator(app);
    const QStringList folders = {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                 QCoreApplication::applicationDirPath() + QStringLiteral("/translations")};
    for (const QString& folder : folders) {
        // The first folder with a match wins. For zh_CN the load tries names such as qt_zh_CN.qm
        // and then shorter ones such as qt_zh.qm.
        if (translator->load(locale, QStringLiteral("qt"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(translator);
            installed = translator;
            return true;
        }
    }
    delete translator;
    return false;
}

bool RootApp::systemIsDark()
{
    if (systemDarkProvider())
        return systemDarkProvider()();
    // The palette belongs to a GUI application; under a plain core application the system counts
    // as light.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return false;
    // A dark system theme writes light text on its windows.
    return QGuiApplication::palette().color(QPalette::WindowText).lightness() > 128;
}

void RootApp::setSystemDarkProvider(std::function<bool()> provider)
{
    systemDarkProvider() = std::move(provider);
}

// Recomputes everything from the current mode, so it may be called at any time and any number of
// times. The system is asked for its brightness only in System mode; an explicit Dark or Light
// choice wins over it.
void RootApp::rebuild()
{
    const ThemeProvider::ThemeMode mode = ThemeProvider::instance().effectiveThemeMode();
    _dark = mode == ThemeProvider::Dark || (mode == ThemeProvider::System && systemIsDark());
    // Both theme data are built anew from the colours in force; the one of the brightness in force shows.
    const ThemeData darkData = VemraTheme::darkTheme();
    const ThemeData lightData = VemraTheme::lightTheme();
    _theme = themeMap(_dark ? darkData : lightData);
    // Switched before the signal, so that handlers of themeChanged find the shell palette already
    // in the same brightness.
    ShellPalette::instance().setDark(_dark);
    emit themeChanged();
}

bool RootApp::eventFilter(QObject* watched, QEvent* event)
{
    // A filter on the application object sees the events of every object in its thread, hence the
    // test for the application itself. Outside System mode a palette change cannot alter the
    // result, so no rebuild is made. The event is passed on in either case.
    if (watched == QCoreApplication::instance()
        && (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange)
        && ThemeProvider::instance().effectiveThemeMode() == ThemeProvider::System) {
        rebuild();
    }
    return QObject::eventFilter(watched, event);
}

// False means that no navigator was there yet and nothing was shown.
bool RootApp::showLoginAfterLostSession()
{
    NavigationService& root = rootNavigatorKey();
    if (!root.hasNavigator())
        return false;
    root.resetTo(QStringLiteral("/login"));
    return true;
}

void RootApp::attach(QObject* window)
{
    // A second call is ignored, even with another window; otherwise each warning would open its
    // dialog twice.
    if (_attached)
        return;
    _attached = true;

    installLocale(QLocale::system());

    NavigationService& navigator = rootNavigatorKey();
    navigator.setRoutes(routeTable().value_or(defaultRoutes()));
    // A navigator that already has a page keeps it.
    if (navigator.depth() == 0)
        navigator.resetTo(QStringLiteral("/"));

    coreWarningSubscription = connect(&CoreWarningStream::instance(), &CoreWarningStream::warning, this,
                                      [this](const CoreWarning& warning) {
                                          onCoreWarning(warning);  // not awaited: each warning has its own dialog
                                      });

    // The compatibility check runs once, after the first frame.
    const QPointer<RootApp> self(this);
    const auto check = [self] {
        // The zero timer defers the check to a later turn of the event loop, so the dialog does
        // not open from inside the frame handler or attach. The timer is bound to this object and
        // dies with it.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->checkConfigCompatibility();  // not awaited: it ends when its dialog closes
        });
    };
    if (auto* quickWindow = qobject_cast<QQuickWindow*>(window)) {
        // The handler must cut its own connection, but the handle exists only after connect
        // returns. The shared pointer is captured first and filled afterwards.
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = connect(quickWindow, &QQuickWindow::frameSwapped, this, [once, check] {
            disconnect(*once);
            check();
        });
        // Requests a frame, since a window that is already drawn and idle would not swap one and
        // the check would never start.
        quickWindow->update();
    } else {
        check();
    }
    emit attachedChanged();
}

// Up to two failed sections are tolerated silently; from three on they are logged and the dialog
// opens. The log is written even when no navigator exists to show the dialog.
QCoro::Task<> RootApp::checkConfigCompatibility()
{
    const QPointer<RootApp> self(this);
    const AppConfigService& config = AppConfigService::instance();
    const int count = config.failedSectionCount();
    if (count <= 2)
        co_return;
    mainLog(QStringLiteral("⚠️ 检测到配置不兼容，失败字段数: %1").arg(count));
    mainLog(QStringLiteral("失败字段: [%1]").arg(config.failedSectionNames().join(QStringLiteral(", "))));
    if (!self || !rootNavigatorKey().hasNavigator())
        co_return;
    co_await showConfigIncompatibleDialog();  // the answer is not used here
}

// The warning is taken by value because the signal's reference ends with the emission, while this
// coroutine may still be suspended on its dialog.
QCoro::Task<> RootApp::onCoreWarning(CoreWarning warning)
{
    if (!rootNavigatorKey().hasNavigator())
        co_return;
    co_await showAntivirusWarningDialog(coreFileName(warning.corePath()));
}

// Takes what follows the last backslash: "C:\app\core.exe" gives "core.exe". A path without a
// backslash comes back whole.
QString RootApp::coreFileName(const QString& corePath)
{
    return corePath.section(QLatin1Char('\\'), -1);
}

// Gives true for "update" and "later", false for "contact" and any other answer, including an
// empty one. The dialog cannot be dismissed from outside, so it has to be closed by one of its own
// answers.
QCoro::Task<bool> RootApp::showConfigIncompatibleDialog()
{
    DialogRequest request;
    request.content = QUrl(configIncompatibleDialogUrl);
    request.dismissible = false;
    // Drawn in the dark palette whatever the theme mode.
    request.properties = {{QStringLiteral("panelColor"), VemraTheme::darkSurface()}};
    const QString answer = (co_await DialogService::instance().open(std::move(request))).toString();

    if (answer == QLatin1String("update")) {
        // The dialog is closed first; then the configured Windows download opens in the browser (http
        // and https only).
        const std::optional<QString> url = AppConfigService::instance().config().updateInfo.downloadUrl(
            QStringLiteral("windows"));
        // A missing address and a refused launch end in the same toast; the result stays true,
        // since it reports the choice and not the download.
        if (!url || !UrlLauncher::open(QUrl(*url)))
            ToastService::instance().show(QStringLiteral("暂无可用的更新下载地址，请联系客服"));
        co_return true;
    }
    // Without an opener the choice has no effect here beyond closing the dialog. With one, the
    // result is held back until the opener has finished.
    if (answer == QLatin1String("contact") && customerServiceOpener())
        co_await customerServiceOpener()();
    co_return answer == QLatin1String("later");
}

void RootApp::setCustomerServiceOpener(std::function<QCoro::Task<>()> opener)
{
    customerServiceOpener() = std::move(opener);
}

// Completes when the dialog closes. It gives no result, because the dialog only informs.
QCoro::Task<> RootApp::showAntivirusWarningDialog(QString coreFileName)
{
    DialogRequest request;
    request.content = QUrl(antivirusWarningDialogUrl);
    request.dismissible = false;
    request.properties = {{QStringLiteral("coreFileName"), coreFileName}};
    co_await DialogService::instance().open(std::move(request));
}

}  // namespace app
