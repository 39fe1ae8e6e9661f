#pragma once

#include "config/theme_config.h"

#include <QColor>
#include <QHash>
#include <QMargins>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// One text style of the theme data.
struct ThemeTextStyle {
    qreal size = 14;
    int weight = 400;
    QColor colour;
    QString family;
    QStringList fallbackFamilies;
};

// The text styles of one brightness.
struct ThemeTextTheme {
    ThemeTextStyle displayLarge, displayMedium, displaySmall;
    ThemeTextStyle headlineLarge, headlineMedium, headlineSmall;
    ThemeTextStyle titleLarge, titleMedium, titleSmall;
    ThemeTextStyle bodyLarge, bodyMedium, bodySmall;
    ThemeTextStyle labelLarge, labelMedium, labelSmall;
};

// The colour scheme of one brightness.
struct ThemeColorScheme {
    QColor primary, onPrimary, primaryContainer;
    QColor secondary, onSecondary, secondaryContainer;
    QColor error, onError;
    QColor surface, onSurface;
    QColor surfaceContainerHighest, onSurfaceVariant;
    QColor outline;
    QColor background, onBackground;
};

// The theme data the root application installs for one brightness.
struct ThemeData {
    bool dark = true;
    bool useMaterial3 = true;
    bool splashes = false;  // ink splashes are off
    QColor primaryColor;
    QColor scaffoldBackground;
    QColor highlightColor;
    QColor dividerColor;
    QColor iconColor;
    ThemeColorScheme scheme;

    struct Card {
        QColor colour;
        qreal elevation = 0;
        qreal radius = 16;
        QColor borderColour;
        qreal borderWidth = 1;
    } card;

    struct RaisedButton {
        QColor background;
        QColor foreground;
        qreal elevation = 0;
        QMargins padding{24, 14, 24, 14};
        qreal radius = 14;
        bool border = false;
    } raisedButton;

    struct TextField {
        QColor fill;
        QMargins padding{16, 16, 16, 16};
        qreal radius = 14;
        std::optional<QColor> borderColour;  // none: no edge
        qreal borderWidth = 0;
    } textField;

    ThemeTextTheme textTheme;
};

// The process-wide holder of the colours in force: the theme section with the user's preset or own
// colour laid over it. Every role reads its text through the colour parser, with a fixed fallback
// when the text is missing or does not parse; nothing is cached. Applying also feeds the palette of
// the shared QML pieces.
class VemraTheme {
public:
    VemraTheme() = delete;

    static const ThemeConfig& current();
    static void apply(ThemeConfig config);

    // A role of the applied section by its name ("primary", "darkSurface"...): its text parsed, or
    // the role's fallback.
    static QColor role(const QString& name);
    static QColor fallback(const QString& name);
    // Role name → configured text of every colour role set in the section, and the same for the
    // gradient roles.
    static QStringList colourRoleNames();
    static QHash<QString, QString> colourTexts(const ThemeConfig& config);
    static QHash<QString, QStringList> gradientTexts(const ThemeConfig& config);

    static QColor primary() { return role(QStringLiteral("primary")); }
    static QColor primaryDark() { return role(QStringLiteral("primaryDark")); }
    static QColor primaryLight() { return role(QStringLiteral("primaryLight")); }
    static QColor darkBackground() { return role(QStringLiteral("darkBackground")); }
    static QColor lightBackground() { return role(QStringLiteral("lightBackground")); }
    static QColor darkSurface() { return role(QStringLiteral("darkSurface")); }
    static QColor lightSurface() { return role(QStringLiteral("lightSurface")); }
    static QColor darkSurfaceVariant() { return role(QStringLiteral("darkSurfaceVariant")); }
    static QColor lightSurfaceVariant() { return role(QStringLiteral("lightSurfaceVariant")); }
    static QColor darkTextPrimary() { return role(QStringLiteral("darkTextPrimary")); }
    static QColor lightTextPrimary() { return role(QStringLiteral("lightTextPrimary")); }
    static QColor darkTextSecondary() { return role(QStringLiteral("darkTextSecondary")); }
    static QColor lightTextSecondary() { return role(QStringLiteral("lightTextSecondary")); }
    static QColor darkBorder() { return role(QStringLiteral("darkBorder")); }
    static QColor lightBorder() { return role(QStringLiteral("lightBorder")); }
    static QColor darkSecondaryContainer() { return role(QStringLiteral("darkSecondaryContainer")); }
    static QColor lightSecondaryContainer() { return role(QStringLiteral("lightSecondaryContainer")); }
    static QColor decorPurple() { return role(QStringLiteral("decorPurple")); }
    static QColor decorBlue() { return role(QStringLiteral("decorBlue")); }
    static QColor error() { return role(QStringLiteral("error")); }

    // New theme data from the section in force at the moment of the call.
    static ThemeData darkTheme();
    static ThemeData lightTheme();
    static ThemeTextTheme textTheme(bool light);
};

}  // namespace app
