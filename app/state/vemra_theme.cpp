/*
 * Holds the theme section in force and turns it into colours, text styles and complete dark and
 * light themes. apply() replaces the section and passes its colour and gradient texts to
 * ShellPalette, so both draw on the same configuration. A role is looked up by name in the section
 * first, then among the fallbacks here, then in the palette's. The theme builders assemble a new
 * ThemeData on each call, so apply() has to come first for its colours to be in it.
 */
#include "state/vemra_theme.h"

#include "config/theme_roles.h"
#include "log/log.h"
#include "ui/color_parser.h"
#include "ui/shell_palette.h"

namespace app {
namespace {

// The one copy that apply() writes and role() reads. It is created on first use, so no start-up
// order is needed.
ThemeConfig& currentConfig()
{
    static ThemeConfig config;  // the built-in default section until the theme state applies one
    return config;
}

// The fallbacks of the roles the theme data use that the shell palette does not know; every other
// role falls back to the palette's own.
const QHash<QString, QRgb>& themeFallbacks()
{
    // Values are 0xAARRGGBB; the leading FF makes each colour opaque.
    static const QHash<QString, QRgb> table = {
        {QStringLiteral("darkSecondaryContainer"), 0xFF312E81},
        {QStringLiteral("lightSecondaryContainer"), 0xFFDBEAFE},
        {QStringLiteral("disabled"), 0xFF6B7280},
        {QStringLiteral("disabledLight"), 0xFFE0E0E0},
        {QStringLiteral("delayExcellent"), 0xFF22C55E},
        {QStringLiteral("delayGood"), 0xFF84CC16},
        {QStringLiteral("delayMedium"), 0xFFEAB308},
        {QStringLiteral("delaySlow"), 0xFFF97316},
        {QStringLiteral("delayTimeout"), 0xFFEF4444},
    };
    return table;
}

// For the log line only, where an unset value should differ from an empty one.
QString orNull(const std::optional<QString>& text)
{
    return text ? *text : QStringLiteral("null");
}

ThemeTextStyle style(qreal size, int weight, const QColor& colour)
{
    static const QStringList fallbacks = {QStringLiteral("Noto Sans SC"), QStringLiteral("Segoe UI Emoji"),
                                          QStringLiteral("Microsoft YaHei"), QStringLiteral("sans-serif")};
    return ThemeTextStyle{size, weight, colour, QStringLiteral("Noto Sans SC"), fallbacks};
}

}  // namespace

// The reference stays valid, but its content changes with the next apply(); copy it to keep a
// section.
const ThemeConfig& VemraTheme::current()
{
    return currentConfig();
}

void VemraTheme::apply(ThemeConfig config)
{
    currentConfig() = std::move(config);
    // Everything below reads the stored section, since the parameter has been moved from.
    const ThemeConfig& applied = currentConfig();
    // All four texts go into one arg() call, which replaces in a single pass: a "%2" inside a
    // configured text is not taken for a place marker.
    logLine(u"VemraTheme", QStringLiteral("配置已更新: primary=%1, darkBg=%2, lightBg=%3, csIcon=%4")
                               .arg(orNull(applied.primary), orNull(applied.darkBackground),
                                    orNull(applied.lightBackground), orNull(applied.brandCustomerServiceIcon)));
    ShellPalette::instance().setRoleTexts(colourTexts(applied), gradientTexts(applied));
}

QColor VemraTheme::fallback(const QString& name)
{
    const auto it = themeFallbacks().constFind(name);
    // fromRgba keeps the alpha byte, which the plain QColor constructor for a QRgb ignores.
    if (it != themeFallbacks().constEnd())
        return QColor::fromRgba(*it);
    return ShellPalette::fallback(name);
}

// Gives the configured colour only if its text can be parsed. An unset role, an unreadable text
// and an unknown name all end at the fallback; "delayGood" without a usable text is 0xFF84CC16.
QColor VemraTheme::role(const QString& name)
{
    for (const ThemeColourRole& entry : themeColourRoles()) {
        if (name == QLatin1String(entry.name)) {
            if (auto colour = parseHexColor(currentConfig().*entry.member))
                return *colour;
            // The name has been found, so further entries cannot help; the fallback below takes
            // over.
            break;
        }
    }
    return fallback(name);
}

// Lists every role in table order, including those the current section leaves unset.
QStringList VemraTheme::colourRoleNames()
{
    QStringList names;
    for (const ThemeColourRole& entry : themeColourRoles())
        names.append(QString::fromLatin1(entry.name));
    return names;
}

// Passes on the texts as configured, without parsing them. Unset roles are left out of the hash,
// so the receiver can tell them from configured ones.
QHash<QString, QString> VemraTheme::colourTexts(const ThemeConfig& config)
{
    QHash<QString, QString> texts;
    for (const ThemeColourRole& entry : themeColourRoles()) {
        // Each table entry carries a pointer to a ThemeConfig member, so a new role in the table
        // is covered here without another line.
        if (const auto& text = config.*entry.member)
            texts.insert(QString::fromLatin1(entry.name), *text);
    }
    return texts;
}

QHash<QString, QStringList> VemraTheme::gradientTexts(const ThemeConfig& config)
{
    QHash<QString, QStringList> texts;
    for (const ThemeGradientRole& entry : themeGradientRoles()) {
        // Only an unset gradient is skipped; a list that is set but empty is still inserted.
        if (const auto& list = config.*entry.member)
            texts.insert(QString::fromLatin1(entry.name), *list);
    }
    return texts;
}

// Sizes and weights are the same in both modes; light only chooses the two colours. The secondary
// colour goes to bodySmall, labelMedium and labelSmall, the main one to the rest.
ThemeTextTheme VemraTheme::textTheme(bool light)
{
    const QColor main = light ? lightTextPrimary() : darkTextPrimary();
    const QColor secondary = light ? lightTextSecondary() : darkTextSecondary();
    ThemeTextTheme text;
    text.displayLarge = style(57, 400, main);
    text.displayMedium = style(45, 400, main);
    text.displaySmall = style(36, 400, main);
    text.headlineLarge = style(32, 700, main);
    text.headlineMedium = style(28, 700, main);
    text.headlineSmall = style(24, 600, main);
    text.titleLarge = style(22, 600, main);
    text.titleMedium = style(16, 600, main);
    text.titleSmall = style(14, 600, main);
    text.bodyLarge = style(16, 400, main);
    text.bodyMedium = style(14, 400, main);
    text.bodySmall = style(12, 400, secondary);
    text.labelLarge = style(14, 500, main);
    text.labelMedium = style(12, 500, secondary);
    text.labelSmall = style(11, 500, secondary);
    return text;
}

// Built separately from lightTheme(), so a field added to one needs its counterpart in the other.
// The differences go beyond the dark and light role names: the secondary colour, the text on error
// and the text field are chosen per mode.
ThemeData VemraTheme::darkTheme()
{
    const QColor white(0xFF, 0xFF, 0xFF);
    ThemeData data;
    data.dark = true;
    data.primaryColor = primary();
    data.scaffoldBackground = darkBackground();
    data.highlightColor = Qt::transparent;
    data.dividerColor = darkBorder();
    data.iconColor = darkTextSecondary();

    // A reference, so the assignments below land in data itself.
    ThemeColorScheme& s = data.scheme;
    s.primary = primary();
    s.onPrimary = white;
    s.primaryContainer = primaryDark();
    s.secondary = decorPurple();
    s.onSecondary = white;
    s.secondaryContainer = darkSecondaryContainer();
    s.error = error();
    s.onError = QColor(0, 0, 0);
    s.surface = darkSurface();
    s.onSurface = darkTextPrimary();
    s.surfaceContainerHighest = darkSurfaceVariant();
    s.onSurfaceVariant = darkTextSecondary();
    s.outline = darkBorder();
    // Fixed, not a role: a configured dark background changes scaffoldBackground above but not
    // this.
    s.background = QColor::fromRgba(0xFF121212);
    s.onBackground = white;

    data.card.colour = darkSurface();
    data.card.borderColour = darkBorder();
    data.raisedButton.background = primary();
    data.raisedButton.foreground = white;
    // White at 8% opacity, an alpha of about 20 of 255, lightens whatever surface lies below. The
    // border uses 15%, about 38, to stand out from the fill.
    data.textField.fill = QColor::fromRgbF(1, 1, 1, 0.08f);
    data.textField.borderColour = QColor::fromRgbF(1, 1, 1, 0.15f);
    data.textField.borderWidth = 1;
    data.textTheme = textTheme(false);
    return data;
}

ThemeData VemraTheme::lightTheme()
{
    const QColor white(0xFF, 0xFF, 0xFF);
    ThemeData data;
    data.dark = false;
    data.primaryColor = primary();
    data.scaffoldBackground = lightBackground();
    data.highlightColor = Qt::transparent;
    data.dividerColor = lightBorder();
    data.iconColor = lightTextSecondary();

    ThemeColorScheme& s = data.scheme;
    s.primary = primary();
    s.onPrimary = white;
    s.primaryContainer = primaryLight();
    // Blue here, where the dark theme takes purple.
    s.secondary = decorBlue();
    s.onSecondary = white;
    s.secondaryContainer = lightSecondaryContainer();
    s.error = error();
    // White on the error colour, while the dark theme puts black on it.
    s.onError = white;
    s.surface = lightSurface();
    s.onSurface = lightTextPrimary();
    s.surfaceContainerHighest = lightSurfaceVariant();
    s.onSurfaceVariant = lightTextSecondary();
    s.outline = lightBorder();
    s.background = white;
    s.onBackground = QColor(0, 0, 0);

    data.card.colour = lightSurface();
    data.card.borderColour = lightBorder();
    data.raisedButton.background = primary();
    data.raisedButton.foreground = white;
    data.textField.fill = lightSurface();
    // No colour and a width of 0 together mean a field without a border; its fill is the same as
    // that of a card.
    data.textField.borderColour = std::nullopt;
    data.textField.borderWidth = 0;
    data.textTheme = textTheme(true);
    return data;
}

}  // namespace app
