/*
 * Resolves the colours of the shared QML components from configured texts, with a built-in table
 * behind them. Setters store texts or the brightness and emit the one `changed` signal, on which
 * QML reads the properties again. Colours are parsed at each read and not cached, so a new text or
 * brightness needs no other step to take effect.
 */
#include "ui/shell_palette.h"

#include "ui/color_parser.h"

#include <QQmlEngine>

namespace app {
namespace {

const QHash<QString, QRgb>& fallbacks()
{
    static const QHash<QString, QRgb> table = {
        {QStringLiteral("primary"), 0xFF4ADE80},
        {QStringLiteral("primaryDark"), 0xFF22C55E},
        {QStringLiteral("primaryLight"), 0xFF86EFAC},
        {QStringLiteral("error"), 0xFFEF4444},
        {QStringLiteral("success"), 0xFF22C55E},
        {QStringLiteral("warning"), 0xFFF59E0B},
        {QStringLiteral("darkBackground"), 0xFF0F0F1A},
        {QStringLiteral("lightBackground"), 0xFFF8FAFC},
        {QStringLiteral("darkSurface"), 0xFF1A1A2E},
        {QStringLiteral("lightSurface"), 0xFFFFFFFF},
        {QStringLiteral("darkSurfaceVariant"), 0xFF16213E},
        {QStringLiteral("lightSurfaceVariant"), 0xFFEEF2FF},
        {QStringLiteral("darkTextPrimary"), 0xFFFFFFFF},
        {QStringLiteral("lightTextPrimary"), 0xFF0F172A},
        {QStringLiteral("darkTextSecondary"), 0xFFB3B3B3},
        {QStringLiteral("lightTextSecondary"), 0xFF475569},
        {QStringLiteral("darkTextHint"), 0xFF808080},
        {QStringLiteral("lightTextHint"), 0xFF94A3B8},
        {QStringLiteral("darkBorder"), 0xFF2D2D3D},
        {QStringLiteral("lightBorder"), 0xFFE2E8F0},
        {QStringLiteral("decorPurple"), 0xFF6366F1},
        {QStringLiteral("decorPurpleLight"), 0xFF8B5CF6},
        {QStringLiteral("decorCyan"), 0xFF06B6D4},
        {QStringLiteral("decorBlue"), 0xFF3B82F6},
        {QStringLiteral("decorBlueLight"), 0xFF60A5FA},
        {QStringLiteral("decorPink"), 0xFFEC4899},
        {QStringLiteral("decorPinkLight"), 0xFFF472B6},
    };
    return table;
}

}  // namespace

ShellPalette::ShellPalette(QObject* parent)
    : QObject(parent)
{
}

ShellPalette& ShellPalette::instance()
{
    // Leaked on purpose of lifetime: no static destructor can remove it while something still uses
    // it at exit.
    static auto* palette = new ShellPalette();  // never freed
    return *palette;
}

ShellPalette* ShellPalette::create(QQmlEngine*, QJSEngine*)
{
    // Without this the QML engine would take the singleton as its own and delete it, though C++
    // code holds it through `instance`.
    QQmlEngine::setObjectOwnership(&instance(), QQmlEngine::CppOwnership);
    return &instance();
}

void ShellPalette::setRoleTexts(QHash<QString, QString> colours, QHash<QString, QStringList> gradients)
{
    // Both tables are replaced before the signal, so a binding never reads new colours beside old
    // gradients. Leaving out the gradients clears the earlier ones.
    _colourTexts = std::move(colours);
    _gradientTexts = std::move(gradients);
    emit changed();
}

void ShellPalette::setDark(bool dark)
{
    // An unchanged value emits nothing, which spares every colour binding a new evaluation.
    if (_dark == dark)
        return;
    _dark = dark;
    emit changed();
}

QColor ShellPalette::fallback(const QString& name)
{
    return QColor::fromRgba(fallbacks().value(name, 0xFF000000));
}

QColor ShellPalette::role(const QString& name) const
{
    const auto it = _colourTexts.constFind(name);
    if (it != _colourTexts.cend()) {
        // A text that does not parse falls through to the same fallback as a missing one.
        if (const auto colour = parseHexColor(*it))
            return *colour;
    }
    return fallback(name);
}

QColor ShellPalette::byBrightness(const QString& suffix) const
{
    // "Surface" reads the role "darkSurface" or "lightSurface", so a suffix needs both names in
    // the fallback table; otherwise it can end up black.
    return role((_dark ? QStringLiteral("dark") : QStringLiteral("light")) + suffix);
}

QList<QColor> ShellPalette::backgroundGradientFor(bool dark) const
{
    const QString prefix = dark ? QStringLiteral("dark") : QStringLiteral("light");
    if (const auto it = _gradientTexts.constFind(prefix + QStringLiteral("BackgroundGradient")); it != _gradientTexts.cend()) {
        if (const auto colours = parseHexColorList(*it))
            return *colours;
    }
    if (const auto background = parseHexColor(_colourTexts.value(prefix + QStringLiteral("Background"))))
        return {*background, *background, *background};
    // Reached only when the configured background gives no colour, so the first stop is the
    // built-in one. The other two go through `role` and still follow configured surfaces.
    if (dark)
        return {QColor::fromRgba(0xFF0F0F1A), role(QStringLiteral("darkSurface")), role(QStringLiteral("darkSurfaceVariant"))};
    return {QColor::fromRgba(0xFFF8FAFC), role(QStringLiteral("lightSurfaceVariant")), role(QStringLiteral("lightSurface"))};
}

QVariantList ShellPalette::backgroundGradient() const
{
    QVariantList list;
    for (const QColor& colour : backgroundGradientFor(_dark))
        list << QVariant::fromValue(colour);
    return list;
}

QColor ShellPalette::withAlpha(const QColor& colour, qreal opacity)
{
    QColor c = colour;
    // Replaces the alpha and does not multiply it: a half-transparent colour given 1.0 becomes
    // opaque. Values outside 0 to 1 are clamped.
    c.setAlphaF(static_cast<float>(std::clamp(opacity, 0.0, 1.0)));
    return c;
}

}  // namespace app
