// The theme picker sheet on an offscreen window, opened as a bottom sheet of the dialog service.

#include "common/test_support.h"
#include "module/qml_modules.h"
#include "state/theme_picker.h"
#include "state/theme_provider.h"
#include "state/vemra_theme.h"
#include "ui/dialog_service.h"
#include "ui/navigation_service.h"
#include "ui/shell_palette.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace app;
using namespace std::chrono_literals;

namespace {

const QString kSheet = QStringLiteral("qrc:/Pendrix/State/ThemePickerSheet.qml");

// A test sets the theme first, then calls showOverlays() and openSheet(), and after that finds
// tiles by their visible text. The helpers walk the tree of visual items below "root", so they
// work only once the scene exists.
class ThemePickerSheetTest : public test::AppTest {
protected:
    void SetUp() override
    {
        // Qt Quick Controls takes its style when the controls are first loaded, so this comes
        // before any scene is created.
        QQuickStyle::setStyle(QStringLiteral("Material"));
        registerQmlModules();
        // Lets the scene's "import Pendrix..." lines find their modules in the resources.
        engine.addImportPath(QStringLiteral("qrc:/"));
        DialogService::instance().reset();
        NavigationService::instance().reset();
        // "/main" is the opening page, the one a test expects to be back on after the colour page
        // is left.
        NavigationService::instance().resetTo(QStringLiteral("/main"));
        test::awaitTask(ThemeProvider::instance().init());
    }
    void TearDown() override
    {
        // The services outlive the test, so open dialogs and pages are dropped while the engine,
        // window and items still exist.
        DialogService::instance().reset();
        NavigationService::instance().reset();
    }

    // Builds the scene from text and shows it in a window of 400 by 700, which the tests' clicks
    // and screenshots work on.
    void showOverlays()
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport Pendrix.Ui\nimport Pendrix.State\nimport Pendrix.Shell\n"
                          "Rectangle { width: 400; height: 700; color: ShellPalette.background\n"
                          "ShellOverlays { anchors.fill: parent } }",
                          QUrl(QStringLiteral("qrc:/test/Scene.qml")));
        // Stays empty if the scene fails to load or its root is not an item; the assertion below
        // then prints the component's errors.
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        window = std::make_unique<QQuickWindow>();
        window->resize(400, 700);
        // This sets the visual parent only. The item is still owned by "root", not by the window.
        root->setParentItem(window->contentItem());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void openSheet()
    {
        DialogRequest request;
        request.bottomSheet = true;
        request.content = QUrl(kSheet);
        DialogService::instance().open(request);  // the sheet answers nobody in particular
        // It slides up; taps land where its tiles are once it has come to rest, however slow the machine.
        ASSERT_TRUE(test::waitUntil([this] { return sheetAtRest(); }, 10s));
    }

    // The first visible item with a "slide" property decides. It has to be at exactly 0, so a
    // sheet at 0.1 is still moving, and the title has to be visible, so that the content is loaded
    // as well.
    bool sheetAtRest() const
    {
        for (QQuickItem* item : allItems(root.get())) {
            const QVariant slide = item->property("slide");
            if (slide.isValid() && item->isVisible())
                return slide.toReal() == 0 && label(QStringLiteral("主题配色")) != nullptr;
        }
        return false;
    }

    // Depth first, with an item before its children and those in their own order. Hidden items are
    // included, so callers check visibility themselves.
    static QList<QQuickItem*> allItems(QQuickItem* item)
    {
        QList<QQuickItem*> items{item};
        for (QQuickItem* child : item->childItems())
            items << allItems(child);
        return items;
    }

    // Visible texts of the sheet, in their order.
    QStringList visibleLabels() const
    {
        QStringList labels;
        for (QQuickItem* item : allItems(root.get())) {
            // An item without a "text" property gives an invalid value, which turns into an empty
            // string and is skipped below.
            const QString text = item->property("text").toString();
            // Keeps items that have a font and a text of one to six characters whose first lies
            // between U+2000 and U+E000. Chinese labels pass ("天" is U+5929), while Latin text and
            // icon glyphs from the private use area, which starts at U+E000, drop out. The check
            // for empty text comes first because at(0) needs a character.
            if (!text.isEmpty() && item->isVisible() && item->property("font").isValid() && text.size() <= 6
                && text.at(0).unicode() > 0x2000 && text.at(0).unicode() < 0xE000)
                labels << text;
        }
        return labels;
    }

    // The first visible item with exactly this text, or null.
    QQuickItem* label(const QString& text) const
    {
        for (QQuickItem* item : allItems(root.get())) {
            if (item->property("text").toString() == text && item->isVisible())
                return item;
        }
        return nullptr;
    }

    // A selected tile is recognised by the DemiBold weight of its label. A missing label gives
    // false too, so a false result does not show that the tile is there.
    bool isSelected(const QString& text) const
    {
        QQuickItem* item = label(text);
        return item && item->property("font").value<QFont>().weight() == QFont::DemiBold;
    }

