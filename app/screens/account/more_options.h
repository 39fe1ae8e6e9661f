#pragma once

#include "config/official_website.h"
#include "config/panel_type.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace app {

// The "更多" page: the account's secondary functions as one list of menu tiles (gift cards, recharge,
// tickets, the Telegram group and channel, the official sites, the advanced settings, the theme
// colours, about, password change, clearing the cache and deleting the account). Which tiles show
// follows the panel's features and the configuration, read afresh at every build. The page keeps no
// state: each tile hands its action to another page, a sheet, the browser or one of the two
// procedures here.
class MoreOptions : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(MoreOptionsModel)
    // The visible tiles in order, each {key, title, subtitle, icon, danger}.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)

public:
    // The confirmation phrase that the final delete dialog asks to be typed exactly.
    static inline const QString kDeletePhrase = QStringLiteral("wddpbcq lnwmbaomzzugut");
    // The body of the final delete dialog: takes `phrase`, answers true only with the phrase typed.
    static inline const QString kDeleteConfirmPage = QStringLiteral("qrc:/Pendrix/Account/DeleteAccountConfirm.qml");
    static inline const QString kSitePickerPage = QStringLiteral("qrc:/Pendrix/Account/OfficialSitePicker.qml");
    static inline const QString kThemeSheetPage = QStringLiteral("qrc:/Pendrix/State/ThemePickerSheet.qml");

    // The full reload that clearing the cache runs (it lives in the shell; the module start-up sets
    // it): true when it ended with a configuration in force (the remote one, or the local one while
    // offline). Unset, clearing the cache reports a failure.
    using CacheReloader = std::function<QCoro::Task<bool>()>;
    static void setCacheReloader(CacheReloader reloader);
    // Clears the cookies of the embedded web pages, when the client has any (set by the module start-up
    // beside the web view). Its answer and its failures are ignored.
    using CookieClearer = std::function<QCoro::Task<bool>()>;
    static void setCookieClearer(CookieClearer clearer);

    explicit MoreOptions(QObject* parent = nullptr);

    struct Entry {
        QString key;
        QString title;
        QString subtitle;
        int icon = 0;  // the glyph's code point in the icon font
        bool danger = false;
    };
    // The tiles for the configuration, features and theme in force now.
    static QList<Entry> visibleEntries();
    QVariantList entries() const;

    static QString giftCardSubtitle(PanelType type);
    // The configured sites that the menu offers, in configuration order.
    static QList<OfficialWebsite> menuSites();
    // One site: its name; several: their number followed by "个可用站点".
    static QString officialSiteSubtitle(const QList<OfficialWebsite>& sites);

    // A tap on the tile with this key.
    Q_INVOKABLE void activate(const QString& key);
    // Opens an http or https address in the browser; anything else does nothing.
    static void launchExternalUrl(const QString& url);

    QCoro::Task<> openPageForResult(QString route);
    QCoro::Task<> openOfficialSite();
    QCoro::Task<> deleteAccount();
    QCoro::Task<> clearCache();

    // The page rebuilds its tiles (the view calls it when it comes back into view).
    Q_INVOKABLE void refresh() { emit changed(); }

signals:
    void changed();

private:
    static CacheReloader& cacheReloader();
    static CookieClearer& cookieClearer();
};

}  // namespace app
