/*
 * Checks how the theme section is read, written back and overlaid with a preset's colours. The
 * mode decides which colours the reader looks at: simple takes the three primary ones, advanced
 * the others too, each from its place under "colors" or, failing that, from a flat key. Writing is
 * not the reverse of reading, since it gives flat keys without the mode and the presets. Wrong
 * types throw ConfigReadError from ThemeConfig, and AppConfig turns that into a failed section
 * with default values.
 */
#include "config/app_config.h"
#include "config/theme_config.h"
#include "config_test_util.h"

#include <gtest/gtest.h>

using namespace app;
using app::test::parseJson;

namespace {

// Wraps the expected text in an optional so that it compares directly with the theme's optional
// fields. An unset field is unequal to every result of this helper, even to an empty text.
std::optional<QString> colour(const char* text)
{
    return QString::fromUtf8(text);
}

}  // namespace

TEST(ThemeConfig, SectionValueForms)
{
    // None of these values holds a theme of its own, so each gives the defaults and no error. In
    // the last two the mere presence of a url or dns key decides, even when it is null, and the
    // primary colour beside it is ignored.
    for (const char* value : {"null", R"("")", R"("https://t.example,t.example")", "[]", "3", "true",
                              R"({"url": "https://t.example", "colors": {"primary": "#111111"}})", R"({"dns": null, "primary": "#111111"})"}) {
        const ThemeConfig theme = ThemeConfig::fromSectionValue(parseJson(value));
        EXPECT_FALSE(theme.primary.has_value()) << value;
        EXPECT_EQ(theme.mode, QStringLiteral("simple")) << value;
    }
    EXPECT_EQ(ThemeConfig::fromSectionValue(parseJson(R"({"primary": "#111111"})")).primary, colour("#111111"));

    // The comma text names both; the theme itself arrives later.
    const AppConfig config = AppConfig::fromJson(parseJson(R"({"theme": "https://t.example/theme.json, theme.example"})")).config;
    // ASSERT, because the next lines dereference the optional.
    ASSERT_TRUE(config.themeSource.has_value());
    EXPECT_EQ(config.themeSource->url, colour("https://t.example/theme.json"));
    // The blank after the comma is not part of the name.
    EXPECT_EQ(config.themeSource->dns, colour("theme.example"));
    EXPECT_FALSE(config.theme.hasMainColors());
}

TEST(ThemeConfig, SimpleAndAdvancedModes)
{
    // The body of an object without its braces, so that a mode can be put in front. Nested and
    // flat places hold different values, and the result therefore tells which place was read.
    const char* colours = R"("colors": {"primary": "#010101", "dark": {"background": "#020202", "surface": null},
        "light": {"backgroundGradient": ["#030303", "#040404"]}, "delay": {"good": "#050505"}, "disabled": "#060606"},
        "primary": "#0F0F0F", "primaryDark": "#101010", "darkBackground": "#111111", "darkSurface": "#121212",
        "modeSmartGradient": "#131313", "brandTelegram": "#141414")";

    const ThemeConfig simple = ThemeConfig::fromJson(Json::parse(std::string("{") + colours + "}"));
    EXPECT_FALSE(simple.isAdvanced());
    EXPECT_EQ(simple.primary, colour("#010101"));       // nested wins
    EXPECT_EQ(simple.primaryDark, colour("#101010"));   // flat when nested is missing
    EXPECT_FALSE(simple.darkBackground.has_value());     // not read in simple mode, flat or nested
    EXPECT_FALSE(simple.darkSurface.has_value());
    EXPECT_FALSE(simple.lightBackgroundGradient.has_value());
    EXPECT_FALSE(simple.disabled.has_value());

    const ThemeConfig advanced = ThemeConfig::fromJson(Json::parse(std::string(R"({"mode": "advanced", )") + colours + "}"));
    EXPECT_TRUE(advanced.isAdvanced());
    EXPECT_EQ(advanced.darkBackground, colour("#020202"));
    EXPECT_EQ(advanced.darkSurface, colour("#121212"));  // nested null: the flat key
    EXPECT_EQ(advanced.lightBackgroundGradient, std::optional<QStringList>(QStringList({"#030303", "#040404"})));
    EXPECT_FALSE(advanced.modeSmartGradient.has_value());  // one text instead of a list: unset, no error
    EXPECT_EQ(advanced.delayGood, colour("#050505"));
    EXPECT_EQ(advanced.disabled, colour("#060606"));
    EXPECT_EQ(advanced.brandTelegram, colour("#141414"));

    // The mode is kept as written but compared with its case, so "Advanced" behaves like simple.
    const ThemeConfig capital = ThemeConfig::fromJson(parseJson(R"({"mode": "Advanced", "darkBackground": "#111111"})"));
    EXPECT_EQ(capital.mode, QStringLiteral("Advanced"));
    EXPECT_FALSE(capital.isAdvanced());
    EXPECT_FALSE(capital.darkBackground.has_value());

    // Places the current mode does not read cannot fail.
    EXPECT_NO_THROW(ThemeConfig::fromJson(parseJson(R"({"colors": {"dark": 5}, "darkBackground": 1, "modeSmartGradient": [1]})")));
}

TEST(ThemeConfig, FailuresCostTheWholeSection)
{
    // The rows with "mode": "advanced" need it, because simple mode would not look at the faulty
    // place. A list with one wrong entry throws, whereas a single text in place of a list only
    // leaves the colour unset.
    for (const char* bad : {R"({"mode": 1})", R"({"primary": 5})", R"({"colors": {"primary": 5}})", R"({"colors": []})",
                            R"({"defaultPresetId": 3})", R"({"presets": [1]})", R"({"presets": [{"name": 2}]})",
                            R"({"presets": [{"darkBackgroundGradient": ["#1", 2]}]})", R"({"allowCustomization": "yes"})",
                            R"({"allowUserCustomTheme": 1})", R"({"mode": "advanced", "colors": {"dark": 5}})",
                            R"({"mode": "advanced", "colors": {"brand": []}})", R"({"mode": "advanced", "info": 1})",
                            R"({"mode": "advanced", "gradient": 1, "colors": {"gradient": {"modeGlobal": ["#1", false]}}})"}) {
        EXPECT_THROW(ThemeConfig::fromJson(parseJson(bad)), ConfigReadError) << bad;
    }
    const ConfigParseResult result = AppConfig::fromJson(parseJson(R"({"theme": {"primary": 5}, "faka": {"enabled": true}})"));
    // The source and the theme are read from the same value as two separate steps, so one bad
    // colour is listed under both names, the source first.
    EXPECT_EQ(result.failedSectionNames, QStringList({"theme.source", "theme"}));
    EXPECT_FALSE(result.config.theme.primary.has_value());
    // The failure stays within the theme; the section beside it is still read.
    EXPECT_TRUE(result.config.faka.enabled);
    // Presets that are no list count as none, though a list with a non-object in it throws above.
    EXPECT_TRUE(ThemeConfig::fromJson(parseJson(R"({"presets": "x"})")).presets.isEmpty());
}

TEST(ThemeConfig, CustomisationPresetsAndMainColours)
{
    // allowCustomization wins whenever it is set, even to false. Only a null or missing one lets
    // allowUserCustomTheme decide, and without either the answer is false.
    EXPECT_FALSE(ThemeConfig::fromJson(parseJson(R"({"allowCustomization": false, "allowUserCustomTheme": true})")).allowCustomization);
    EXPECT_TRUE(ThemeConfig::fromJson(parseJson(R"({"allowCustomization": null, "allowUserCustomTheme": true})")).allowCustomization);
    EXPECT_FALSE(ThemeConfig::fromJson(parseJson("{}")).allowCustomization);

    // The empty first preset shows the default of every field; the second sets several of them.
    const ThemeConfig theme = ThemeConfig::fromJson(parseJson(R"({"defaultPresetId": "ocean", "presets": [{},
        {"id": "ocean", "name": "海洋", "primary": "#0EA5E9", "lightBackgroundGradient": ["#E0F2FE", "#FFFFFF"],
         "customerServiceIcon": "#38BDF8"}]})"));
    ASSERT_EQ(theme.presets.size(), 2);
    // A reference into the theme's own list, valid as long as `theme` lives and the list is not
    // changed.
    const ThemePreset& fallback = theme.presets[0];
    EXPECT_EQ(fallback.id, QStringLiteral("default"));
    EXPECT_EQ(fallback.name, QStringLiteral("默认"));
    EXPECT_EQ(fallback.primary, QStringLiteral("#4ADE80"));
    EXPECT_FALSE(fallback.darkBackground || fallback.darkBackgroundGradient || fallback.lightBackground
                 || fallback.lightBackgroundGradient || fallback.customerServiceIcon);
    // Colours that are not set are left out, not written as null.
    EXPECT_EQ(fallback.toJson().dump(), R"({"id":"default","name":"默认","primary":"#4ADE80"})");
    EXPECT_EQ(theme.presets[1].toJson().dump(),
              R"({"id":"ocean","name":"海洋","primary":"#0EA5E9","lightBackgroundGradient":["#E0F2FE","#FFFFFF"],"customerServiceIcon":"#38BDF8"})");
    // This preset shares nothing but the id with "ocean", whose name and colours differ. Equality
    // therefore looks at the id alone, and equal presets may still look different.
    ThemePreset sameId;
    sameId.id = QStringLiteral("ocean");
    EXPECT_TRUE(sameId == theme.presets[1]);
    EXPECT_FALSE(fallback == theme.presets[1]);
    EXPECT_EQ(theme.defaultPresetId, colour("ocean"));

    // Only the seven main colours count.
    EXPECT_FALSE(theme.hasMainColors());
    // Advanced mode matters here: simple mode would not read these colours at all, and the check
    // would pass without proving anything.
    EXPECT_FALSE(ThemeConfig::fromJson(parseJson(R"({"mode": "advanced", "success": "#1", "decorCyan": "#2", "delayGood": "#3",
        "modeSmartGradient": ["#4"], "darkBackgroundGradient": ["#5"], "darkTextHint": "#6"})")).hasMainColors());
    for (const char* main : {"primary", "primaryDark", "primaryLight", "darkBackground", "darkSurface", "lightBackground", "lightSurface"}) {
        // nlohmann::json makes an object of this list, as each element is a pair that starts with
        // a text. The mode is needed for the four background and surface colours.
        Json object = {{"mode", "advanced"}, {main, "#123456"}};
        EXPECT_TRUE(ThemeConfig::fromJson(object).hasMainColors()) << main;
    }
}

TEST(ThemeConfig, WritingKeepsTheFingerprintFields)
{
    const ThemeConfig advanced = ThemeConfig::fromJson(parseJson(R"({"mode": "advanced", "allowCustomization": true,
        "defaultPresetId": "p", "presets": [{"id": "p"}],
        "colors": {"primary": "#1", "primaryLight": "#3", "dark": {"background": "#4", "backgroundGradient": ["#5"], "secondaryContainer": "#6"},
                   "semantic": {"error": "#7"}, "gradient": {"modeDirect": ["#8", "#9"]}, "decor": {"blueLight": "#A"},
                   "delay": {"timeout": "#B"}, "brand": {"customerServiceIcon": "#C"}, "disabledLight": "#D"}})"));
    const Json written = advanced.toJson();
    // Nested colours come out under their flat names, for example dark.background as
    // darkBackground. Left out are the mode, the presets, defaultPresetId, the background gradient
    // and the delay and brand colours. allowCustomization is written as allowUserCustomTheme.
    EXPECT_EQ(written.dump(),
              R"({"primary":"#1","primaryLight":"#3","darkBackground":"#4","error":"#7","modeDirectGradient":["#8","#9"],)"
              R"("decorBlueLight":"#A","darkSecondaryContainer":"#6","disabledLight":"#D","allowUserCustomTheme":true})");

    // Read back, the written object is a simple-mode theme with the three primary colours only.
    const ThemeConfig back = ThemeConfig::fromJson(written);
    EXPECT_FALSE(back.isAdvanced());
    EXPECT_EQ(back.primary, colour("#1"));
    EXPECT_EQ(back.primaryLight, colour("#3"));
    EXPECT_FALSE(back.darkBackground.has_value());
    EXPECT_TRUE(back.allowCustomization);
    // A second writing is shorter than the first, so a theme must not be stored in this form and
    // expected back whole.
    EXPECT_EQ(back.toJson().dump(), R"({"primary":"#1","primaryLight":"#3","allowUserCustomTheme":true})");

    // The flag is written even when it is false, while unset colours leave no trace.
    EXPECT_EQ(ThemeConfig().toJson().dump(), R"({"allowUserCustomTheme":false})");
}

TEST(ThemeConfig, CopyWithOverlaysAPreset)
{
    // Three fields are set so that the test can tell replaced values from kept ones.
    ThemeConfig base;
    base.primary = QStringLiteral("#000001");
    base.darkBackground = QStringLiteral("#000002");
    base.brandCustomerServiceIcon = QStringLiteral("#000003");
    // Arguments that are not passed leave the base's values standing.
    const ThemeConfig primaryOnly = base.copyWith(QStringLiteral("#FFFFFF"));
    EXPECT_EQ(primaryOnly.primary, colour("#FFFFFF"));
    EXPECT_EQ(primaryOnly.darkBackground, colour("#000002"));
    EXPECT_EQ(primaryOnly.brandCustomerServiceIcon, colour("#000003"));

    // The arguments go by position: the two nullopt hold the places before the last one, which
    // ends up in brandCustomerServiceIcon.
    const ThemeConfig overlaid = base.copyWith(QStringLiteral("#FFFFFE"), QStringLiteral("#111111"), QStringList{"#1", "#2"},
                                               std::nullopt, std::nullopt, QStringLiteral("#222222"));
    EXPECT_EQ(overlaid.darkBackground, colour("#111111"));
    EXPECT_EQ(overlaid.darkBackgroundGradient, std::optional<QStringList>(QStringList({"#1", "#2"})));
    EXPECT_EQ(overlaid.brandCustomerServiceIcon, colour("#222222"));
    // copyWith works on a copy; the base keeps its colour after both calls.
    EXPECT_EQ(base.primary, colour("#000001"));
}
