// The dark-backdrop test of highlights: its answers over plain fills, its sampling grid, its
// point-to-pixel mapping and the regions it cannot judge.
#include "model/DarkBackdrop.h"
#include "model/ImageCrop.h"

#include <QColorSpace>

#include <gtest/gtest.h>

using namespace zandrel;

namespace {

QImage filled(int w, int h, QColor color, double density = 1)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(density);
    image.fill(color);
    return image;
}

// Even pixel columns black, odd ones white.
QImage stripes(int w, int h)
{
    QImage image = filled(w, h, Qt::white);
    for (int x = 0; x < w; x += 2)
        for (int y = 0; y < h; ++y)
            image.setPixel(x, y, qRgb(0, 0, 0));
    return image;
}

} // namespace

TEST(DarkBackdrop, Answers)
{
    const QImage halves = [] {
        QImage image = filled(200, 100, Qt::white, 2); // 100 x 50 points
        for (int y = 0; y < 100; ++y) // left half in pixels
            for (int x = 0; x < 100; ++x)
                image.setPixel(x, y, qRgb(0, 0, 0));
        return image;
    }();
    const struct {
        const char* name;
        QImage image;
        QRectF rect;
        std::optional<bool> expected;
    } cases[] = {
        {"black", filled(50, 50, Qt::black), {0, 0, 50, 50}, true},
        {"white", filled(50, 50, Qt::white), {0, 0, 50, 50}, false},
        {"grey_0.5_is_not_dark", filled(50, 50, QColor::fromRgbF(0.5f, 0.5f, 0.5f)), {0, 0, 50, 50}, false},
        {"grey_127_is_dark", filled(50, 50, QColor(127, 127, 127)), {0, 0, 50, 50}, true},
        {"green_weighs_most", filled(50, 50, QColor(0, 180, 0)), {0, 0, 50, 50}, false},
        {"red_weighs_little", filled(50, 50, QColor(255, 0, 60)), {0, 0, 50, 50}, true},
        {"half_a_point_wide", filled(50, 50, Qt::black), {10, 10, 0.5, 20}, std::nullopt},
        {"negative_size_standardised", filled(50, 50, Qt::black), {40, 40, -20, -20}, true},
        {"outside_the_image", filled(50, 50, Qt::black), {60, 0, 20, 20}, std::nullopt},
        {"partly_outside", filled(50, 50, Qt::black), {40, 40, 30, 30}, true},
        // Points of a density-2 image: the right half in points is the white half in pixels.
        {"density_2_right_half", halves, {50, 0, 50, 50}, false},
        {"density_2_left_half", halves, {0, 0, 50, 50}, true},
        // 100 x 40 pixels: step 40 / 16 = 2 reads only the black even columns.
        {"step_2_skips_odd_columns", stripes(100, 40), {0, 0, 100, 40}, true},
        // 15 pixels high: step 1 reads all, 50 white of 100 -> mean exactly 0.5, not dark.
        {"step_1_under_16", stripes(100, 15), {0, 0, 100, 15}, false},
        {"null_image", QImage(), {0, 0, 10, 10}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(isDarkBackdrop(c.image, c.rect), c.expected);
    }
}

// A highlight over a crop of a Display P3 capture: the crop's pixels are P3 values and must be
// brought to sRGB before they are weighed. P3 green 177 weighs 0.4965 read as sRGB (dark), but
// is the brighter sRGB green of about 182 (0.51, light) once converted.
TEST(DarkBackdrop, ACropOfADisplayP3ImageIsJudgedInSrgb)
{
    QImage p3 = filled(80, 60, QColor(0, 177, 0));
    EXPECT_EQ(isDarkBackdrop(p3, {0, 0, 80, 60}), true) << "untagged, the values are sRGB";
    p3.setColorSpace(QColorSpace::DisplayP3);
    EXPECT_EQ(isDarkBackdrop(p3, {0, 0, 80, 60}), false);
    const std::optional<QImage> crop = cropImage(p3, {10, 10, 40, 30});
    ASSERT_TRUE(crop);
    EXPECT_EQ(isDarkBackdrop(*crop, {0, 0, 40, 30}), false);
}
