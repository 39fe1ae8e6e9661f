#pragma once

#include "proxy/core_warning.h"

#include <QCoroTask>
#include <QHash>
#include <QLocale>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

class QQuickWindow;

namespace app {

class NavigationService;

// The root application: the one navigator of the module with its named routes, the title, the locales
// and the dark and light theme data, and the two dialogs that belong to no screen (the core that did not
// start, and a remote configuration that no longer fits this version).
//
// The root view makes one and calls attach() once the state holders are ready; from then on it listens
// to the core warnings and rebuilds its theme whenever ThemeProvider notifies.
class RootApp : public QObject {
    Q_OBJECT
    QML_ELEMENT

    // Whether the theme in force is dark: ThemeProvider's mode, or the system's when it follows the system.
    Q_PROPERTY(bool dark READ dark NOTIFY themeChanged)
    // The theme data in force (VemraTheme's dark or light theme data) for the view: primaryColor,
    // scaffoldBackground, surface, onSurface, onSurfaceVariant, secondary, error, dividerColor, iconColor,
    // cardColor, cardBorder, fontFamily.
    Q_PROPERTY(QVariantMap theme READ theme NOTIFY themeChanged)
    // How long a theme change takes on screen, in milliseconds.
    Q_PROPERTY(int themeAnimationDuration READ themeAnimationDuration CONSTANT)
    Q_PROPERTY(bool attached READ isAttached NOTIFY attachedChanged)

public:
    static inline const QString title = QStringLiteral("Larkvale加速");
    static inline const QString configIncompatibleDialogUrl =
        QStringLiteral("qrc:/Pendrix/Shell/ConfigIncompatibleDialog.qml");
    static inline const QString antivirusWarningDialogUrl =
        QStringLiteral("qrc:/Pendrix/Shell/AntivirusWarningDialog.qml");
    static constexpr int kThemeAnimationMs = 200;

    explicit RootApp(QObject* parent = nullptr);
    ~RootApp() override;

    // The root navigator, reachable from outside the UI tree (the panel transport's return to "/login",
    // the tray's configuration reload). Made on first use, never freed.
    static NavigationService& rootNavigatorKey();
    // A lost session (HTTP 401): "/login" with nothing below it, while a navigator shows; false when
    // none does. The module start-up gives it to the sign-in service.
    static bool showLoginAfterLostSession();

    // The named routes ("/" is the home page, the start-up gate) and the page each one shows.
    static QHash<QString, QUrl> defaultRoutes();
    // Replaces the table attach() installs (tests point it at pages of their own); empty: the default.
    static void setRouteTable(QHash<QString, QUrl> routes);

    // zh_CN, zh_TW, en_US, in this order.
    static QList<QLocale> supportedLocales();
    // The supported locale for a system locale: the same language and territory, else the first of the
    // same language, else the first.
    static QLocale resolveLocale(const QLocale& system);
    // Makes the resolved locale the default and installs Qt's own translations of its controls for it
    // when they are installed; gives whether they were found.
    static bool installLocale(const QLocale& system);

    // Whether the system shows a dark theme (its palette's window text is light). Tests replace it.
    static bool systemIsDark();
    static void setSystemDarkProvider(std::function<bool()> provider);

    // Installs the routes, shows the home page, connects the root navigator to the sign-in flow,
    // subscribes to the core warnings and schedules the configuration check for after the window's
    // next frame (at once when there is no window). Runs once; later calls do nothing.
    Q_INVOKABLE void attach(QObject* window = nullptr);
    bool isAttached() const { return _attached; }

    // Run once after the first frame: warns when the last configuration had more than two sections
    // that this version could not read.
    QCoro::Task<> checkConfigCompatibility();
    // Shows the antivirus advice for the core named in the warning.
    QCoro::Task<> onCoreWarning(CoreWarning warning);

    // The dialog of a configuration that no longer fits; true when it was closed with "暂不更新" or
    // "立即更新", false otherwise.
    static QCoro::Task<bool> showConfigIncompatibleDialog();
    static QCoro::Task<> showAntivirusWarningDialog(QString coreFileName);
    // The part of a core path after its last backslash (the whole text when it has none).
    static QString coreFileName(const QString& corePath);
    // What "联系客服" of the configuration dialog opens once the dialog has closed (the configured
    // customer-service channel); without one the button only closes the dialog.
    static void setCustomerServiceOpener(std::function<QCoro::Task<>()> opener);

    bool dark() const { return _dark; }
    QVariantMap theme() const { return _theme; }
    int themeAnimationDuration() const { return kThemeAnimationMs; }

signals:
    void themeChanged();
    void attachedChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Takes ThemeProvider's mode and VemraTheme's colours anew.
    void rebuild();

    bool _attached = false;
    bool _dark = true;
    QVariantMap _theme;
    QMetaObject::Connection coreWarningSubscription;
};

}  // namespace app
