#pragma once

#include "config/quick_links_config.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

namespace app {

// The quick links of the profile page: shortcuts to outside pages that the configuration lists, shown
// as a row of small tiles. The row keeps no state; it is rebuilt from the configured list whenever
// the profile page redraws. The configuration comes from outside, so an icon name selects only a
// bundled icon (letters, digits, "_" and "-"), and only http and https links are opened.
class QuickLinksRow : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(QuickLinksRowModel)

public:
    static inline const QString kBrandFolder = QStringLiteral(":/assets/images/icon/svg/brand/");
    // SVG markup beyond this size is not drawn.
    static constexpr qsizetype kMaxSvgMarkup = 64 * 1024;

    explicit QuickLinksRow(QObject* parent = nullptr);

    // The tiles for the list: {name, url, icon}, the icon an address the view's Image can show.
    static QVariantList tiles(const QList<QuickLinkItem>& items, bool isDark);
    // The icon of one tile for the mode: the item's SVG markup, else its bundled brand icon, else the
    // bundled default link icon of the mode ("" when even that is missing: the view draws a glyph).
    static QString iconSource(const QuickLinkItem& item, bool isDark);
    static QString defaultIcon(bool isDark);
    // The bundled icon of a brand name; "" for a name that is not [A-Za-z0-9_-]+ or has no icon.
    static QString brandIconAsset(const QString& name);
    static bool isValidIconName(const QString& name);

    // A tap on a tile: opens the address in the browser when it is http or https; otherwise, or when
    // the browser cannot be started, a snack bar says so.
    Q_INVOKABLE void openLink(const QString& name, const QString& url);
};

}  // namespace app
