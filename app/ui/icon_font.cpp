/*
 * Loads the icon font from the resources on demand and turns code points into text, through one
 * instance shared by C++ and QML.
 */
#include "ui/icon_font.h"

#include "log/log.h"

#include <QFontDatabase>
#include <QQmlEngine>

namespace app {

IconFont::IconFont(QObject* parent)
    : QObject(parent)
{
}

IconFont& IconFont::instance()
{
    static auto* font = new IconFont();  // never freed
    return *font;
}

IconFont* IconFont::create(QQmlEngine*, QJSEngine*)
{
    // Otherwise the QML engine would own the singleton and delete it along with itself.
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

QString IconFont::family() const
{
    // The initialiser runs once, so a failed load is logged once and not retried.
    static const QString loaded = [] {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/assets/fonts/MaterialIcons-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (families.isEmpty()) {
            logLine(u"IconFont", QStringLiteral("图标字体加载失败"));
            return QString();
        }
        return families.first();
    }();
    return loaded;
}

QString IconFont::glyph(int codePoint)
{
    const char32_t c = static_cast<char32_t>(codePoint);
    return QString::fromUcs4(&c, 1);
}

}  // namespace app
