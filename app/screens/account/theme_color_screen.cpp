/*
 * Keeps one colour in step with its two editors, the HSV picker and the hexadecimal field. Typed
 * text goes through parseHex() to setColor(), while pickHsv() sets the colour and rewrites the
 * text. The hue is stored beside the colour because a grey cannot carry one. applyColor() hands
 * the result to whoever opened the page.
 */
#include "theme_color_screen.h"

#include "ui/navigation_service.h"

#include <QVariant>

#include <algorithm>

namespace app {

ThemeColorScreen::ThemeColorScreen(QObject* parent)
    : QObject(parent)
{
    // hsvHueF() gives -1 for a grey, which the slider cannot show, so 0 takes its place.
    _hue = std::max<qreal>(0, _color.hsvHueF());
}

std::optional<QColor> ThemeColorScreen::parseHex(const QString& text)
{
    QString digits = text;
    digits.remove(QLatin1Char('#'));
    digits = digits.toUpper();
    if (digits.size() != 6)
        return std::nullopt;
    bool ok = false;
    // The "FF" in front is the alpha byte: "4ADE80" is read as FF4ADE80, an opaque colour.
    const uint argb = (QStringLiteral("FF") + digits).toUInt(&ok, 16);
    // toUInt would also take a sign or blanks; only digits name a colour
    const bool allHex = std::all_of(digits.cbegin(), digits.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
    });
    if (!ok || !allHex)
        return std::nullopt;
    return QColor::fromRgba(argb);
}

QString ThemeColorScreen::colorToHex(const QColor& color)
{
    // Each component is padded to two digits, so 5 becomes "05" and the text is six characters
    // long.
    return QStringLiteral("%1%2%3")
        .arg(color.red(), 2, 16, QLatin1Char('0'))
        .arg(color.green(), 2, 16, QLatin1Char('0'))
        .arg(color.blue(), 2, 16, QLatin1Char('0'))
        .toUpper();
}

void ThemeColorScreen::setInitialColor(const QColor& color)
{
    if (!color.isValid())
        return;
    _initialColor = color;
    emit initialColorChanged();
    setColor(color);
    _hexText = colorToHex(color);
    emit hexTextChanged();
}

void ThemeColorScreen::setHexText(const QString& text)
{
    if (_hexText != text) {
        _hexText = text;
        emit hexTextChanged();
    }
    // Half-typed text such as "4AD" leaves the last colour in place.
    if (const std::optional<QColor> parsed = parseHex(text))
        setColor(*parsed);
}

qreal ThemeColorScreen::saturation() const
{
    return _color.hsvSaturationF();
}

qreal ThemeColorScreen::value() const
{
    return _color.valueF();
}

void ThemeColorScreen::pickHsv(qreal hue, qreal saturation, qreal value)
{
    hue = std::clamp<qreal>(hue, 0, 1);
    const QColor picked = QColor::fromHsvF(hue, std::clamp<qreal>(saturation, 0, 1), std::clamp<qreal>(value, 0, 1));
    _color = picked.toRgb();
    // The hue is taken from the argument and not read back from the colour, because at zero
    // saturation or value the colour would lose it and the slider would jump.
    _hue = hue;
    emit colorChanged();
    _hexText = colorToHex(_color);
    emit hexTextChanged();
}

void ThemeColorScreen::applyColor()
{
    NavigationService::instance().pop(QVariant::fromValue(_color));
}

void ThemeColorScreen::setColor(const QColor& color)
{
    _color = color.toRgb();
    _color.setAlpha(255);
    // a grey has no hue: the slider stays where it was
    if (_color.hsvHueF() >= 0)
        _hue = _color.hsvHueF();
    emit colorChanged();
}

}  // namespace app
