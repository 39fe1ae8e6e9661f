// The colour parser, the date formatter and the text forms of the shell's enumerations.

#include "ui/color_parser.h"
#include "ui/date_format.h"
#include "ui/shell_enums.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

using namespace app;

namespace {

struct ColourCase {
    const char* text;
    // Alpha is in the top byte. An empty value means the text must be refused; 0 could not say so,
    // since `00000000` is a valid, fully transparent colour.
    std::optional<QRgb> argb;
};

}  // namespace

TEST(ColorParser, ReadsThreeSixAndEightDigitsAndRejectsTheRest)
{
    // Spaces around the text and a single `#` are optional. Three digits are doubled one by one,
    // so `#0af` gives 00 AA FF, and three or six digits get alpha FF. With eight digits the alpha
    // comes first. A sign is not a digit.
    const ColourCase cases[] = {
        {"#4ADE80", 0xFF4ADE80},
        {"4ade80", 0xFF4ADE80},
        {"  #fff  ", 0xFFFFFFFF},
        {"#0af", 0xFF00AAFF},
        {"#80FF0000", 0x80FF0000},
        {"00000000", 0x00000000},
        {"#12345", std::nullopt},
        {"#GGGGGG", std::nullopt},
        {"#4ADE8Z", std::nullopt},
        {"##4ADE80", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"#", std::nullopt},
        {"#1234567", std::nullopt},
        {"+4ADE80", std::nullopt},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.text);
        const auto colour = parseHexColor(QString::fromUtf8(c.text));
        // ASSERT ends the test here on a mismatch, so the line below never reads an empty colour.
        ASSERT_EQ(colour.has_value(), c.argb.has_value());
        if (c.argb)
            EXPECT_EQ(colour->rgba(), *c.argb);
    }
    EXPECT_FALSE(parseHexColor(std::nullopt));
}

TEST(ColorParser, ListNeedsTwoValidEntries)
{
    EXPECT_FALSE(parseHexColorList(std::nullopt));
    EXPECT_FALSE(parseHexColorList(QStringList{}));
    // Valid entries are counted, not entries: four are given, but only one parses.
    EXPECT_FALSE(parseHexColorList(QStringList{"#4ADE80", "nope", "#12", "zz"}));
    // The bad entry is skipped and the good ones keep their order.
    const auto two = parseHexColorList(QStringList{"nope", "#4ADE80", "#fff"});
    ASSERT_TRUE(two);
    ASSERT_EQ(two->size(), 2);
    EXPECT_EQ(two->at(0).rgba(), 0xFF4ADE80u);
    EXPECT_EQ(two->at(1).rgba(), 0xFFFFFFFFu);
}

TEST(DateFormat, PadsMonthDayHourAndMinute)
{
    // The time is built as local time, so the expected text is the same in whatever zone the test
    // runs. The 45 seconds are dropped, not rounded up to 09:08.
    const qint64 t = QDateTime(QDate(2024, 3, 5), QTime(9, 7, 45), Qt::LocalTime).toSecsSinceEpoch();
    EXPECT_EQ(formatUnixDate(t), QStringLiteral("2024-03-05 09:07"));
    EXPECT_EQ(formatUnixDate(t, false), QStringLiteral("2024-03-05"));
    // Rounding the last second of the year would show 2026.
    const qint64 late = QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59), Qt::LocalTime).toSecsSinceEpoch();
    EXPECT_EQ(formatUnixDate(late), QStringLiteral("2025-12-31 23:59"));
}

TEST(ShellEnums, TextFormsAreTypeDotValue)
{
    EXPECT_EQ(enumText(SubscriptionEventType::purchased), QStringLiteral("SubscriptionEventType.purchased"));
    EXPECT_EQ(enumText(DeviceType::desktop), QStringLiteral("DeviceType.desktop"));
    // The expected texts are written out, so a change in spelling on either side of the dot fails
    // here.
    const std::pair<UpdateState, const char*> states[] = {
        {UpdateState::info, "UpdateState.info"},
        {UpdateState::downloading, "UpdateState.downloading"},
        {UpdateState::downloaded, "UpdateState.downloaded"},
        {UpdateState::readyToInstall, "UpdateState.readyToInstall"},
        {UpdateState::installing, "UpdateState.installing"},
        {UpdateState::error, "UpdateState.error"},
    };
    for (const auto& [state, text] : states)
        EXPECT_EQ(enumText(state), QString::fromLatin1(text));
}
