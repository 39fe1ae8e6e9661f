/*
 * Follows a theme choice from secure storage and the configuration section through a ThemeProvider
 * to the colours that VemraTheme builds. A test usually fills the storage, makes a provider,
 * awaits init(), which reads the stored choices, and then applies a section, which decides what
 * becomes of them. A second provider over the same storage plays a later start of the app. The
 * applied theme is static state shared by the providers, so the fixture sets it back before each
 * test. Choices are written to storage without being awaited, so settle() has to run before
 * storage is checked.
 */
#include "config/secure_storage.h"
#include "state/theme_provider.h"
#include "state/vemra_theme.h"
#include "ui/shell_palette.h"

#include "common/log_capture.h"
#include "common/test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

namespace app::test {
namespace {

// A provider of its own, as a later start of the app would make it.
class FreshThemeProvider : public ThemeProvider {
public:
    // Two such objects share nothing here but the storage and the applied theme, so whatever the
    // second one knows after init() was read from storage.
    FreshThemeProvider() = default;
};

// An empty optional means that the key is absent, which the tests tell apart from a stored value.
std::optional<QString> stored(const QString& key)
{
    return awaitTask(secureRead(key));
}

// Waits for the write, so the value is in place before a provider's init() reads it.
void store(const QString& key, const QString& value)
{
    awaitTask(secureWrite(key, value));
}

// Lets the unawaited storage steps of an operation run.
void settle()
{
    spinFor(std::chrono::milliseconds(20));
}

// A section with just the two settings that decide which choices count; its colours and presets
// keep their defaults.
ThemeConfig section(QString mode, bool allowCustomization)
{
    ThemeConfig config;
    config.mode = std::move(mode);
    config.allowCustomization = allowCustomization;
    return config;
}

// Reduces a colour to one number, alpha first, so it can be compared with literals such as
// 0xFF4ADE80.
QRgb argb(const QColor& colour)
{
    return colour.rgba();
}

class ThemeProviderTest : public AppTest {
protected:
    // Applying a default section clears the colours an earlier test left in the shared theme.
    void SetUp() override { VemraTheme::apply(ThemeConfig()); }
};

TEST_F(ThemeProviderTest, FirstStartFollowsTheSystemAndShowsTheBuiltInPalette)
{
    LogCapture log;
    FreshThemeProvider provider;
    awaitTask(provider.init());
    provider.applyThemeConfig(ThemeConfig());

    // No stored mode is not the same as a stored "system": the optional is empty, and only the
    // effective mode falls back to System.
    EXPECT_FALSE(provider.themeMode().has_value());
    EXPECT_EQ(provider.effectiveThemeMode(), ThemeProvider::System);
    EXPECT_FALSE(provider.selectedPreset().has_value());
    EXPECT_FALSE(provider.customColor().has_value());
    // With neither a preset nor an own colour, the configuration's colours count as selected, even
    // though this section sets none.
    EXPECT_TRUE(provider.configColorsSelected());
    EXPECT_EQ(provider.presets().size(), 5);
    EXPECT_TRUE(log.contains(QStringLiteral("[ThemeProvider] 初始化完成: mode=null, preset=null, hasCustomColor=false")));
    EXPECT_TRUE(log.contains(QStringLiteral("[ThemeProvider] 无预设，使用原始配置: primary=null")));
    EXPECT_TRUE(log.contains(QStringLiteral("[VemraTheme] 配置已更新: primary=null, darkBg=null, lightBg=null, csIcon=null")));

    const ThemeData dark = VemraTheme::darkTheme();
    EXPECT_EQ(argb(dark.scaffoldBackground), 0xFF0F0F1Au);
    EXPECT_EQ(argb(dark.card.colour), 0xFF1A1A2Eu);
    EXPECT_EQ(argb(dark.card.borderColour), 0xFF2D2D3Du);
    EXPECT_EQ(argb(dark.primaryColor), 0xFF4ADE80u);
    EXPECT_EQ(argb(dark.scheme.secondary), 0xFF6366F1u);
    EXPECT_EQ(argb(dark.scheme.onError), 0xFF000000u);
    EXPECT_EQ(argb(dark.scheme.background), 0xFF121212u);
    // White with alpha 20 of 255, about 8 percent; the border below has 38 of 255, about 15
    // percent.
    EXPECT_EQ(argb(dark.textField.fill), qRgba(255, 255, 255, 20));
    ASSERT_TRUE(dark.textField.borderColour.has_value());
    EXPECT_EQ(dark.textField.borderColour->alpha(), 38);

    const ThemeData light = VemraTheme::lightTheme();
    EXPECT_EQ(argb(light.scaffoldBackground), 0xFFF8FAFCu);
    EXPECT_EQ(argb(light.card.colour), 0xFFFFFFFFu);
    EXPECT_EQ(argb(light.card.borderColour), 0xFFE2E8F0u);
    EXPECT_EQ(argb(light.scheme.secondary), 0xFF3B82F6u);
    EXPECT_EQ(argb(light.scheme.onError), 0xFFFFFFFFu);
    EXPECT_EQ(argb(light.scheme.primaryContainer), 0xFF86EFACu);
    // The light theme gives its text fields no border colour, unlike the dark one above.
    EXPECT_FALSE(light.textField.borderColour.has_value());
    EXPECT_EQ(light.textTheme.bodySmall.colour, QColor::fromRgba(0xFF475569));
    EXPECT_EQ(light.textTheme.headlineLarge.weight, 700);
    EXPECT_EQ(dark.textTheme.labelSmall.size, 11);
    EXPECT_EQ(dark.textTheme.bodyLarge.fallbackFamilies.first(), QStringLiteral("Noto Sans SC"));
}

TEST_F(ThemeProviderTest, RoleTextsThatDoNotParseShowTheFallback)
{
    struct Case {
        const char* text;
        QRgb expected;
    };
    // The leading # is optional. Three digits are doubled, so "#abc" becomes AABBCC; six digits
    // are made opaque; eight carry their alpha first, so "80112233" has alpha 0x80. Two or seven
    // digits, letters that are not hexadecimal and an empty text lead to the built-in 4ADE80.
    const Case cases[] = {
        {"#3B82F6", 0xFF3B82F6}, {"3b82f6", 0xFF3B82F6}, {"#abc", 0xFFAABBCC}, {"80112233", 0x80112233},
        {"#12", 0xFF4ADE80},     {"zzzzzz", 0xFF4ADE80}, {"", 0xFF4ADE80},     {"#1234567", 0xFF4ADE80},
    };
    for (const Case& c : cases) {
        ThemeConfig config;
        config.primary = QString::fromLatin1(c.text);
        VemraTheme::apply(config);
        EXPECT_EQ(argb(VemraTheme::primary()), c.expected) << c.text;
        // The button colour is checked as well, to show that the built theme resolves the text
        // just as primary() does.
        EXPECT_EQ(argb(VemraTheme::darkTheme().raisedButton.background), c.expected) << c.text;
    }
}

TEST_F(ThemeProviderTest, SimpleModeTakesTheDefaultPresetWithoutStoringIt)
{
    FreshThemeProvider provider;
    awaitTask(provider.init());
    ThemeConfig config = section(QStringLiteral("simple"), false);
    // Simple mode selects this preset although customisation is off, since the configuration and
    // not the user picks it.
    config.defaultPresetId = QStringLiteral("blue");
    provider.applyThemeConfig(config);
    settle();

    EXPECT_EQ(provider.selectedPreset(), QStringLiteral("blue"));
    EXPECT_EQ(argb(VemraTheme::primary()), 0xFF3B82F6u);
    EXPECT_EQ(argb(VemraTheme::darkTheme().scaffoldBackground), 0xFF0A1628u);
    EXPECT_EQ(argb(VemraTheme::lightTheme().scaffoldBackground), 0xFFF0F7FFu);
    // A default taken from the configuration is not a user's choice, so storage still says that
    // nothing was chosen.
    EXPECT_FALSE(stored(QStringLiteral("selected_theme_preset")).has_value());
    // The palette of the shared pieces follows.
    EXPECT_EQ(argb(ShellPalette::instance().primary()), 0xFF3B82F6u);
}

TEST_F(ThemeProviderTest, AdvancedModeWithoutCustomisationIgnoresStoredChoicesButKeepsThem)
{
    store(QStringLiteral("selected_theme_preset"), QStringLiteral("custom"));
    // The colour is stored as a decimal number, not as hexadecimal text.
    store(QStringLiteral("custom_theme_color"), QString::number(0xFF112233u));
    ThemeConfig config = section(QStringLiteral("advanced"), false);
    config.primary = QStringLiteral("#FF0000");

    {
        FreshThemeProvider provider;
        awaitTask(provider.init());
        // init() takes the stored choice over as it is. Only the section applied next decides
        // whether it may be used.
        EXPECT_TRUE(provider.isCustomSelected());
        provider.applyThemeConfig(config);
        EXPECT_EQ(argb(VemraTheme::primary()), 0xFFFF0000u);
        // The choice is dropped from the provider's memory alone; the storage checks below show
        // that it is still kept.
        EXPECT_FALSE(provider.selectedPreset().has_value());
        EXPECT_TRUE(provider.configColorsSelected());
    }
    // Waits before looking at storage, so that an unwanted delete would have had time to run.
    settle();
    EXPECT_EQ(stored(QStringLiteral("selected_theme_preset")), QStringLiteral("custom"));
    EXPECT_EQ(stored(QStringLiteral("custom_theme_color")), QString::number(0xFF112233u));

    // A later start whose section allows customisation brings the own colour back.
    config.allowCustomization = true;
    // A new object is needed because the first provider had already let go of the choice in
    // memory.
    FreshThemeProvider later;
    awaitTask(later.init());
    later.applyThemeConfig(config);
    EXPECT_EQ(argb(VemraTheme::primary()), 0xFF112233u);
    EXPECT_TRUE(later.isCustomSelected());
}

TEST_F(ThemeProviderTest, OwnColourReplacesThePrimaryAloneAndIsStoredAsUnsignedArgb)
{
    LogCapture log;
    FreshThemeProvider provider;
    awaitTask(provider.init());
    ThemeConfig config = section(QStringLiteral("advanced"), true);
    config.darkBackground = QStringLiteral("#010203");
    provider.applyThemeConfig(config);
    // Taken before the own colour is chosen, to compare the roles that must not move with it.
    const ThemeData before = VemraTheme::darkTheme();

    provider.selectCustomColor(QColor::fromRgba(0xFF12AB34));
    settle();
    EXPECT_EQ(VemraTheme::current().primary, QStringLiteral("#FF12AB34"));
    // 0xFF12AB34 as an unsigned number is 4279413556; read as a signed 32-bit value it would be
    // negative.
    EXPECT_EQ(stored(QStringLiteral("custom_theme_color")), QStringLiteral("4279413556"));
    EXPECT_EQ(stored(QStringLiteral("selected_theme_preset")), QStringLiteral("custom"));
    EXPECT_TRUE(log.contains(QStringLiteral("[ThemeProvider] 用户选择自定义颜色: ff12ab34")));
    EXPECT_TRUE(log.contains(QStringLiteral("[ThemeProvider] 应用自定义颜色: #FF12AB34")));

    const ThemeData after = VemraTheme::darkTheme();
    EXPECT_EQ(argb(after.primaryColor), 0xFF12AB34u);
    EXPECT_EQ(argb(after.scheme.primary), 0xFF12AB34u);
    EXPECT_EQ(argb(after.raisedButton.background), 0xFF12AB34u);
    // The container, secondary and surface colours stay as they were, and the background still
    // comes from the section: an own colour touches only the primary.
    EXPECT_EQ(after.scheme.primaryContainer, before.scheme.primaryContainer);
    EXPECT_EQ(after.scheme.secondary, before.scheme.secondary);
    EXPECT_EQ(after.scheme.surface, before.scheme.surface);
    EXPECT_EQ(argb(after.scaffoldBackground), 0xFF010203u);

    // A fully transparent colour still gives eight digits.
    provider.selectCustomColor(QColor::fromRgba(0x00123456));
    settle();
    // The leading zeros have to stay. Without them "#123456" would be read as six digits and
    // become opaque.
    EXPECT_EQ(VemraTheme::current().primary, QStringLiteral("#00123456"));
    EXPECT_EQ(stored(QStringLiteral("custom_theme_color")), QString::number(0x00123456u));

    // A later start reads it back.
    FreshThemeProvider later;
    awaitTask(later.init());
    ASSERT_TRUE(later.customColor().has_value());
    // Read back from the decimal text 1193046, with the alpha of 0 intact.
    EXPECT_EQ(later.customColor()->rgba(), 0x00123456u);
}

TEST_F(ThemeProviderTest, PresetReplacesBackgroundsButKeepsGradientsItLacks)
{
    FreshThemeProvider provider;
    awaitTask(provider.init());
    ThemeConfig config = section(QStringLiteral("advanced"), true);
    // The purple preset brings backgrounds but no gradients, so these lists have to outlast the
    // choice.
    config.darkBackgroundGradient = QStringList{QStringLiteral("#111111"), QStringLiteral("#222222")};
    config.lightBackgroundGradient = QStringList{QStringLiteral("#EEEEEE"), QStringLiteral("#DDDDDD")};
    config.primaryDark = QStringLiteral("#123123");
    provider.applyThemeConfig(config);
    // An own colour is chosen first, so the test can show that picking a preset removes it from
    // memory and from storage.
    provider.selectCustomColor(QColor(Qt::red));
    settle();

    provider.selectPreset(ThemeProvider::builtInPresets().at(2));  // purple
    settle();
    const ThemeConfig& applied = VemraTheme::current();
    EXPECT_EQ(applied.primary, QStringLiteral("#8B5CF6"));
    EXPECT_EQ(applied.darkBackground, QStringLiteral("#1A0F28"));
    EXPECT_EQ(applied.lightBackground, QStringLiteral("#F5F3FF"));
    EXPECT_EQ(applied.darkBackgroundGradient, config.darkBackgroundGradient);
    EXPECT_EQ(applied.lightBackgroundGradient, config.lightBackgroundGradient);
    // The preset leaves primaryDark alone, so the section's value still reaches the dark theme's
    // primary container.
    EXPECT_EQ(argb(VemraTheme::darkTheme().scheme.primaryContainer), 0xFF123123u);
    EXPECT_FALSE(provider.customColor().has_value());
    EXPECT_EQ(provider.currentPresetId(), QStringLiteral("purple"));
    EXPECT_EQ(stored(QStringLiteral("selected_theme_preset")), QStringLiteral("purple"));
    EXPECT_FALSE(stored(QStringLiteral("custom_theme_color")).has_value());

    // Going back to the configuration's colours also deletes the stored preset. The primary is
    // empty afterwards because this section names none.
    provider.resetToConfigColors();
    settle();
    EXPECT_TRUE(provider.configColorsSelected());
    EXPECT_FALSE(VemraTheme::current().primary.has_value());
    EXPECT_FALSE(stored(QStringLiteral("selected_theme_preset")).has_value());
}

TEST_F(ThemeProviderTest, ConfiguredPresetsReplaceTheBuiltInOnes)
{
    // "green" is a built-in id that the list configured below does not hold.
    store(QStringLiteral("selected_theme_preset"), QStringLiteral("green"));
    FreshThemeProvider provider;
    awaitTask(provider.init());
    ThemeConfig config = section(QStringLiteral("simple"), true);
    config.primary = QStringLiteral("#0000FF");
    ThemePreset own;
    own.id = QStringLiteral("ocean");
    own.name = QStringLiteral("海洋");
    own.primary = QStringLiteral("#00FFFF");
    config.presets = {own};
    provider.applyThemeConfig(config);

    ASSERT_EQ(provider.presets().size(), 1);
    EXPECT_EQ(provider.presets().first().id, QStringLiteral("ocean"));
    EXPECT_FALSE(provider.currentPreset().has_value());
    EXPECT_EQ(provider.selectedPreset(), QStringLiteral("green"));  // kept, selects nothing
    // An unknown preset falls back to the section's own primary, 0000FF, and not to the first
    // configured preset, 00FFFF.
    EXPECT_EQ(argb(VemraTheme::primary()), 0xFF0000FFu);
}

TEST_F(ThemeProviderTest, StoredValuesThatDoNotReadCountAsNone)
{
    // The mode is stored in the form "ThemeMode.system", so a bare "dark" is not recognised. "red"
    // is not a number either, and "custom" without a readable colour does not count as an own
    // colour.
    store(QStringLiteral("theme_mode"), QStringLiteral("dark"));
    store(QStringLiteral("custom_theme_color"), QStringLiteral("red"));
    store(QStringLiteral("selected_theme_preset"), QStringLiteral("custom"));
    FreshThemeProvider provider;
    awaitTask(provider.init());
    provider.applyThemeConfig(ThemeConfig());
    EXPECT_FALSE(provider.themeMode().has_value());
    EXPECT_FALSE(provider.customColor().has_value());
    EXPECT_FALSE(provider.isCustomSelected());
    EXPECT_FALSE(VemraTheme::current().primary.has_value());
    // Values that cannot be read are ignored, not deleted.
    EXPECT_EQ(stored(QStringLiteral("custom_theme_color")), QStringLiteral("red"));
}

TEST_F(ThemeProviderTest, ModeCyclesThroughDarkAndLightBackToSystemAndIsStored)
{
    FreshThemeProvider provider;
    awaitTask(provider.init());
    QSignalSpy changes(&provider, &ThemeProvider::changed);
    // Starts with no mode at all, which counts as System, so the first step leads to Dark.
    const ThemeProvider::ThemeMode expected[] = {ThemeProvider::Dark, ThemeProvider::Light, ThemeProvider::System};
    for (ThemeProvider::ThemeMode mode : expected) {
        provider.cycleThemeMode();
        EXPECT_EQ(provider.themeMode(), mode);
    }
    EXPECT_EQ(changes.count(), 3);
    settle();
    // After a full round System is stored as an explicit choice, unlike on a first start, where no
    // mode is set.
    EXPECT_EQ(stored(QStringLiteral("theme_mode")), QStringLiteral("ThemeMode.system"));

    provider.setThemeMode(ThemeProvider::Light);
    settle();
    FreshThemeProvider later;
    awaitTask(later.init());
    EXPECT_EQ(later.themeMode(), ThemeProvider::Light);
}

TEST_F(ThemeProviderTest, EveryOperationNotifiesOnceAndInitOnlyOnce)
{
    FreshThemeProvider provider;
    // Connected before the first init(), as that call already gives a notification.
    QSignalSpy changes(&provider, &ThemeProvider::changed);
    awaitTask(provider.init());
    awaitTask(provider.init());
    // The second init() adds none.
    EXPECT_EQ(changes.count(), 1);
    provider.applyThemeConfig(section(QStringLiteral("advanced"), false));
    provider.applyThemeConfig(section(QStringLiteral("simple"), true));
    provider.selectPreset(ThemeProvider::builtInPresets().first());
    provider.selectCustomColor(QColor(Qt::blue));
    provider.resetToConfigColors();
    provider.setThemeMode(ThemeProvider::Dark);
    // One from init() and one from each of the six calls above: two sections, a preset, an own
    // colour, the reset and the mode.
    EXPECT_EQ(changes.count(), 7);
    // Lets the storage steps still under way finish while the provider exists.
    settle();
}

}  // namespace
}  // namespace app::test
