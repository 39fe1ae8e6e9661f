// The quick links of the profile page: which icon a tile shows (markup, bundled brand icon, default),
// that configured icon names reach only the bundled icons, and that only web links are opened.

#include "platform/url_launcher.h"
#include "screens/account/quick_links_row.h"
#include "screens_test_support.h"

using namespace app;
using namespace app::test;

namespace quick_links_row_test {

// Exercises two halves of QuickLinksRow: the static icon choice, which is a pure function of link
// and mode, and link opening through a replaced launcher handler. item() fixes the name and
// address of a link, so a case varies just its four optional icon fields. The opening test records
// in `opened` what reaches the handler and steers its reply with `answer`, then reads refusals
// from the snack bar's history. That history belongs to a shared instance and is reset around the
// test.
QuickLinkItem item(std::optional<QString> dark, std::optional<QString> light, std::optional<QString> svgDark = {},
                   std::optional<QString> svgLight = {})
{
    QuickLinkItem link;
    link.name = QStringLiteral("链接");
    link.url = QStringLiteral("https://example.com");
    link.iconDark = std::move(dark);
    link.iconLight = std::move(light);
    link.iconSvgDark = std::move(svgDark);
    link.iconSvgLight = std::move(svgLight);
    return link;
}

const QString telegram = QStringLiteral("qrc:/assets/images/icon/svg/brand/telegram.svg");
const QString github = QStringLiteral("qrc:/assets/images/icon/svg/brand/github.svg");
const QString defaultDark = QStringLiteral("qrc:/assets/images/icon/svg/brand/default_link_dark.svg");
const QString defaultLight = QStringLiteral("qrc:/assets/images/icon/svg/brand/default_link_light.svg");

TEST(QuickLinkIcons, MarkupThenBrandThenDefaultForEachMode)
{
    const QString svg = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\"/>");
    struct Case {
        const char* name;
        QuickLinkItem link;
        QString dark, light;
    };
    // The first case has no dark name and expects telegram in both modes, so the light name is
    // borrowed. The default icon differs by mode, which is why a rejected name still needs two
    // expected values.
    const Case cases[] = {
        {"only the light name serves both modes", item({}, QStringLiteral("telegram")), telegram, telegram},
        {"each mode its own name", item(QStringLiteral("github"), QStringLiteral("telegram")), github, telegram},
        {"an unknown name falls back to the default", item(QStringLiteral("nothere"), {}), defaultDark, defaultLight},
        {"a path is not a name", item(QStringLiteral("../../../icon/app_icon"), {}), defaultDark, defaultLight},
        {"a name with a folder", item(QStringLiteral("brand/telegram"), {}), defaultDark, defaultLight},
        {"a name with its extension", item(QStringLiteral("telegram.svg"), {}), defaultDark, defaultLight},
        {"an address", item(QStringLiteral("https://evil.example/x"), {}), defaultDark, defaultLight},
        {"nothing", item({}, {}), defaultDark, defaultLight},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuickLinksRow::iconSource(c.link, true), c.dark);
        EXPECT_EQ(QuickLinksRow::iconSource(c.link, false), c.light);
    }
    // Markup wins over a brand name, in either mode.
    const QString drawn = QuickLinksRow::iconSource(item(QStringLiteral("telegram"), {}, {}, svg), true);
    // The link has only light markup while the call asks for dark mode, so markup is borrowed
    // across modes too. It even beats the name given for the dark mode itself.
    EXPECT_TRUE(drawn.startsWith("data:image/svg+xml;base64,"));
    // The prefix checked above is 26 characters long, so mid(26) leaves just the base64 text.
    EXPECT_EQ(QByteArray::fromBase64(drawn.mid(26).toLatin1()), svg.toUtf8());
    // Oversized markup is not drawn.
    const QString huge = QStringLiteral("<svg>") + QString(QuickLinksRow::kMaxSvgMarkup, QLatin1Char(' ')) + "</svg>";
    // The markup is kMaxSvgMarkup spaces plus 11 characters of tags, hence over the limit. The
    // choice then goes on to the brand name instead of jumping to the default.
    EXPECT_EQ(QuickLinksRow::iconSource(item(QStringLiteral("telegram"), {}, huge), true), telegram);
}

class QuickLinkOpenTest : public ScreenTest {
protected:
    void SetUp() override
    {
        ScreenTest::SetUp();
        SnackBarService::instance().reset();
        UrlLauncher::setHandler([this](const QUrl& url) {
            opened << url.toString();
            return answer;
        });
    }
    void TearDown() override
    {
        // The handler captures this fixture, so it must go before the fixture does. Left
        // installed, a later launch would use a dangling pointer.
        UrlLauncher::setHandler({});
        SnackBarService::instance().reset();
        ScreenTest::TearDown();
    }
    QStringList opened;
    bool answer = true;
};

TEST_F(QuickLinkOpenTest, OnlyWebLinksOpenOthersSayTheyCannot)
{
    QuickLinksRow row;
    row.openLink(QStringLiteral("官网"), QStringLiteral("https://example.com/a"));
    EXPECT_EQ(opened, QStringList{"https://example.com/a"});
    EXPECT_TRUE(SnackBarService::instance().history().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("[QuickLink] 点击: 官网")));
    EXPECT_TRUE(log.contains(QStringLiteral("[QuickLink] 打开网页: https://example.com/a")));

    opened.clear();
    for (const char* url : {"javascript:alert(1)", "file:///etc/passwd", "tg://resolve?domain=x", "", "http://"}) {
        SCOPED_TRACE(url);
        SnackBarService::instance().reset();
        row.openLink(QStringLiteral("x"), QString::fromUtf8(url));
        EXPECT_EQ(SnackBarService::instance().history(), QStringList{"无法打开该链接"});
    }
    // `answer` is still true here, so the messages above came from the row's own check and not
    // from a failed launch.
    EXPECT_TRUE(opened.isEmpty()) << opened.join(", ").toStdString();

    SnackBarService::instance().reset();
    answer = false;  // the desktop could not open it
    row.openLink(QStringLiteral("x"), QStringLiteral("http://example.com"));
    EXPECT_EQ(SnackBarService::instance().history(), QStringList{"无法打开该链接"});
}

}  // namespace quick_links_row_test
