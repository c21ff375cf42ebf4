// What a card derives from its capture: the fitted and filled rectangles, the pixel size (never
// the point size), the thumbnail at two pixels per point, the blurred backdrop and the accent.
#include "panel/card/CardImageOperations.h"
#include "PanelTestSupport.h"
#include "support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cstdint>

using namespace zandrel;

namespace {

QImage halves(QSize size, QColor left, QColor right, double ratio = 1.0)
{
    QImage image(size, QImage::Format_RGB32);
    QPainter p(&image);
    p.fillRect(0, 0, size.width() / 2, size.height(), left);
    p.fillRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height(), right);
    p.end();
    image.setDevicePixelRatio(ratio);
    return image;
}

TEST(CardImage, FitAndFillRectangles)
{
    struct Case {
        QSizeF size;
        QRectF fit;
        QRectF fill;
    };
    const QRectF holder(0, 0, 220, 140);
    const Case cases[] = {
        {{1000, 500}, {0, 15, 220, 110}, {-30, 0, 280, 140}},
        // 400 x 0.55 is 220.00000000000003: a fitted side must still come out whole.
        {{400, 200}, {0, 15, 220, 110}, {-30, 0, 280, 140}},
        // Never enlarged when fitted.
        {{100, 50}, {60, 45, 100, 50}, {-30, 0, 280, 140}},
        // Integral outward: 220 x 101.08 centred at y 19.46.
        {{617, 283.5}, {0, 19, 220, 102}, {-43, 0, 306, 140}},
        {{0, 500}, holder, holder},
        {{300, -1}, holder, holder},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size.width() << " x " << c.size.height());
        EXPECT_EQ(aspectFitRect(c.size, holder), c.fit);
        EXPECT_EQ(aspectFillRect(c.size, holder), c.fill);
    }
}

TEST(CardImage, PixelSizeIsThePixelsNotThePoints)
{
    EXPECT_EQ(imagePixelSize(test::sampleCapture(QSize(1234, 567), 2.0)), QSize(1234, 567));
    EXPECT_EQ(imagePixelSize(QImage()), std::nullopt);
}

TEST(CardImage, ThumbnailHasTwoPixelsPerPointAndTheImagesContent)
{
    const CardImageSource source(halves(QSize(1000, 500), Qt::red, Qt::blue));
    const std::optional<QImage> thumbnail = renderedThumbnail(source, QSizeF(220, 110));
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->size(), QSize(440, 220));
    EXPECT_EQ(thumbnail->devicePixelRatio(), 2.0);
    EXPECT_LE(test::colorDistance(test::pixel(*thumbnail, 20, 110), QColor(Qt::red)), 2);
    EXPECT_LE(test::colorDistance(test::pixel(*thumbnail, 420, 110), QColor(Qt::blue)), 2);
    // A size below half a point still gets one pixel.
    EXPECT_EQ(renderedThumbnail(source, QSizeF(0.4, 0.2))->size(), QSize(1, 1));
    EXPECT_EQ(renderedThumbnail(CardImageSource(QImage()), QSizeF(10, 10)), std::nullopt);
}

TEST(CardImage, AFourKCaptureIsReducedOnceToNoLessThanItsThumbnail)
{
    const CardImageSource source(halves(QSize(3840, 2160), Qt::red, Qt::blue));
    // The thumbnail: 3840 x 2160 fitted into 220 x 140 is 220 x 123.75, at two pixels a point.
    EXPECT_GE(source.reduced().width(), 440);
    EXPECT_GE(source.reduced().height(), 247);
    EXPECT_LT(source.reduced().width(), 3840 / 2);
    // A small image is used as it is.
    const QImage small = halves(QSize(300, 200), Qt::red, Qt::blue);
    EXPECT_EQ(CardImageSource(small).reduced().size(), small.size());
}

// The reduced copy is the capture halved step by step, each pixel the rounded mean of a 2 x 2
// block of the step before, odd last rows and columns left out; whatever pieces the copy is made
// in, no block at a seam differs.
TEST(CardImage, TheReducedCopyAveragesEveryBlockOfTheCapture)
{
    const QSize size(3843, 2165);
    QImage capture(size, QImage::Format_RGB32);
    std::uint32_t seed = 12345;
    for (int y = 0; y < size.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(capture.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            row[x] = 0xff000000u | (seed >> 8);
        }
    }
    QImage want = capture;
    for (int step = 0; step < 3; ++step) {
        QImage half(want.width() / 2, want.height() / 2, QImage::Format_RGB32);
        for (int y = 0; y < half.height(); ++y) {
            const auto* top = reinterpret_cast<const QRgb*>(want.constScanLine(2 * y));
            const auto* bottom = reinterpret_cast<const QRgb*>(want.constScanLine(2 * y + 1));
            auto* out = reinterpret_cast<QRgb*>(half.scanLine(y));
            for (int x = 0; x < half.width(); ++x) {
                const QRgb p[4] = {top[2 * x], top[2 * x + 1], bottom[2 * x], bottom[2 * x + 1]};
                const auto mean = [&p](int shift) {
                    int sum = 2;
                    for (const QRgb v : p)
                        sum += int(v >> shift & 0xff);
                    return std::uint32_t(sum / 4) << shift;
                };
                out[x] = mean(24) | mean(16) | mean(8) | mean(0);
            }
        }
        want = half;
    }
    const CardImageSource source(capture);
    ASSERT_EQ(source.reduced().size(), QSize(480, 270));
    int differing = 0;
    for (int y = 0; y < want.height(); ++y)
        for (int x = 0; x < want.width(); ++x)
            differing += source.reduced().pixel(x, y) != want.pixel(x, y);
    EXPECT_EQ(differing, 0);
}

TEST(CardImage, BackdropIsSeventyTwoPixelsWideAndBlurred)
{
    const CardImageSource source(halves(QSize(1440, 900), Qt::black, Qt::white));
    const std::optional<QImage> backdrop = blurredBackdropImage(source);
    ASSERT_TRUE(backdrop);
    EXPECT_EQ(backdrop->size(), QSize(72, 45));
    // The hard edge in the middle is gone: the columns beside it are grey, not black and white.
    const int left = test::pixel(*backdrop, 34, 22).red();
    const int right = test::pixel(*backdrop, 37, 22).red();
    EXPECT_GT(left, 40);
    EXPECT_LT(right, 215);
    EXPECT_EQ(blurredBackdropImage(CardImageSource(QImage())), std::nullopt);
}

TEST(CardImage, AccentIsTheMutedMeanColour)
{
    struct Case {
        QColor fill;
        QColor accent;
    };
    // Saturation at most 0.5, brightness within 0.35 ... 0.75 of the mean colour.
    const Case cases[] = {
        {QColor(255, 0, 0), QColor::fromHsvF(0.0f, 0.5f, 0.75f)},
        {QColor(0, 0, 0), QColor::fromHsvF(0.0f, 0.0f, 0.35f)},
        {QColor(100, 120, 140), QColor(100, 120, 140)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fill.name().toStdString());
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(c.fill);
        const std::optional<QColor> accent = imageAccentColor(CardImageSource(image));
        ASSERT_TRUE(accent);
        EXPECT_LE(test::colorDistance(*accent, c.accent), 1);
    }
    EXPECT_EQ(imageAccentColor(CardImageSource(QImage())), std::nullopt);
}

} // namespace
