/*
 * Tests cropImage, which cuts a rectangle given in points out of a QImage. Each edge is scaled by
 * the device pixel ratio and rounded, with halves going up. The result is clipped to the image,
 * and the function returns nothing when no pixel is left or the input cannot be used. Every test
 * image stores each pixel's own position in its red and green channels, so sourceOf on any pixel
 * of a crop tells where that pixel came from. Later tests check four more things: crops share
 * their parent's buffer, writing to a crop detaches it, crops keep the colour space and metadata,
 * and a writable OpenCV view walks the detached crop's rows.
 */
#include "model/ImageCrop.h"
#include "QtPrinters.h"
#include "model/OpenCvImage.h"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QPainter>

#include <cstdint>
#include <limits>
#include <optional>

using namespace zandrel;

namespace {

// Every pixel names its own coordinates: red = x, green = y.
QImage coordinateImage(int w, int h, double dpr)
{
    // The colours are opaque, so premultiplying leaves them unchanged, and red and green hold x
    // and y exactly while both stay below 256. No image in these tests is wider than 256 pixels.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb(x, y, 0));
    // The ratio is set after filling, so the pixel grid is w by h and the size in points is w/dpr
    // by h/dpr.
    img.setDevicePixelRatio(dpr);
    return img;
}

QPoint sourceOf(const QImage& img, int x, int y)
{
    const QRgb c = img.pixel(x, y);
    return {qRed(c), qGreen(c)};
}

} // namespace

TEST(ImageCrop, EachEdgeRoundsHalfAwayFromZeroOnWholePixels)
{
    // Each case names a rectangle in points and the pixels it must select in the source.
    struct Case {
        const char* name;
        QSize pixels;
        double dpr;
        QRectF rect;
        QRect expectedPixels; // in the source's pixel grid
    };
    // Trace of the first case at density 2: left 10.3 gives 20.6, which rounds to 21, and right
    // 30.3 gives 60.6, which rounds to 61. That selects pixels 21 to 60, a width of 40. Top 0 and
    // bottom 20 give a height of 20.
    const Case cases[] = {
        // 10.3 pt * 2 = 20.6 -> 21; 30.3 * 2 = 60.6 -> 61.
        {"density_2_fractional_left", {200, 100}, 2, {10.3, 0, 20, 10}, {21, 0, 40, 20}},
        {"half_rounds_up", {100, 100}, 1, {0.5, 0, 10, 10}, {1, 0, 10, 10}},
        {"far_half_rounds_up", {100, 100}, 1, {0, 2.5, 10, 10}, {0, 3, 10, 10}},
        {"negative_size_standardised", {100, 100}, 1, {20, 20, -10, -5}, {10, 15, 10, 5}},
        {"part_outside_keeps_the_inside", {100, 100}, 1, {-10, 90, 30, 30}, {0, 90, 20, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage src = coordinateImage(c.pixels.width(), c.pixels.height(), c.dpr);
        const std::optional<QImage> out = cropImage(src, c.rect);
        ASSERT_TRUE(out);
        // QRect::bottomRight is inclusive (x+w-1, y+h-1), so it names the crop's last pixel and
        // can be compared with the decoded corner below.
        EXPECT_EQ(out->size(), c.expectedPixels.size());
        // The crop keeps its parent's density, so its size in points follows from its pixels.
        EXPECT_EQ(out->devicePixelRatio(), c.dpr);
        EXPECT_EQ(sourceOf(*out, 0, 0), c.expectedPixels.topLeft());
        EXPECT_EQ(sourceOf(*out, out->width() - 1, out->height() - 1), c.expectedPixels.bottomRight());
    }
}

TEST(ImageCrop, DensityTwoCropHasPointSizeOfTheRectangle)
{
    const std::optional<QImage> out = cropImage(coordinateImage(200, 100, 2), {10.3, 0, 20, 10});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), QSize(40, 20));
    // Forty by twenty pixels at density 2 make twenty by ten points, which is the rectangle's own
    // size even though its left edge fell between pixels.
    EXPECT_EQ(out->deviceIndependentSize(), QSizeF(20, 10));
}

