// The editor checks' measuring tools: the fixture's known pixels, the changed-pixel rule and its
// boxes, the path probes, and the tremor ink measure that tells a smoothed stroke from a raw one.
#include "selftest/EditorCheckTools.h"
#include "selftest/EditorFixtures.h"
#include "selftest/Harness.h"
#include "selftest/PathProbes.h"
#include "selftest/PixelProbes.h"
#include "selftest/TremorStroke.h"

#include "model/Colors.h"

#include <QPainter>
#include <QUuid>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace zandrel;
using namespace zandrel::SelfTest;

namespace {

QRgb rgbAt(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

// A 4 x 3 reading of one grey, and a copy whose listed pixels are offset by delta per channel.
PixelReading grey(int w, int h, int value) { return readPixels(solidImage(QColor(value, value, value), w, h)); }

} // namespace

TEST(EditorFixture, IsTheSameKnownImageOnEveryRun)
{
    const QImage f = makeEditorFixture();
    ASSERT_EQ(f.size(), QSize(640, 400));
    EXPECT_EQ(f.devicePixelRatio(), 1.0);
    EXPECT_EQ(rgbAt(f, 0, 0), qRgb(35, 35, 35) & 0xffffff);
    EXPECT_EQ(rgbAt(f, 1, 0), qRgb(29, 29, 29) & 0xffffff);
    EXPECT_EQ(rgbAt(f, 2, 0), qRgb(24, 24, 24) & 0xffffff);
    EXPECT_EQ(rgbAt(f, 240, 140), qRgb(224, 54, 54) & 0xffffff);
    EXPECT_EQ(rgbAt(f, 241, 140), qRgb(224, 54, 54) & 0xffffff);
    EXPECT_EQ(rgbAt(f, 242, 140), qRgb(176, 6, 6) & 0xffffff);
    EXPECT_EQ(rgbAt(f, 319, 140), qRgb(176, 6, 6) & 0xffffff);
    EXPECT_EQ(rgbAt(f, 320, 140), qRgb(54, 54, 224) & 0xffffff);
    EXPECT_EQ(rgbAt(f, 239, 140) >> 16, rgbAt(f, 239, 140) & 0xff) << "left of the pattern is grey";
    EXPECT_EQ(makeEditorFixture(), f);

    const QImage retina = makeEditorFixture(640, 400, QSizeF(320, 200), QRect());
    EXPECT_EQ(retina.devicePixelRatio(), 2.0);
    EXPECT_EQ(rgbAt(retina, 0, 0), rgbAt(f, 0, 0)) << "the noise is the same, pattern or not";
    EXPECT_EQ(qRed(retina.pixel(240, 140)), qGreen(retina.pixel(240, 140))) << "no pattern in an empty rectangle";
}

TEST(EditorProbes, PixelBoxTruncatesTheOriginCeilsTheFarEdgeAndClips)
{
    const PixelBox b = pixelBox(640, 400, QRectF(-5.5, 10.2, 20, 20));
    EXPECT_EQ(b.x0, 0);
    EXPECT_EQ(b.x1, 15);
    EXPECT_EQ(b.y0, 10);
    EXPECT_EQ(b.y1, 31);
    const PixelBox past = pixelBox(640, 400, QRectF(630, 390, 40, 40));
    EXPECT_EQ(past.x1, 640);
    EXPECT_EQ(past.y1, 400);
}

TEST(EditorProbes, AChangeOfTwoIsNoChangeAndThreeIs)
{
    const PixelReading before = grey(8, 6, 100);
    PixelReading after = before;
    auto set = [&](int x, int y, int channel, int value) {
        after.bytes[(y * 8 + x) * 4 + channel] = std::uint8_t(value);
    };
    set(1, 1, 0, 102); // red by 2: unchanged
    set(2, 1, 3, 0); // alpha: never compared
    set(5, 1, 2, 103); // blue by 3
    set(3, 4, 1, 97); // green by 3
    const std::optional<ChangedPixel> first = firstChangedPixel(before, after);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->x, 5);
    EXPECT_EQ(first->y, 1);
    EXPECT_EQ(first->before, QStringLiteral("(100,100,100)"));
    EXPECT_EQ(first->after, QStringLiteral("(100,100,103)"));
    EXPECT_EQ(changedPixelCount(before, after, QRectF(0, 0, 8, 6)), 2);
    EXPECT_EQ(changedRowSpan(before, after, QRectF(0, 0, 8, 6)), 4);
    EXPECT_EQ(changedRowSpan(before, after, QRectF(0, 2, 8, 2)), 0);

    // Regions and exclusions: past the edge is clipped, wholly outside counts nothing, and an
    // exclusion hides exactly the pixels whose top-left corner lies in it.
    EXPECT_EQ(changedPixelCount(before, after, QRectF(4, -3, 10, 10)), 1);
    EXPECT_EQ(changedPixelCount(before, after, QRectF(20, 20, 5, 5)), 0);
    EXPECT_EQ(changedRowSpan(before, after, QRectF(20, 20, 5, 5)), 0);
    const auto skipped = firstChangedPixel(before, after, std::nullopt, QRectF(5, 1, 1, 1));
    ASSERT_TRUE(skipped);
    EXPECT_EQ(skipped->x, 3);
    const auto notSkipped = firstChangedPixel(before, after, std::nullopt, QRectF(4, 0, 1, 1.5));
    ASSERT_TRUE(notSkipped);
    EXPECT_EQ(notSkipped->x, 5) << "the rectangle's far edges are outside it";
}