    // Taps the circle above a tile's label.
    void tapTile(const QString& text)
    {
        QQuickItem* item = label(text);
        ASSERT_NE(item, nullptr) << text.toStdString();
        // The point lies 20 pixels above the label's top edge, at half its width: a label 60 wide
        // at (100, 300) is clicked at (130, 280).
        QTest::mouseClick(window.get(), Qt::LeftButton, {}, item->mapToScene(QPointF(item->width() / 2, -20)).toPoint());
        // Gives the handlers of the click time to run before the test looks at the outcome.
        test::spinFor(50ms);
    }

    // Saves a picture of the window only when PENDRIX_SHOT_DIR names a folder; otherwise it does
    // nothing.
    void shoot(const char* name)
    {
        const QByteArray dir = qgetenv("PENDRIX_SHOT_DIR");
        if (!dir.isEmpty())
            window->grabWindow().save(QString::fromLocal8Bit(dir) + QLatin1Char('/') + QLatin1String(name));
    }

    // Members are destroyed in reverse order, so the items go first, then the window, and the
    // engine that made the items goes last.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    std::unique_ptr<QQuickItem> root;
};

TEST_F(ThemePickerSheetTest, SimpleModeOffersTheBuiltInPresetsAndAnOwnColour)
{
    ThemeProvider::instance().applyThemeConfig(ThemeConfig());
    ShellPalette::instance().setDark(true);
    showOverlays();
    openSheet();
    shoot("theme_picker_dark.png");

    EXPECT_EQ(visibleLabels(), (QStringList{QStringLiteral("主题配色"), QStringLiteral("翡翠绿"), QStringLiteral("天际蓝"),
                                            QStringLiteral("星空紫"), QStringLiteral("落日橙"), QStringLiteral("樱花粉"),
                                            QStringLiteral("自定义")}));
    // Nothing has been chosen yet, so neither a preset nor the own colour is marked.
    for (const char* name : {"翡翠绿", "天际蓝", "自定义"})
        EXPECT_FALSE(isSelected(QString::fromUtf8(name))) << name;

    // A preset applies and closes the sheet.
    tapTile(QStringLiteral("天际蓝"));
    EXPECT_EQ(ThemeProvider::instance().currentPresetId(), QStringLiteral("blue"));
    EXPECT_EQ(VemraTheme::primary(), QColor::fromRgba(0xFF3B82F6));
    // Waiting for the sheet to go also keeps the next openSheet() from finding the old one at
    // rest.
    ASSERT_TRUE(test::waitUntil([] { return DialogService::instance().openIds().isEmpty(); }, 2s));

    // Only the brightness changes here; the chosen preset has to show as selected in the reopened
    // sheet.
    ShellPalette::instance().setDark(false);
    openSheet();
    EXPECT_TRUE(isSelected(QStringLiteral("天际蓝")));
    EXPECT_FALSE(isSelected(QStringLiteral("翡翠绿")));
    shoot("theme_picker_light_blue.png");
}

TEST_F(ThemePickerSheetTest, AdvancedModeOffersTheConfigurationColoursAndHidesTheDefaultPreset)
{
    ThemeConfig config;
    config.mode = QStringLiteral("advanced");
    config.allowCustomization = true;
    config.primary = QStringLiteral("#F59E0B");
    // Its id stays "default". The configuration lists two presets, but the sheet shows only the
    // second by name, next to a tile for the configuration's own colours.
    ThemePreset standard;  // id "default"
    ThemePreset sea;
    sea.id = QStringLiteral("sea");
    sea.name = QStringLiteral("海蓝");
    sea.primary = QStringLiteral("#0EA5E9");
    config.presets = {standard, sea};
    ThemeProvider::instance().applyThemeConfig(config);
    ShellPalette::instance().setDark(true);
    showOverlays();
    openSheet();

    EXPECT_EQ(visibleLabels(), (QStringList{QStringLiteral("主题配色"), QStringLiteral("系统预设"), QStringLiteral("海蓝"),
                                            QStringLiteral("自定义")}));
    // With no choice made, the configuration's colours are in force, and their tile is the marked
    // one.
    EXPECT_TRUE(isSelected(QStringLiteral("系统预设")));

    tapTile(QStringLiteral("海蓝"));
    EXPECT_EQ(ThemeProvider::instance().currentPresetId(), QStringLiteral("sea"));
    ASSERT_TRUE(test::waitUntil([] { return DialogService::instance().openIds().isEmpty(); }, 2s));

    openSheet();
    EXPECT_FALSE(isSelected(QStringLiteral("系统预设")));
    EXPECT_TRUE(isSelected(QStringLiteral("海蓝")));
    tapTile(QStringLiteral("系统预设"));
    // That tile drops the preset: the primary colour returns from sea's #0EA5E9 to the
    // configuration's #F59E0B.
    EXPECT_TRUE(ThemeProvider::instance().configColorsSelected());
    EXPECT_EQ(VemraTheme::primary(), QColor::fromRgba(0xFFF59E0B));
}