TEST(ImageCrop, AdjacentCropsShareTheirEdgePixel)
{
    const QImage src = coordinateImage(100, 100, 2); // 50 x 50 points
    const auto left = cropImage(src, {0, 0, 10.25, 10});
    const auto right = cropImage(src, {10.25, 0, 10, 10});
    ASSERT_TRUE(left && right);
    // The shared edge 10.25 points is 20.5 pixels and rounds to 21 for both crops. The left crop
    // therefore ends at pixel 20 and the right one starts at 21, with neither gap nor overlap.
    EXPECT_EQ(sourceOf(*left, left->width() - 1, 0).x() + 1, sourceOf(*right, 0, 0).x());
}

TEST(ImageCrop, NothingWhenTheCropCannotBeMade)
{
    const double inf = std::numeric_limits<double>::infinity();
    const QImage src = coordinateImage(100, 100, 1);
    // In rounds_to_zero_width, both edges 10.2 and 10.4 round to 10. In
    // touching_far_edge_from_outside, the rectangle starts exactly where the 100-pixel image ends,
    // so nothing is left after clipping.
    const std::pair<const char*, QRectF> cases[] = {
        {"rounds_to_zero_width", {10.2, 0, 0.2, 10}},
        {"zero_height", {0, 10, 10, 0}},
        {"wholly_outside", {200, 200, 10, 10}},
        {"touching_far_edge_from_outside", {100, 0, 10, 10}},
        {"nan", {qQNaN(), 0, 10, 10}},
        {"infinite_origin", {inf, 0, 10, 10}},
    };
    for (const auto& [name, rect] : cases) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(cropImage(src, rect));
    }
    // A null image and an image with no columns give nothing, whatever the rectangle.
    EXPECT_FALSE(cropImage(QImage(), {0, 0, 10, 10}));
    EXPECT_FALSE(cropImage(QImage(0, 10, QImage::Format_ARGB32), {0, 0, 10, 10}));

    // A huge rectangle is clipped to the image, not converted to an overflowing pixel rectangle.
    const auto huge = cropImage(src, {-1e300, -1e300, inf, inf});
    ASSERT_TRUE(huge);
    EXPECT_EQ(huge->size(), QSize(100, 100));
}

TEST(ImageCrop, CropsOfCropsShareOneBufferThatOutlivesItsOwnerAndNoWriteReachesAParent)
{
    // The size of the whole image's buffer: 64 pixels of 4 bytes make a 256-byte row with no
    // padding. A crop whose first pixel lies inside this range is a view into the buffer, not a
    // copy.
    const std::uintptr_t bytes = 64 * 48 * 4;
    std::uintptr_t start = 0;
    std::optional<QImage> inner;
    {
        const QImage whole = coordinateImage(64, 48, 1.0);
        // The address is taken while the whole image is alive; it is only compared afterwards,
        // never dereferenced.
        start = reinterpret_cast<std::uintptr_t>(whole.constBits());
        const std::optional<QImage> outer = cropImage(whole, QRectF(10, 5, 40, 30));
        ASSERT_TRUE(outer);
        inner = cropImage(*outer, QRectF(3, 2, 20, 10));
        ASSERT_TRUE(inner);
        for (const QImage* crop : std::initializer_list<const QImage*>{&outer.value(), &inner.value()}) {
            const auto at = reinterpret_cast<std::uintptr_t>(crop->constBits());
            EXPECT_TRUE(at >= start && at < start + bytes) << "a crop copied its pixels";
        }
    }
    // The whole image and the outer crop are gone; their buffer lives on in the inner crop.
    EXPECT_EQ(inner->size(), QSize(20, 10));
    // The outer crop starts at (10, 5) and the inner one starts at (3, 2) within it, so the inner
    // origin is source pixel (13, 7). Its last pixel is (13+19, 7+9) = (32, 16).
    EXPECT_EQ(sourceOf(*inner, 0, 0), QPoint(13, 7));
    EXPECT_EQ(sourceOf(*inner, 19, 9), QPoint(32, 16));

    // Writing to a crop, whether by setPixel or by QPainter, must give the crop pixels of its own
    // and leave the parent's values where they were.
    const QImage whole = coordinateImage(64, 48, 1.0);
    QImage drawn = *cropImage(whole, QRectF(10, 5, 40, 30));
    drawn.setPixel(0, 0, qRgb(255, 255, 255));
    QPainter(&drawn).fillRect(QRect(1, 1, 5, 5), Qt::blue);
    EXPECT_EQ(sourceOf(whole, 10, 5), QPoint(10, 5));
    EXPECT_EQ(sourceOf(whole, 12, 7), QPoint(12, 7));
    // The fill landed in the crop's own pixels, not in a discarded copy.
    EXPECT_EQ(drawn.pixel(2, 2), QColor(Qt::blue).rgb());
}

