// The country of a node name, its flag picture and the lookup caches.

#include "ui/flags/country_flag.h"
#include "ui/flags/flag_image.h"

#include <QFile>
#include <QSet>
#include <QSvgRenderer>

#include <gtest/gtest.h>

using namespace app;

namespace {

struct FlagCase {
    const char* name;
    const char* code;  // nullptr: no country
};

class CountryFlagTest : public ::testing::Test {
protected:
    void SetUp() override { CountryFlag::clearCaches(); }
};

}  // namespace

TEST_F(CountryFlagTest, NodeNamesGiveTheirCountry)
{
    const FlagCase cases[] = {
        {"🇯🇵 Tokyo 01", "jp"},
        {"美国 洛杉矶", "us"},
        {"Hong Kong 02", "hk"},
        {"USA-01", "us"},
        {"Türkiye Istanbul", "tr"},
        {"Saudi 1", "sa"},
        {"香港 01", "hk"},
        {"中国香港", "cn"},          // 中国 comes first in the table
        {"印度尼西亚 01", "in"},     // contains 印度
        {"印尼 01", "id"},
        {"LA 01", "us"},
        {"HK01", nullptr},           // no word boundary between K and 0
        {"HK-01", "hk"},
        {"HK 01", "hk"},
        {"hk 01", "hk"},             // short names match case-insensitively
        {"港专线", "hk"},
        {"台北 01", "tw"},
        {"🇺🇸 Los Angeles", "us"},
        {"Germany Frankfurt", "de"},
        {"London 3x", "gb"},
        {"剩余流量：100.5G", nullptr},
        {"剩余流量：100 GB", "gb"},    // the table's word GB: a traffic line with " GB" reads as Britain
        {"套餐到期：2025-01-01", nullptr},
        {"Seoul_01", "kr"},          // long names match by plain containment
        {"KR_01", nullptr},          // KR followed by "_" has no word boundary
        {"Singapore", "sg"},
        {"", nullptr},
    };
    for (const FlagCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto code = CountryFlag::codeForName(QString::fromUtf8(c.name));
        if (c.code)
            EXPECT_EQ(code.value_or(QStringLiteral("<none>")), QString::fromLatin1(c.code));
        else
            EXPECT_FALSE(code.has_value()) << code->toStdString();
    }
}

TEST_F(CountryFlagTest, AnswersAreCachedUntilTheCachesAreEmptied)
{
    const QString name = QStringLiteral("剩余流量：12.5G");
    const int before = CountryFlag::tableWalks();
    EXPECT_FALSE(CountryFlag::assetForName(name));
    EXPECT_FALSE(CountryFlag::codeForName(name));
    EXPECT_FALSE(CountryFlag::assetForName(name));
    EXPECT_EQ(CountryFlag::tableWalks(), before + 1);  // a miss is cached too

    EXPECT_EQ(CountryFlag::assetForName(QStringLiteral("日本 01")).value_or(QString()),
              QStringLiteral("assets/images/icon/svg/country/jp.svg"));
    EXPECT_EQ(CountryFlag::tableWalks(), before + 2);

    CountryFlag::clearCaches();
    EXPECT_FALSE(CountryFlag::codeForName(name));
    EXPECT_FALSE(CountryFlag::codeForName(name));
    EXPECT_EQ(CountryFlag::tableWalks(), before + 3);
}

TEST_F(CountryFlagTest, EveryCountryHasAFlagPictureThatRenders)
{
    const auto& table = CountryFlag::countryTable();
    ASSERT_EQ(table.size(), 82);
    QSet<QString> codes;
    for (const CountryEntry& entry : table) {
        const QString code = entry.code.toString();
        SCOPED_TRACE(code.toStdString());
        EXPECT_FALSE(codes.contains(code));
        codes.insert(code);
        EXPECT_GE(entry.names.size(), 3);
        EXPECT_LE(entry.names.size(), 31);
        const QString resource = QStringLiteral(":/assets/images/icon/svg/country/%1.svg").arg(code);
        ASSERT_TRUE(QFile::exists(resource));
        QSvgRenderer renderer(resource);
        EXPECT_TRUE(renderer.isValid());
    }
    // The table's flag column: every entry's last name, except Taiwan's.
    EXPECT_EQ(table[2].flag.toString(), QString(2, QChar(0xFFFD)));
    EXPECT_EQ(table[4].flag, table[4].names.last());
}

TEST_F(CountryFlagTest, QmlLookupGivesResourceAddresses)
{
    EXPECT_EQ(CountryFlagLookup::instance()->assetUrl(QStringLiteral("Japan")),
              QUrl(QStringLiteral("qrc:/assets/images/icon/svg/country/jp.svg")));
    EXPECT_TRUE(CountryFlagLookup::instance()->assetUrl(QStringLiteral("无国家")).isEmpty());
}

TEST_F(CountryFlagTest, FlagPicturesAreRoundAndUnreadableOnesGiveNothing)
{
    const QImage japan = FlagImage::roundPicture(QUrl(QStringLiteral("qrc:/assets/images/icon/svg/country/jp.svg")), 48);
    ASSERT_FALSE(japan.isNull());
    EXPECT_EQ(japan.size(), QSize(48, 48));
    EXPECT_EQ(qAlpha(japan.pixel(0, 0)), 0);    // outside the circle
    EXPECT_EQ(qAlpha(japan.pixel(24, 24)), 255);  // the red disc in the middle
    EXPECT_GT(qRed(japan.pixel(24, 24)), 150);
    EXPECT_TRUE(FlagImage::roundPicture(QUrl(QStringLiteral("qrc:/assets/images/icon/svg/country/xx.svg")), 48).isNull());
}