TEST_F(ThemePickerSheetTest, OwnColourGoesThroughTheColourPageAndComesBackSelected)
{
    ThemeConfig config;
    config.allowCustomization = true;
    ThemeProvider::instance().applyThemeConfig(config);
    ShellPalette::instance().setDark(true);
    showOverlays();
    openSheet();

    // Watching starts before the tap so that the first request for the colour page is counted.
    QSignalSpy pushes(&NavigationService::instance(), &NavigationService::pushRequested);
    // A colour from the page applies; the sheet is gone and the user is back on the opening page.
    tapTile(QStringLiteral("自定义"));
    ASSERT_TRUE(test::waitUntil([] { return NavigationService::instance().currentPage() == ThemePicker::colorPage; }, 2s));
    ASSERT_EQ(pushes.count(), 1);
    // The signal's second argument is the map handed to the page. Without an own colour the page
    // starts from the primary colour in force, here the built-in 4ADE80.
    EXPECT_EQ(pushes.at(0).at(1).toMap().value(QStringLiteral("initialColor")).value<QColor>(),
              QColor::fromRgba(0xFF4ADE80));
    // Popping with a colour plays the part of the colour page giving its answer.
    NavigationService::instance().pop(QColor::fromRgba(0xFFE11D48));
    ASSERT_TRUE(test::waitUntil([] { return ThemeProvider::instance().isCustomSelected(); }, 2s));
    // The colour is kept as text with the alpha digits first, so an opaque colour starts with FF.
    EXPECT_EQ(VemraTheme::current().primary, QStringLiteral("#FFE11D48"));
    EXPECT_TRUE(DialogService::instance().openIds().isEmpty());
    EXPECT_EQ(NavigationService::instance().currentPage(), QStringLiteral("/main"));

    // Reopened: the own colour shows selected and the page starts from it.
    openSheet();
    EXPECT_TRUE(isSelected(QStringLiteral("自定义")));
    shoot("theme_picker_custom.png");
    tapTile(QStringLiteral("自定义"));
    ASSERT_TRUE(test::waitUntil([&] { return pushes.count() == 2; }, 2s));
    // The second request carries the colour chosen before instead of the built-in one.
    EXPECT_EQ(pushes.at(1).at(1).toMap().value(QStringLiteral("initialColor")).value<QColor>(),
              QColor::fromRgba(0xFFE11D48));
    // Leaves the page without an answer, and the short wait lets the picker react before the
    // services are reset.
    NavigationService::instance().pop();
    test::spinFor(50ms);
}

TEST_F(ThemePickerSheetTest, CloseIconChangesNothing)
{
    ThemeProvider::instance().applyThemeConfig(ThemeConfig());
    showOverlays();
    openSheet();
    // The selection is compared as a whole, so "nothing selected" has to stay that way too.
    const auto before = ThemeProvider::instance().selectedPreset();
    QQuickItem* title = label(QStringLiteral("主题配色"));
    ASSERT_NE(title, nullptr);
    // The close icon sits at the end of the header row.
    const QPointF end = title->parentItem()->mapToScene(QPointF(title->parentItem()->width() - 8, title->height() / 2));
    // The click lands 8 pixels inside the right edge of the title's parent item, at half the
    // title's height.
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, end.toPoint());
    ASSERT_TRUE(test::waitUntil([] { return DialogService::instance().openIds().isEmpty(); }, 2s));
    EXPECT_EQ(ThemeProvider::instance().selectedPreset(), before);
}

// A tap on a tile must not reach the dialog barrier below the sheet: the sheet would be gone before the
// picker could bring it back.
TEST_F(ThemePickerSheetTest, LeavingTheColourPageWithoutAColourBringsTheSheetBack)
{
    ThemeConfig config;
    config.allowCustomization = true;
    ThemeProvider::instance().applyThemeConfig(config);
    showOverlays();
    openSheet();
    QSignalSpy pushes(&NavigationService::instance(), &NavigationService::pushRequested);
    // Leaving the page without a colour changes nothing and brings the sheet back.
    tapTile(QStringLiteral("自定义"));
    ASSERT_TRUE(test::waitUntil([] { return NavigationService::instance().currentPage() == ThemePicker::colorPage; }, 2s));
    ASSERT_EQ(pushes.count(), 1);
    EXPECT_EQ(pushes.at(0).at(1).toMap().value(QStringLiteral("initialColor")).value<QColor>(),
              QColor::fromRgba(0xFF4ADE80));
    NavigationService::instance().pop();
    // After a pop without a colour exactly one dialog is open again.
    ASSERT_TRUE(test::waitUntil([] { return DialogService::instance().openIds().size() == 1; }, 2s));
    EXPECT_FALSE(ThemeProvider::instance().isCustomSelected());
    // Looks again after a while, so that a sheet which comes back and then closes late is noticed.
    test::spinFor(400ms);
    EXPECT_EQ(DialogService::instance().openIds().size(), 1);
    EXPECT_FALSE(isSelected(QStringLiteral("自定义")));
    // isSelected() is also false for a missing label, so this shows that the tile is really there.
    EXPECT_NE(label(QStringLiteral("自定义")), nullptr);
}

}  // namespace
