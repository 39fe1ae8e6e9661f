/*
 * Builds the tile maps that the view draws from the configured entries, and opens a tapped link in
 * the browser. tiles() takes each icon from iconSource(), which tries the inline markup, then a
 * bundled file, then the default of the mode. A tap comes back separately through openLink() as
 * plain strings, so the address is checked there and not while the tiles are built.
 */
#include "quick_links_row.h"

#include "log/log.h"
#include "platform/url_launcher.h"
#include "ui/toast_service.h"

#include <QFile>
#include <QRegularExpression>

namespace app {

namespace {

void qlog(const QString& message)
{
    logLine(u"QuickLink", message);
}

// An empty string counts as absent, so a blank value for one mode falls through to the other
// mode's value.
QString pick(const std::optional<QString>& first, const std::optional<QString>& second)
{
    if (first && !first->isEmpty())
        return *first;
    if (second && !second->isEmpty())
        return *second;
    return {};
}

}  // namespace

QuickLinksRow::QuickLinksRow(QObject* parent)
    : QObject(parent)
{
}

bool QuickLinksRow::isValidIconName(const QString& name)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return pattern.match(name).hasMatch();
}

QString QuickLinksRow::brandIconAsset(const QString& name)
{
    if (!isValidIconName(name))
        return {};
    const QString path = kBrandFolder + name + QStringLiteral(".svg");
    // QFile needs the ":/" form of a resource path and the view needs a URL, so "qrc" is put in
    // front only after the check, giving "qrc:/assets/...".
    return QFile::exists(path) ? QStringLiteral("qrc") + path : QString();
}

QString QuickLinksRow::defaultIcon(bool isDark)
{
    return brandIconAsset(isDark ? QStringLiteral("default_link_dark") : QStringLiteral("default_link_light"));
}

QString QuickLinksRow::iconSource(const QuickLinkItem& item, bool isDark)
{
    const QString markup = isDark ? pick(item.iconSvgDark, item.iconSvgLight) : pick(item.iconSvgLight, item.iconSvgDark);
    // The limit applies to the text before encoding; larger markup is passed over and the brand
    // icon gets its turn.
    if (!markup.isEmpty() && markup.size() <= kMaxSvgMarkup)
        return QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(markup.toUtf8().toBase64());
    const QString brand = isDark ? pick(item.iconDark, item.iconLight) : pick(item.iconLight, item.iconDark);
    if (!brand.isEmpty()) {
        if (const QString asset = brandIconAsset(brand); !asset.isEmpty())
            return asset;
    }
    return defaultIcon(isDark);
}

QVariantList QuickLinksRow::tiles(const QList<QuickLinkItem>& items, bool isDark)
{
    QVariantList list;
    for (const QuickLinkItem& item : items)
        list << QVariantMap{{QStringLiteral("name"), item.name},
                            {QStringLiteral("url"), item.url},
                            {QStringLiteral("icon"), iconSource(item, isDark)},
                            {QStringLiteral("fallbackIcon"), defaultIcon(isDark)}};
    return list;
}

void QuickLinksRow::openLink(const QString& name, const QString& url)
{
    qlog(QStringLiteral("点击: ") + name);
    qlog(QStringLiteral("打开网页: ") + url);
    // Blanks around the address are cut first because strict parsing rejects what it would
    // otherwise have to repair.
    const QUrl address(url.trimmed(), QUrl::StrictMode);
    const QString scheme = address.scheme().toLower();
    if (!address.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || address.host().isEmpty() || !UrlLauncher::isOpenable(address)) {
        SnackBarService::instance().show(QStringLiteral("无法打开该链接"));
        return;
    }
    if (!UrlLauncher::open(address))
        SnackBarService::instance().show(QStringLiteral("无法打开该链接"));
}

}  // namespace app
