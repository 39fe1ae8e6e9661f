#include "ui/soft_shadow.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace app;

namespace {

struct ShadowCase {
    qreal cornerRadius;
    qreal blur;
    qreal spread;
    int outset;  // spread + one beyond three box passes of radius round(0.577 · blur)
};

class ShadowPictureTest : public testing::TestWithParam<ShadowCase> {};

int alphaAt(const QImage& image, int x, int y) { return qAlpha(image.pixel(x, y)); }

// Equal but for rounding: no channel further apart than one step.
bool nearlyEqual(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1
        && std::abs(qBlue(a) - qBlue(b)) <= 1 && std::abs(qAlpha(a) - qAlpha(b)) <= 1;
}

TEST_P(ShadowPictureTest, SolidInsideFadingOutwardAndSymmetric)
{
    const ShadowCase& c = GetParam();
    const QColor color(99, 102, 241, 128);
    const ShadowPicture picture = makeShadowPicture(c.cornerRadius, c.blur, c.spread, color);
    const QImage& image = picture.image;
    const int side = image.width();
    ASSERT_EQ(image.height(), side);
    EXPECT_EQ(side, 2 * picture.border + 1);
    EXPECT_EQ(picture.outset, c.outset);
    // The middle, which stretches over the box, has the colour as it is.
    const int middle = picture.border;
    EXPECT_TRUE(nearlyEqual(image.pixel(middle, middle), qPremultiply(color.rgba())));
    // The rows and columns around the middle are alike, so stretching the middle shows no seam.
    EXPECT_EQ(image.pixel(middle - 1, middle), image.pixel(middle, middle));
    EXPECT_EQ(image.pixel(0, middle), image.pixel(0, middle - 1));
    // Nothing at the picture's edge when blurred; fading (never rising) from the middle outwards;
    // mirror-symmetric.
    if (c.blur > 0) {
        EXPECT_EQ(alphaAt(image, 0, middle), 0);
        EXPECT_EQ(alphaAt(image, 0, 0), 0);
    }
    for (int x = 1; x <= middle; ++x)
        EXPECT_LE(alphaAt(image, x - 1, middle), alphaAt(image, x, middle) + 1) << "x " << x;
    for (int y = 0; y < side; y += 3) {
        for (int x = 0; x < side; x += 3) {
            EXPECT_TRUE(nearlyEqual(image.pixel(x, y), image.pixel(side - 1 - x, y))) << x << "," << y;
            EXPECT_TRUE(nearlyEqual(image.pixel(x, y), image.pixel(y, x))) << x << "," << y;
        }
    }
    // The box's own edge, outset pixels in: full strength when not blurred, about half when blurred, and
    // more than half when the shadow is also grown beyond the box.
    const int edge = alphaAt(image, picture.outset, middle);
    if (c.blur == 0)
        EXPECT_GE(edge, color.alpha() - 2);
    else if (c.spread == 0)
        EXPECT_NEAR(edge, color.alpha() / 2, color.alpha() / 6);
    else
        EXPECT_GT(edge, color.alpha() / 2);
}

INSTANTIATE_TEST_SUITE_P(Looks, ShadowPictureTest,
    testing::Values(ShadowCase{16, 12, 0, 22},  // the light card and button
        ShadowCase{16, 20, 0, 37},              // the dark card
        ShadowCase{24, 12, 2, 24},              // a selected theme tile's glow
        ShadowCase{0, 4, 0, 7},                 // square corners
        ShadowCase{10, 0, 0, 0},                // no blur: the box itself
        ShadowCase{10, 0, 3, 3}));              // no blur, grown

}  // namespace
