// The custom theme colour page: the hexadecimal field, the picker and the colour it closes with.

#include "screens/account/theme_color_screen.h"
#include "state/theme_picker.h"
#include "ui/navigation_service.h"

#include "common/test_support.h"

#include <gtest/gtest.h>

using namespace app;

namespace {

// Checks that typed hexadecimal text, the picker and the applied result agree on one colour. The
// static parse and write helpers come first, then the field and the picker each change a screen of
// their own, and last the colour travels back as the result of a pushed route. That last test
// works on the shared NavigationService, so it resets it before and after.
TEST(ThemeColorHex, ParsingAndWriting)
{
    // Every "#" is dropped wherever it stands, so "##4A#DE80" leaves the six digits 4ADE80.
    // "+4ADE8" and " 4ADE8" also have six characters but are refused: a sign or a space must not
    // pass as a digit.
    const struct {
        const char* text;
        std::optional<QRgb> argb;
    } cases[] = {
        {"4ADE80", 0xFF4ADE80}, {"4ade80", 0xFF4ADE80}, {"#4ADE80", 0xFF4ADE80}, {"##4A#DE80", 0xFF4ADE80},
        {"#4ADE8", std::nullopt}, {"4ADE8", std::nullopt}, {"4ADE800", std::nullopt}, {"", std::nullopt},
        {"GGGGGG", std::nullopt}, {"4ADE8G", std::nullopt}, {"+4ADE8", std::nullopt}, {" 4ADE8", std::nullopt},
        {"000000", 0xFF000000}, {"ffffff", 0xFFFFFFFF},
    };
    for (const auto& c : cases) {
        const std::optional<QColor> parsed = ThemeColorScreen::parseHex(QString::fromUtf8(c.text));
        ASSERT_EQ(parsed.has_value(), c.argb.has_value()) << c.text;
        if (parsed)
            EXPECT_EQ(parsed->rgba(), *c.argb) << c.text;
    }
    EXPECT_EQ(ThemeColorScreen::colorToHex(QColor(0xFF4ADE80)), QStringLiteral("4ADE80"));
    // The alpha 0x80 is left out, and each channel keeps two digits, so 0x0A is written "0A".
    EXPECT_EQ(ThemeColorScreen::colorToHex(QColor::fromRgba(0x800A0B0C)), QStringLiteral("0A0B0C"));
}

TEST(ThemeColorField, InvalidTextKeepsTheLastColourAndTheTextAsTyped)
{
    ThemeColorScreen screen;
    screen.setInitialColor(QColor(0xFF112233));
    EXPECT_EQ(screen.hexText(), QStringLiteral("112233"));
    EXPECT_EQ(screen.color().rgba(), 0xFF112233u);

    // the field holds at most 6 characters: "#" and five digits name no colour
    screen.setHexText(QStringLiteral("#4ADE8"));
    EXPECT_EQ(screen.color().rgba(), 0xFF112233u);
    EXPECT_EQ(screen.hexText(), QStringLiteral("#4ADE8"));
    screen.setHexText(QStringLiteral("zzzzzz"));
    EXPECT_EQ(screen.color().rgba(), 0xFF112233u);
    screen.setHexText(QStringLiteral("4ade80"));
    EXPECT_EQ(screen.color().rgba(), 0xFF4ADE80u);
    EXPECT_EQ(screen.hexText(), QStringLiteral("4ade80"));
}

TEST(ThemeColorPicker, MovingThePickerRewritesTheField)
{
    ThemeColorScreen screen;
    screen.pickHsv(0.0, 1.0, 1.0);
    EXPECT_EQ(screen.hexText(), QStringLiteral("FF0000"));
    EXPECT_EQ(screen.color().rgba(), 0xFFFF0000u);
    // The hue is a fraction of the full turn: 2/3 is 240 degrees, a blue.
    screen.pickHsv(2.0 / 3.0, 0.5, 0.5);
    EXPECT_EQ(screen.hexText(), ThemeColorScreen::colorToHex(screen.color()));
    EXPECT_EQ(screen.color().alpha(), 255);
    // a grey keeps the hue where the slider was
    screen.pickHsv(0.25, 0.0, 0.5);
    EXPECT_NEAR(screen.hue(), 0.25, 1e-6);
    // A grey has no hue of its own, so the slider position has to be kept apart from the colour,
    // or it would jump here.
    screen.setHexText(QStringLiteral("808080"));
    EXPECT_NEAR(screen.hue(), 0.25, 1e-6);
}

TEST(ThemeColorApply, ClosesThePageWithTheColour)
{
    NavigationService& navigator = NavigationService::instance();
    navigator.reset();
    navigator.pushNamed(QStringLiteral("/"));  // the page under it: the first page never closes
    QVariant result;
    bool closed = false;
    // The lambda captures nothing and takes references as parameters. The coroutine outlives the
    // lambda object, so captures would dangle once it is suspended.
    [](QVariant& out, bool& done) -> QCoro::Task<> {
        out = co_await NavigationService::instance().push(PageRoute{ThemePicker::colorPage, {}});
        done = true;
    }(result, closed);
    ThemeColorScreen screen;
    screen.setHexText(QStringLiteral("#123456"));
    screen.applyColor();
    ASSERT_TRUE(app::test::waitUntil([&] { return closed; }));
    EXPECT_EQ(result.value<QColor>().rgba(), 0xFF123456u);
    navigator.reset();
}

}  // namespace
