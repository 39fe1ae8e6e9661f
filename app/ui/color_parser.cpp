/*
 * Turns configuration text into colours by bringing each accepted form to eight AARRGGBB digits
 * and converting those in one place. The list parser runs the single parser on each entry, so both
 * accept the same forms.
 */
#include "ui/color_parser.h"

namespace app {
namespace {

// Only ASCII digits and letters pass; a sign or an "x", which toUInt could accept as part of a
// number, is turned away here.
bool isHexDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

}  // namespace

std::optional<QColor> parseHexColor(const std::optional<QString>& text)
{
    if (!text || text->isEmpty())
        return std::nullopt;
    QString digits = text->trimmed();
    if (digits.startsWith(QLatin1Char('#')))
        digits.remove(0, 1);
    for (const QChar c : digits) {
        if (!isHexDigit(c))
            return std::nullopt;
    }
    switch (digits.size()) {
    case 3: {
        // "#1AF" becomes "FF11AAFF": opaque alpha first, then each digit twice.
        QString doubled = QStringLiteral("FF");
        for (const QChar c : digits)
            doubled += QString(2, c);
        digits = doubled;
        break;
    }
    case 6:
        digits.prepend(QStringLiteral("FF"));
        break;
    case 8:
        break;
    default:
        return std::nullopt;
    }
    bool ok = false;
    const uint argb = digits.toUInt(&ok, 16);
    if (!ok)
        return std::nullopt;
    // fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb ignores.
    return QColor::fromRgba(argb);
}

std::optional<QList<QColor>> parseHexColorList(const std::optional<QStringList>& texts)
{
    if (!texts || texts->isEmpty())
        return std::nullopt;
    QList<QColor> colours;
    for (const QString& text : *texts) {
        if (const auto colour = parseHexColor(text))
            colours << *colour;
    }
    if (colours.size() < 2)
        return std::nullopt;
    return colours;
}

}  // namespace app