// A crop keeps what QImage::copy would have kept of its parent (colour space, resolution, text)
// while still sharing the parent's pixels, through a crop of a crop, at any density.
TEST(ImageCrop, KeepsTheColourSpaceAndMetadataWhileSharingThePixels)
{
    for (const double dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        QImage whole = coordinateImage(64, 48, dpr);
        whole.setColorSpace(QColorSpace::DisplayP3);
        whole.setDotsPerMeterX(5669);
        whole.setDotsPerMeterY(2835);
        whole.setText(QStringLiteral("Software"), QStringLiteral("probe"));
        const std::optional<QImage> outer = cropImage(whole, QRectF(4, 2, 20, 16));
        ASSERT_TRUE(outer);
        const std::optional<QImage> inner = cropImage(*outer, QRectF(1, 1, 8, 8));
        ASSERT_TRUE(inner);
        for (const QImage* crop : {&outer.value(), &inner.value()}) {
            EXPECT_EQ(crop->colorSpace(), QColorSpace(QColorSpace::DisplayP3));
            EXPECT_EQ(crop->dotsPerMeterX(), 5669);
            EXPECT_EQ(crop->dotsPerMeterY(), 2835);
            EXPECT_EQ(crop->text(QStringLiteral("Software")), QStringLiteral("probe"));
            EXPECT_EQ(crop->devicePixelRatio(), dpr);
        }
        const auto start = reinterpret_cast<std::uintptr_t>(whole.constBits());
        const auto at = reinterpret_cast<std::uintptr_t>(inner->constBits());
        EXPECT_TRUE(at >= start && at < start + std::uintptr_t(whole.sizeInBytes())) << "the crop copied its pixels";
        // The outer origin (4, 2) points and the inner offset (1, 1) point add up to (5, 3)
        // points. That is pixel (10, 6) at density 2 and (5, 3) at density 1.
        EXPECT_EQ(sourceOf(*inner, 0, 0), QPoint(int(5 * dpr), int(3 * dpr)));
    }
    EXPECT_FALSE(cropImage(coordinateImage(8, 8, 1), QRectF(0, 0, 4, 4))->colorSpace().isValid())
        << "an image without a colour space gives crops without one";
}

// An OpenCV view of a crop for writing: the crop first detaches into pixels of its own, whose rows
// are shorter than its parent's, and the view must walk those rows, not the parent's.
TEST(ImageCrop, AWritableOpenCvViewOfACropWalksTheCropsOwnRows)
{
    // At 256 pixels wide, a parent row is 1024 bytes, while the 40-pixel crop needs only 160 bytes
    // per row once detached.
    const QImage whole = coordinateImage(256, 64, 1.0);
    QImage crop = *cropImage(whole, QRectF(16, 8, 40, 30));
    // matOf takes a non-const crop, so the view is writable and the crop detaches first.
    cv::Mat view = matOf(crop);
    ASSERT_EQ(view.rows, 30);
    ASSERT_EQ(view.cols, 40);
    // The row step must be the crop's own, or each row write would land in the wrong place.
    EXPECT_EQ(view.step[0], std::size_t(crop.bytesPerLine()));
    for (int y = 0; y < view.rows; ++y)
        view.row(y).setTo(cv::Scalar(y, 255 - y, 7, 255)); // B, G, R, A
    for (int y = 0; y < crop.height(); ++y)
        for (int x = 0; x < crop.width(); x += 13)
            ASSERT_EQ(crop.pixel(x, y), qRgba(7, 255 - y, y, 255)) << x << ", " << y;
    EXPECT_EQ(sourceOf(whole, 16, 8), QPoint(16, 8)) << "the parent is untouched";
}
