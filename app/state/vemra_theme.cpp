#include "state/vemra_theme.h"

#include "log/log.h"
#include "ui/color_parser.h"
#include "ui/shell_palette.h"

namespace app {
namespace {

ThemeConfig& currentConfig()
{
    static ThemeConfig config;  // the built-in default section until the theme state applies one
    return config;
}

struct ColourRole {
    const char* name;
    ThemeConfig::Colour ThemeConfig::*member;
};

struct GradientRole {
    const char* name;
    ThemeConfig::Gradient ThemeConfig::*member;
};

constexpr ColourRole kColourRoles[] = {
    {"primary", &ThemeConfig::primary},
    {"primaryDark", &ThemeConfig::primaryDark},
    {"primaryLight", &ThemeConfig::primaryLight},
    {"darkBackground", &ThemeConfig::darkBackground},
    {"darkSurface", &ThemeConfig::darkSurface},
    {"darkSurfaceVariant", &ThemeConfig::darkSurfaceVariant},
    {"darkTextPrimary", &ThemeConfig::darkTextPrimary},
    {"darkTextSecondary", &ThemeConfig::darkTextSecondary},
    {"darkTextHint", &ThemeConfig::darkTextHint},
    {"darkBorder", &ThemeConfig::darkBorder},
    {"lightBackground", &ThemeConfig::lightBackground},
    {"lightSurface", &ThemeConfig::lightSurface},
    {"lightSurfaceVariant", &ThemeConfig::lightSurfaceVariant},
    {"lightTextPrimary", &ThemeConfig::lightTextPrimary},
    {"lightTextSecondary", &ThemeConfig::lightTextSecondary},
    {"lightTextHint", &ThemeConfig::lightTextHint},
    {"lightBorder", &ThemeConfig::lightBorder},
    {"success", &ThemeConfig::success},
    {"warning", &ThemeConfig::warning},
    {"error", &ThemeConfig::error},
    {"info", &ThemeConfig::info},
    {"decorPurple", &ThemeConfig::decorPurple},
    {"decorPurpleLight", &ThemeConfig::decorPurpleLight},
    {"decorCyan", &ThemeConfig::decorCyan},
    {"decorPink", &ThemeConfig::decorPink},
    {"decorPinkLight", &ThemeConfig::decorPinkLight},
    {"decorBlue", &ThemeConfig::decorBlue},
    {"decorBlueLight", &ThemeConfig::decorBlueLight},
    {"lightSecondaryContainer", &ThemeConfig::lightSecondaryContainer},
    {"darkSecondaryContainer", &ThemeConfig::darkSecondaryContainer},
    {"disabled", &ThemeConfig::disabled},
    {"disabledLight", &ThemeConfig::disabledLight},
    {"delayExcellent", &ThemeConfig::delayExcellent},
    {"delayGood", &ThemeConfig::delayGood},
    {"delayMedium", &ThemeConfig::delayMedium},
    {"delaySlow", &ThemeConfig::delaySlow},
    {"delayTimeout", &ThemeConfig::delayTimeout},
    {"brandTelegram", &ThemeConfig::brandTelegram},
    {"brandCustomerServiceIcon", &ThemeConfig::brandCustomerServiceIcon},
};

constexpr GradientRole kGradientRoles[] = {
    {"darkBackgroundGradient", &ThemeConfig::darkBackgroundGradient},
    {"lightBackgroundGradient", &ThemeConfig::lightBackgroundGradient},
    {"modeSmartGradient", &ThemeConfig::modeSmartGradient},
    {"modeGlobalGradient", &ThemeConfig::modeGlobalGradient},
    {"modeDirectGradient", &ThemeConfig::modeDirectGradient},
};

// The fallbacks of the roles the theme data use.
const QHash<QString, QRgb>& themeFallbacks()
{
    static const QHash<QString, QRgb> table = {
        {QStringLiteral("primary"), 0xFF4ADE80},
        {QStringLiteral("primaryDark"), 0xFF22C55E},
        {QStringLiteral("primaryLight"), 0xFF86EFAC},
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
        {QStringLiteral("darkBorder"), 0xFF2D2D3D},
        {QStringLiteral("lightBorder"), 0xFFE2E8F0},
        {QStringLiteral("darkSecondaryContainer"), 0xFF312E81},
        {QStringLiteral("lightSecondaryContainer"), 0xFFDBEAFE},
        {QStringLiteral("decorPurple"), 0xFF6366F1},
        {QStringLiteral("decorBlue"), 0xFF3B82F6},
        {QStringLiteral("error"), 0xFFEF4444},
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

const ThemeConfig& VemraTheme::current()
{
    return currentConfig();
}

void VemraTheme::apply(ThemeConfig config)
{
    currentConfig() = std::move(config);
    const ThemeConfig& applied = currentConfig();
    logLine(u"VemraTheme", QStringLiteral("配置已更新: primary=%1, darkBg=%2, lightBg=%3, csIcon=%4")
                               .arg(orNull(applied.primary), orNull(applied.darkBackground),
                                    orNull(applied.lightBackground), orNull(applied.brandCustomerServiceIcon)));
    ShellPalette::instance().setRoleTexts(colourTexts(applied), gradientTexts(applied));
}

QColor VemraTheme::fallback(const QString& name)
{
    const auto it = themeFallbacks().constFind(name);
    if (it != themeFallbacks().constEnd())
        return QColor::fromRgba(*it);
    return ShellPalette::fallback(name);
}

QColor VemraTheme::role(const QString& name)
{
    for (const ColourRole& entry : kColourRoles) {
        if (name == QLatin1String(entry.name)) {
            if (auto colour = parseHexColor(currentConfig().*entry.member))
                return *colour;
            break;
        }
    }
    return fallback(name);
}

QStringList VemraTheme::colourRoleNames()
{
    QStringList names;
    for (const ColourRole& entry : kColourRoles)
        names.append(QString::fromLatin1(entry.name));
    return names;
}

QHash<QString, QString> VemraTheme::colourTexts(const ThemeConfig& config)
{
    QHash<QString, QString> texts;
    for (const ColourRole& entry : kColourRoles) {
        if (const auto& text = config.*entry.member)
            texts.insert(QString::fromLatin1(entry.name), *text);
    }
    return texts;
}

QHash<QString, QStringList> VemraTheme::gradientTexts(const ThemeConfig& config)
{
    QHash<QString, QStringList> texts;
    for (const GradientRole& entry : kGradientRoles) {
        if (const auto& list = config.*entry.member)
            texts.insert(QString::fromLatin1(entry.name), *list);
    }
    return texts;
}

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
    s.background = QColor::fromRgba(0xFF121212);
    s.onBackground = white;

    data.card.colour = darkSurface();
    data.card.borderColour = darkBorder();
    data.raisedButton.background = primary();
    data.raisedButton.foreground = white;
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
    s.secondary = decorBlue();
    s.onSecondary = white;
    s.secondaryContainer = lightSecondaryContainer();
    s.error = error();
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
    data.textField.borderColour = std::nullopt;
    data.textField.borderWidth = 0;
    data.textTheme = textTheme(true);
    return data;
}

}  // namespace app