TEST(EditorProbes, RegionMismatchAndMeansReadTheRightPixels)
{
    const QImage input = makeEditorFixture();
    const PixelReading in = readPixels(input);
    PixelReading out = readPixels(input.copy(60, 40, 30, 20));
    EXPECT_FALSE(firstRegionMismatch(in, out, 60, 40));
    EXPECT_TRUE(firstRegionMismatch(in, out, 61, 40)) << "one pixel off must show";
    out.bytes[(3 * 30 + 7) * 4] ^= 0x40;
    const auto m = firstRegionMismatch(in, out, 60, 40);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->x, 7);
    EXPECT_EQ(m->y, 3);
    EXPECT_EQ(m->before, in.colorText(67, 43));

    const MeanColor red = meanColor(in, QRectF(240, 140, 80, 120));
    EXPECT_DOUBLE_EQ(red.r, 200);
    EXPECT_DOUBLE_EQ(red.g, 30);
    EXPECT_DOUBLE_EQ(red.b, 30);
    // Luma of the red checks: 0.299 x 24 + 0.587 x 24 + 0.114 x 24 = 24 either side of the mean.
    EXPECT_NEAR(lumaContrast(in, QRectF(240, 140, 80, 120)), 24, 1e-9);
    EXPECT_EQ(lumaContrast(in, QRectF(700, 0, 10, 10)), 0);
    EXPECT_THROW(readPixels(QImage()), Failure);
}

TEST(EditorProbes, PathProbes)
{
    QPainterPath cubic;
    cubic.moveTo(0, 0);
    cubic.cubicTo(10, 0, 20, 10, 30, 10);
    const QList<QPointF> samples = samplePath(cubic, 8);
    ASSERT_EQ(samples.size(), 9);
    EXPECT_EQ(samples.back(), QPointF(30, 10));
    // t = 1/2: (1/8) 0 + (3/8) 10 + (3/8) 20 + (1/8) 30 = 15 across, 0 + 0 + 3.75 + 1.25 = 5 down.
    EXPECT_NEAR(samples[4].x(), 15, 1e-12);
    EXPECT_NEAR(samples[4].y(), 5, 1e-12);

    EXPECT_EQ(totalTurning({{0, 0}, {10, 0}, {20, 0}, {35, 0}}), 0);
    EXPECT_NEAR(totalTurning({{0, 0}, {10, 0}, {10, 10}}), std::numbers::pi / 2, 1e-12);
    EXPECT_NEAR(totalTurning({{0, 0}, {10, 0}, {10, 0.05}, {10, 10}}), std::numbers::pi / 2, 1e-12)
        << "a segment of 0.1 point or less keeps the previous direction";
    EXPECT_EQ(totalTurning({{0, 0}}), 0);

    const QList<QPointF> line{{0, 0}, {10, 0}};
    EXPECT_DOUBLE_EQ(maxDeviation({{5, 3}, {-4, 0}, {13, 4}}, line), 5) << "projections clamp to the segment's ends";
    EXPECT_EQ(maxDeviation({{5, 3}}, {{0, 0}}), 0);
    EXPECT_EQ(maxDeviation({}, line), 0);
}

// The pen check judges the stroke as rendered: the same tremor drawn through its raw points
// reaches out to its corners, the smoothed stroke stays near its course.
TEST(EditorProbes, TremorInkTellsASmoothedStrokeFromARawOne)
{
    const QList<QPointF> tremor = tremorPolyline();
    ASSERT_EQ(tremor.size(), 61);
    EXPECT_EQ(tremor.front(), QPointF(80, 120));
    EXPECT_EQ(tremor.back(), QPointF(320, 200));
    // Point 1 lies 3 points to the right of the course (seen along it), point 2 three to its left.
    const double len = std::hypot(240.0, 80.0);
    EXPECT_NEAR(tremor[1].x(), 84 + 3 * 80 / len, 1e-12);
    EXPECT_NEAR(tremor[2].y(), 120 + 8.0 / 3.0 + 3 * 240 / len, 1e-12);

    const QImage fixture = makeEditorFixture();
    const Flattened smoothed =
        flattenWith(fixture, FreehandAnnotation{QUuid::createUuid(), 0, SystemColors::red(), 3, tremor});
    EXPECT_LT(redInkWander(smoothed, {80, 120}, {320, 200}), kTremorInkBand);

    QImage raw = fixture.copy();
    {
        QPainter p(&raw);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(SystemColors::red(), 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(tremor.data(), int(tremor.size()));
    }
    const Flattened rawInk{readPixels(fixture), readPixels(raw)};
    EXPECT_GT(redInkWander(rawInk, {80, 120}, {320, 200}), kTremorInkBand + 1);
}
