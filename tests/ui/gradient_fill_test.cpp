// The gradient fill on an offscreen window: what the scene shows is the gradient painted into the box,
// and a hidden fill gives its picture back.

#include "common/test_support.h"
#include "module/qml_modules.h"
#include "ui/gradient_fill.h"

#include <QImage>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

using namespace app;

namespace {

class GradientFillTest : public test::AppTest {
protected:
    void SetUp() override
    {
        registerQmlModules();
        engine.addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(&engine);
        // A linear fill with rounded corners at a fractional size, a radial glow partly outside the
        // window, and a fill inside a group that the tests hide.
        component.setData("import QtQuick\nimport Pendrix.Ui\n"
                          "Rectangle { width: 240; height: 200; color: 'white'\n"
                          "  GradientFill { objectName: 'banner'; x: 10; y: 10; width: 150.4; height: 60;"
                          "    radius: 12; colors: ['#EF5350', '#FF7043'] }\n"
                          "  GradientFill { objectName: 'glow'; radial: true; x: 120; y: 80; width: 160; height: 160;"
                          "    colors: ['#6366F166', '#6366F11F', 'transparent'] }\n"
                          "  Item { objectName: 'group'; anchors.fill: parent\n"
                          "    GradientFill { objectName: 'tile'; x: 10; y: 100; width: 80; height: 80;"
                          "      colors: ['#1A237E', '#00BCD4', '#E91E63'] } } }",
                          QUrl(QStringLiteral("qrc:/test/GradientScene.qml")));
        root.reset(qobject_cast<QQuickItem*>(component.create()));
        ASSERT_TRUE(root) << component.errorString().toStdString();
        window = std::make_unique<QQuickWindow>();
        window->resize(240, 200);
        root->setParentItem(window->contentItem());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    GradientFill* fill(const char* name) const { return root->findChild<GradientFill*>(QString::fromLatin1(name)); }

    // The scene as the fills paint themselves with a painter, each at its place over the white page.
    QImage painted(bool withTile) const
    {
        QImage image(window->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        for (const char* name : {"banner", "glow", "tile"}) {
            GradientFill* item = fill(name);
            if (!withTile && item == fill("tile"))
                continue;
            // Each fill draws a picture of its box in whole pixels at its place.
            QImage picture(QSize(qRound(item->width()), qRound(item->height())), QImage::Format_ARGB32_Premultiplied);
            picture.fill(Qt::transparent);
            QPainter picturePainter(&picture);
            picturePainter.setRenderHint(QPainter::Antialiasing);
            item->paint(&picturePainter);
            picturePainter.end();
            painter.drawImage(item->position(), picture);
        }
        return image;
    }

    // Channels at most two steps apart anywhere (the renderer may round its blending differently).
    static void expectSame(const QImage& shown, const QImage& expected)
    {
        ASSERT_EQ(shown.size(), expected.size());
        const QImage a = shown.convertToFormat(QImage::Format_ARGB32);
        const QImage b = expected.convertToFormat(QImage::Format_ARGB32);
        int differing = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                const QRgb p = a.pixel(x, y);
                const QRgb q = b.pixel(x, y);
                if (std::abs(qRed(p) - qRed(q)) > 2 || std::abs(qGreen(p) - qGreen(q)) > 2
                    || std::abs(qBlue(p) - qBlue(q)) > 2) {
                    if (++differing <= 5)
                        ADD_FAILURE() << "pixel " << x << "," << y << ": shown " << std::hex << p << ", painted " << q;
                }
            }
        }
        EXPECT_EQ(differing, 0);
    }

    QQmlEngine engine;
    std::unique_ptr<QQuickItem> root;
    std::unique_ptr<QQuickWindow> window;
};

TEST_F(GradientFillTest, TheSceneShowsTheGradientsAsPainted)
{
    expectSame(window->grabWindow(), painted(true));
    // A new look is painted again.
    fill("banner")->setColors({QColor(QStringLiteral("#2E7D32")), QColor(QStringLiteral("#A5D6A7"))});
    fill("glow")->setRadial(false);
    expectSame(window->grabWindow(), painted(true));
}

TEST_F(GradientFillTest, AHiddenFillGivesItsPictureBackAndPaintsItAgainWhenShown)
{
    window->grabWindow();
    ASSERT_TRUE(fill("tile")->holdsPicture());
    QQuickItem* group = root->findChild<QQuickItem*>(QStringLiteral("group"));
    group->setVisible(false);
    const QImage hidden = window->grabWindow();
    EXPECT_FALSE(fill("tile")->holdsPicture());
    EXPECT_TRUE(fill("banner")->holdsPicture());
    expectSame(hidden, painted(false));

    // Shown again, also after its size changed while hidden.
    fill("tile")->setWidth(90);
    group->setVisible(true);
    const QImage shown = window->grabWindow();
    EXPECT_TRUE(fill("tile")->holdsPicture());
    expectSame(shown, painted(true));
}

TEST_F(GradientFillTest, NoPictureWithoutColoursOrSize)
{
    fill("banner")->setColors({});
    fill("glow")->setWidth(0);
    window->grabWindow();
    EXPECT_FALSE(fill("banner")->holdsPicture());
    EXPECT_FALSE(fill("glow")->holdsPicture());
    EXPECT_TRUE(fill("tile")->holdsPicture());
}

}  // namespace
