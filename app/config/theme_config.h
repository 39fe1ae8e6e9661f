#pragma once

#include "config/config_json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace app {

// A theme preset that the user may pick.
struct ThemePreset {
    QString id = QStringLiteral("default");
    QString name = QStringLiteral("默认");
    QString primary = QStringLiteral("#4ADE80");
    std::optional<QString> darkBackground;
    std::optional<QStringList> darkBackgroundGradient;
    std::optional<QString> lightBackground;
    std::optional<QStringList> lightBackgroundGradient;
    // Replaces the configuration's customer-service icon colour while the preset is applied.
    std::optional<QString> customerServiceIcon;

    // Presets are the same preset when their ids are equal.
    bool operator==(const ThemePreset& other) const { return id == other.id; }

    static ThemePreset fromJson(const Json& object);
    Json toJson() const;
};

// "theme": the operator's branding. Colours are texts for the shared colour parser, kept unchanged.
struct ThemeConfig {
    using Colour = std::optional<QString>;
    using Gradient = std::optional<QStringList>;

    Colour primary;
    Colour primaryDark;
    Colour primaryLight;
    Colour darkBackground;
    Gradient darkBackgroundGradient;
    Colour darkSurface;
    Colour darkSurfaceVariant;
    Colour darkTextPrimary;
    Colour darkTextSecondary;
    Colour darkTextHint;
    Colour darkBorder;
    Colour lightBackground;
    Gradient lightBackgroundGradient;
    Colour lightSurface;
    Colour lightSurfaceVariant;
    Colour lightTextPrimary;
    Colour lightTextSecondary;
    Colour lightTextHint;
    Colour lightBorder;
    Colour success;
    Colour warning;
    Colour error;
    Colour info;
    Gradient modeSmartGradient;
    Gradient modeGlobalGradient;
    Gradient modeDirectGradient;
    Colour decorPurple;
    Colour decorPurpleLight;
    Colour decorCyan;
    Colour decorPink;
    Colour decorPinkLight;
    Colour decorBlue;
    Colour decorBlueLight;
    Colour lightSecondaryContainer;
    Colour darkSecondaryContainer;
    Colour disabled;
    Colour disabledLight;
    Colour delayExcellent;
    Colour delayGood;
    Colour delayMedium;
    Colour delaySlow;
    Colour delayTimeout;
    Colour brandTelegram;
    Colour brandCustomerServiceIcon;

    bool allowCustomization = false;
    // Only the exact text "advanced" selects advanced mode; any other text behaves as simple mode.
    QString mode = QStringLiteral("simple");
    std::optional<QString> defaultPresetId;
    QList<ThemePreset> presets;

    bool isAdvanced() const { return mode == QLatin1String("advanced"); }
    // At least one of the seven main colours is set.
    bool hasMainColors() const;

    // The value of the document key "theme": an object naming no remote source is read, every other
    // value gives the default theme.
    static ThemeConfig fromSectionValue(const Json& value);
    // A theme object; a value of a wrong type in a place that is read raises.
    static ThemeConfig fromJson(const Json& object);
    Json toJson() const;

    // A copy with `primary` replaced and each given optional field replaced.
    ThemeConfig copyWith(const QString& primary, Colour darkBackground = std::nullopt,
                         Gradient darkBackgroundGradient = std::nullopt, Colour lightBackground = std::nullopt,
                         Gradient lightBackgroundGradient = std::nullopt,
                         Colour brandCustomerServiceIcon = std::nullopt) const;
};

}  // namespace app
