/*
 * Reads a theme from JSON through tables of pointers to ThemeConfig fields, and writes it back
 * through a second pair of tables. The place tables say where a colour may stand in the document:
 * nested under "colors", or as a flat key of the theme object. The role tables give each field one
 * flat name and say whether toJson writes it; other code reaches them through the two span
 * functions. The mode is read first, because it decides whether anything beyond the three primary
 * colours is looked at. Presets have their own flat form and share only the gradient helpers.
 */
#include "config/theme_config.h"
#include "config/theme_roles.h"

namespace app {
namespace {

// Where a colour is read: `group` under "colors" (nullptr: directly in "colors"), `key` inside it,
// else the flat key spelled like the field.
struct ColourPlace {
    // A pointer to a field, not a value: the loops apply it to the theme being filled, as in
    // theme.*place.member, where place.member is evaluated first. One loop can so fill every field
    // in a table.
    ThemeConfig::Colour ThemeConfig::*member;
    const char* group;
    const char* key;
    const char* flat;
};

// The same lookup for list values. It is a separate type because a pointer to a Gradient field
// cannot stand in for one to a Colour field.
struct GradientPlace {
    ThemeConfig::Gradient ThemeConfig::*member;
    const char* group;
    const char* key;
    const char* flat;
};

// The three primary colours, read in both modes.
constexpr ColourPlace kPrimaryColours[] = {
    {&ThemeConfig::primary, nullptr, "primary", "primary"},
    {&ThemeConfig::primaryDark, nullptr, "primaryDark", "primaryDark"},
    {&ThemeConfig::primaryLight, nullptr, "primaryLight", "primaryLight"},
};

// Every other colour, read in advanced mode only.
constexpr ColourPlace kAdvancedColours[] = {
    {&ThemeConfig::darkBackground, "dark", "background", "darkBackground"},
    {&ThemeConfig::darkSurface, "dark", "surface", "darkSurface"},
    {&ThemeConfig::darkSurfaceVariant, "dark", "surfaceVariant", "darkSurfaceVariant"},
    {&ThemeConfig::darkTextPrimary, "dark", "textPrimary", "darkTextPrimary"},
    {&ThemeConfig::darkTextSecondary, "dark", "textSecondary", "darkTextSecondary"},
    {&ThemeConfig::darkTextHint, "dark", "textHint", "darkTextHint"},
    {&ThemeConfig::darkBorder, "dark", "border", "darkBorder"},
    {&ThemeConfig::lightBackground, "light", "background", "lightBackground"},
    {&ThemeConfig::lightSurface, "light", "surface", "lightSurface"},
    {&ThemeConfig::lightSurfaceVariant, "light", "surfaceVariant", "lightSurfaceVariant"},
    {&ThemeConfig::lightTextPrimary, "light", "textPrimary", "lightTextPrimary"},
    {&ThemeConfig::lightTextSecondary, "light", "textSecondary", "lightTextSecondary"},
    {&ThemeConfig::lightTextHint, "light", "textHint", "lightTextHint"},
    {&ThemeConfig::lightBorder, "light", "border", "lightBorder"},
    {&ThemeConfig::success, "semantic", "success", "success"},
    {&ThemeConfig::warning, "semantic", "warning", "warning"},
    {&ThemeConfig::error, "semantic", "error", "error"},
    {&ThemeConfig::info, "semantic", "info", "info"},
    {&ThemeConfig::decorPurple, "decor", "purple", "decorPurple"},
    {&ThemeConfig::decorPurpleLight, "decor", "purpleLight", "decorPurpleLight"},
    {&ThemeConfig::decorCyan, "decor", "cyan", "decorCyan"},
    {&ThemeConfig::decorPink, "decor", "pink", "decorPink"},
    {&ThemeConfig::decorPinkLight, "decor", "pinkLight", "decorPinkLight"},
    {&ThemeConfig::decorBlue, "decor", "blue", "decorBlue"},
    {&ThemeConfig::decorBlueLight, "decor", "blueLight", "decorBlueLight"},
    {&ThemeConfig::lightSecondaryContainer, "light", "secondaryContainer", "lightSecondaryContainer"},
    {&ThemeConfig::darkSecondaryContainer, "dark", "secondaryContainer", "darkSecondaryContainer"},
    {&ThemeConfig::disabled, nullptr, "disabled", "disabled"},
    {&ThemeConfig::disabledLight, nullptr, "disabledLight", "disabledLight"},
    {&ThemeConfig::delayExcellent, "delay", "excellent", "delayExcellent"},
    {&ThemeConfig::delayGood, "delay", "good", "delayGood"},
    {&ThemeConfig::delayMedium, "delay", "medium", "delayMedium"},
    {&ThemeConfig::delaySlow, "delay", "slow", "delaySlow"},
    {&ThemeConfig::delayTimeout, "delay", "timeout", "delayTimeout"},
    {&ThemeConfig::brandTelegram, "brand", "telegram", "brandTelegram"},
    {&ThemeConfig::brandCustomerServiceIcon, "brand", "customerServiceIcon", "brandCustomerServiceIcon"},
};

// Read in advanced mode only. The dark and light backgrounds sit in the groups of their colours,
// while the three mode gradients share the group "gradient".
constexpr GradientPlace kGradients[] = {
    {&ThemeConfig::darkBackgroundGradient, "dark", "backgroundGradient", "darkBackgroundGradient"},
    {&ThemeConfig::lightBackgroundGradient, "light", "backgroundGradient", "lightBackgroundGradient"},
    {&ThemeConfig::modeSmartGradient, "gradient", "modeSmart", "modeSmartGradient"},
    {&ThemeConfig::modeGlobalGradient, "gradient", "modeGlobal", "modeGlobalGradient"},
    {&ThemeConfig::modeDirectGradient, "gradient", "modeDirect", "modeDirectGradient"},
};

// The group names used by the advanced tables. fromJson checks each for being an object before any
// lookup inside it, so a new group in a table needs its name here too.
constexpr const char* kGroups[] = {"dark", "light", "semantic", "gradient", "decor", "delay", "brand"};

// The flat name of each colour and whether toJson writes it. The delay and brand colours are
// listed but not written. A new colour needs a row here as well as one in a place table: the place
// row makes it readable, this row makes it visible to themeColourRoles and toJson. The row for
// info also marks where toJson inserts the gradients.
constexpr ThemeColourRole kColourRoles[] = {
    {"primary", &ThemeConfig::primary, true},
    {"primaryDark", &ThemeConfig::primaryDark, true},
    {"primaryLight", &ThemeConfig::primaryLight, true},
    {"darkBackground", &ThemeConfig::darkBackground, true},
    {"darkSurface", &ThemeConfig::darkSurface, true},
    {"darkSurfaceVariant", &ThemeConfig::darkSurfaceVariant, true},
    {"darkTextPrimary", &ThemeConfig::darkTextPrimary, true},
    {"darkTextSecondary", &ThemeConfig::darkTextSecondary, true},
    {"darkTextHint", &ThemeConfig::darkTextHint, true},
    {"darkBorder", &ThemeConfig::darkBorder, true},
    {"lightBackground", &ThemeConfig::lightBackground, true},
    {"lightSurface", &ThemeConfig::lightSurface, true},
    {"lightSurfaceVariant", &ThemeConfig::lightSurfaceVariant, true},
    {"lightTextPrimary", &ThemeConfig::lightTextPrimary, true},
    {"lightTextSecondary", &ThemeConfig::lightTextSecondary, true},
    {"lightTextHint", &ThemeConfig::lightTextHint, true},
    {"lightBorder", &ThemeConfig::lightBorder, true},
    {"success", &ThemeConfig::success, true},
    {"warning", &ThemeConfig::warning, true},
    {"error", &ThemeConfig::error, true},
    {"info", &ThemeConfig::info, true},
    {"decorPurple", &ThemeConfig::decorPurple, true},
    {"decorPurpleLight", &ThemeConfig::decorPurpleLight, true},
    {"decorCyan", &ThemeConfig::decorCyan, true},
    {"decorPink", &ThemeConfig::decorPink, true},
    {"decorPinkLight", &ThemeConfig::decorPinkLight, true},
    {"decorBlue", &ThemeConfig::decorBlue, true},
    {"decorBlueLight", &ThemeConfig::decorBlueLight, true},
    {"lightSecondaryContainer", &ThemeConfig::lightSecondaryContainer, true},
    {"darkSecondaryContainer", &ThemeConfig::darkSecondaryContainer, true},
    {"disabled", &ThemeConfig::disabled, true},
    {"disabledLight", &ThemeConfig::disabledLight, true},
    {"delayExcellent", &ThemeConfig::delayExcellent, false},
    {"delayGood", &ThemeConfig::delayGood, false},
    {"delayMedium", &ThemeConfig::delayMedium, false},
    {"delaySlow", &ThemeConfig::delaySlow, false},
    {"delayTimeout", &ThemeConfig::delayTimeout, false},
    {"brandTelegram", &ThemeConfig::brandTelegram, false},
    {"brandCustomerServiceIcon", &ThemeConfig::brandCustomerServiceIcon, false},
};

// Here the two background gradients are listed but not written, while the three mode gradients
// are.
constexpr ThemeGradientRole kGradientRoles[] = {
    {"darkBackgroundGradient", &ThemeConfig::darkBackgroundGradient, false},
    {"lightBackgroundGradient", &ThemeConfig::lightBackgroundGradient, false},
    {"modeSmartGradient", &ThemeConfig::modeSmartGradient, true},
    {"modeGlobalGradient", &ThemeConfig::modeGlobalGradient, true},
    {"modeDirectGradient", &ThemeConfig::modeDirectGradient, true},
};

// A list value becomes the list of its texts (another element raises); any other value gives nothing.
ThemeConfig::Gradient readGradient(const Json& value)
{
    // Unset and empty stay distinct: a text or an object gives no gradient, whereas [] gives a
    // gradient with no colours, which counts as set in toJson and copyWith.
    if (!value.is_array())
        return std::nullopt;
    QStringList colours;
    for (const Json& element : value) {
        if (!element.is_string())
            ConfigJson::fail("theme.gradient", "texts");
        colours.append(ConfigJson::toQString(element.get_ref<const std::string&>()));
    }
    return colours;
}

// A null group stands for "colors" itself, which lets entries such as "primary" and "disabled"
// share the lookup with the grouped ones.
const Json& groupOf(const Json& colors, const char* group)
{
    return group ? ConfigJson::member(colors, group) : colors;
}

// The nested value when it is set, else the flat key.
const Json& nestedOrFlat(const Json& theme, const Json& colors, const char* group, const char* key, const char* flat)
{
    // For darkBackground this tries colors.dark.background first, then darkBackground in the theme
    // object. Only null falls through: a nested gradient given as a text is still chosen,
    // readGradient then yields nothing, and a flat list beside it is not consulted. The colors
    // value may itself be null here, so the lookups rely on ConfigJson::member accepting that.
    const Json& nested = ConfigJson::member(groupOf(colors, group), key);
    if (!nested.is_null())
        return nested;
    return ConfigJson::member(theme, flat);
}

Json gradientJson(const QStringList& colours)
{
    return ConfigJson::textList(colours);
}

}  // namespace

// The span points at a constant table that lives as long as the program, so callers may keep it.
std::span<const ThemeColourRole> themeColourRoles()
{
    return kColourRoles;
}

std::span<const ThemeGradientRole> themeGradientRoles()
{
    return kGradientRoles;
}

// True as soon as one of the primary colours, backgrounds or surfaces is set. Text, border,
// semantic and other colours do not count, nor do gradients.
bool ThemeConfig::hasMainColors() const
{
    return primary || primaryDark || primaryLight || darkBackground || darkSurface || lightBackground || lightSurface;
}

// A section with "url" or "dns" gives the default theme, and colours standing beside those keys
// are not read. Any value that is not an object gives the default as well.
ThemeConfig ThemeConfig::fromSectionValue(const Json& value)
{
    if (!value.is_object() || ConfigJson::hasKey(value, "url") || ConfigJson::hasKey(value, "dns"))
        return ThemeConfig();
    return fromJson(value);
}

ThemeConfig ThemeConfig::fromJson(const Json& object)
{
    ThemeConfig theme;
    // Must come before the colours, since isAdvanced is asked on the next line. A document without
    // "mode" keeps the default of the field.
    theme.mode = ConfigJson::text(object, "mode", theme.mode, "theme.mode");
    const bool advanced = theme.isAdvanced();

    // Checked in both modes, because the primary colours are looked up in it either way. A missing
    // "colors" is accepted and leaves the flat keys as the source.
    const Json& colors = ConfigJson::member(object, "colors");
    if (!colors.is_null() && !colors.is_object())
        ConfigJson::fail("theme.colors", "an object");
    // Simple mode skips this check along with the groups, so {"colors": {"dark": 5}} raises only
    // in advanced mode.
    if (advanced) {
        for (const char* group : kGroups) {
            const Json& value = ConfigJson::member(colors, group);
            if (!value.is_null() && !value.is_object())
                ConfigJson::fail("theme.colors group", "an object");
        }
    }

    // These entries have no group: "primary" is taken from "colors" if set there, else from the
    // theme object.
    for (const ColourPlace& place : kPrimaryColours)
        theme.*place.member = ConfigJson::optText(nestedOrFlat(object, colors, place.group, place.key, place.flat), "theme colour");

    // In simple mode the flat spellings are skipped too: a "darkBackground" directly in the theme
    // object leaves the field unset.
    if (advanced) {
        for (const ColourPlace& place : kAdvancedColours)
            theme.*place.member = ConfigJson::optText(nestedOrFlat(object, colors, place.group, place.key, place.flat), "theme colour");
        for (const GradientPlace& place : kGradients)
            theme.*place.member = readGradient(nestedOrFlat(object, colors, place.group, place.key, place.flat));
    }

    // "allowCustomization" decides whenever it is not null, even when it is false;
    // "allowUserCustomTheme" is read only without it, and false applies when both are missing. The
    // dereference needs optBool to give a value for any input that is not null, which is why null
    // is ruled out first.
    const Json& allow = ConfigJson::member(object, "allowCustomization");
    if (!allow.is_null())
        theme.allowCustomization = *ConfigJson::optBool(allow, "theme.allowCustomization");
    else
        theme.allowCustomization = ConfigJson::boolean(object, "allowUserCustomTheme", false, "theme.allowUserCustomTheme");

    theme.defaultPresetId = ConfigJson::optText(object, "defaultPresetId", "theme.defaultPresetId");

    // Read in both modes. A value that is not a list means no presets, but one element that is not
    // an object raises and ends the read of the whole theme.
    const Json& presets = ConfigJson::member(object, "presets");
    if (presets.is_array()) {
        for (const Json& element : presets) {
            if (!element.is_object())
                ConfigJson::fail("theme.presets", "a list of objects");
            theme.presets.append(ThemePreset::fromJson(element));
        }
    }
    return theme;
}

// Writes flat keys only, without rebuilding the "colors" groups. The mode, the default preset id
// and the presets are not part of the output.
Json ThemeConfig::toJson() const
{
    Json out = Json::object();
    for (const ThemeColourRole& role : kColourRoles) {
        // Both conditions are needed: the field is set, and its role is marked as written. A
        // delayGood that was read therefore does not appear.
        if (const Colour& colour = this->*role.member; colour && role.written)
            out[role.name] = ConfigJson::toStd(*colour);
        // The gradients are added in the one pass that handles info, between it and decorPurple.
        // The test compares field pointers and not values, so they are written even when info is
        // unset. Without the info row in kColourRoles no gradient would be written at all.
        if (role.member != &ThemeConfig::info)
            continue;
        for (const ThemeGradientRole& gradient : kGradientRoles) {
            if (const Gradient& colours = this->*gradient.member; colours && gradient.written)
                out[gradient.name] = gradientJson(*colours);
        }
    }
    // Written under the second of the two keys that fromJson knows; it is found there because this
    // output has no "allowCustomization".
    out["allowUserCustomTheme"] = allowCustomization;
    return out;
}

// Gives a changed copy and leaves this theme as it is. The primary colour is always replaced; the
// other arguments replace their field only when set, so passing nothing keeps the current value
// and cannot clear it. The parameters follow the colour fields of ThemePreset, whose
// customerServiceIcon corresponds to brandCustomerServiceIcon here.
ThemeConfig ThemeConfig::copyWith(const QString& newPrimary, Colour newDarkBackground, Gradient newDarkBackgroundGradient,
                                  Colour newLightBackground, Gradient newLightBackgroundGradient,
                                  Colour newBrandCustomerServiceIcon) const
{
    ThemeConfig copy = *this;
    copy.primary = newPrimary;
    if (newDarkBackground)
        copy.darkBackground = newDarkBackground;
    // A gradient holding an empty list counts as set and replaces the current one.
    if (newDarkBackgroundGradient)
        copy.darkBackgroundGradient = newDarkBackgroundGradient;
    if (newLightBackground)
        copy.lightBackground = newLightBackground;
    if (newLightBackgroundGradient)
        copy.lightBackgroundGradient = newLightBackgroundGradient;
    if (newBrandCustomerServiceIcon)
        copy.brandCustomerServiceIcon = newBrandCustomerServiceIcon;
    return copy;
}

// Missing id, name and primary keep the defaults of the fields, so an incomplete preset is not
// rejected here. The optional ones stay unset.
ThemePreset ThemePreset::fromJson(const Json& object)
{
    ThemePreset preset;
    preset.id = ConfigJson::text(object, "id", preset.id, "theme.preset.id");
    preset.name = ConfigJson::text(object, "name", preset.name, "theme.preset.name");
    preset.primary = ConfigJson::text(object, "primary", preset.primary, "theme.preset.primary");
    preset.darkBackground = ConfigJson::optText(object, "darkBackground", "theme.preset.darkBackground");
    // Presets know only the flat key, with no lookup under "colors". A value that is not a list is
    // ignored, but a list holding something other than texts raises.
    preset.darkBackgroundGradient = readGradient(ConfigJson::member(object, "darkBackgroundGradient"));
    preset.lightBackground = ConfigJson::optText(object, "lightBackground", "theme.preset.lightBackground");
    preset.lightBackgroundGradient = readGradient(ConfigJson::member(object, "lightBackgroundGradient"));
    preset.customerServiceIcon = ConfigJson::optText(object, "customerServiceIcon", "theme.preset.customerServiceIcon");
    return preset;
}

// The id, name and primary are written even when empty. The rest appear only when set, so that
// reading the result back leaves the same fields unset.
Json ThemePreset::toJson() const
{
    Json out = Json::object();
    out["id"] = ConfigJson::toStd(id);
    out["name"] = ConfigJson::toStd(name);
    out["primary"] = ConfigJson::toStd(primary);
    if (darkBackground)
        out["darkBackground"] = ConfigJson::toStd(*darkBackground);
    if (darkBackgroundGradient)
        out["darkBackgroundGradient"] = gradientJson(*darkBackgroundGradient);
    if (lightBackground)
        out["lightBackground"] = ConfigJson::toStd(*lightBackground);
    if (lightBackgroundGradient)
        out["lightBackgroundGradient"] = gradientJson(*lightBackgroundGradient);
    if (customerServiceIcon)
        out["customerServiceIcon"] = ConfigJson::toStd(*customerServiceIcon);
    return out;
}

}  // namespace app
