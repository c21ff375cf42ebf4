// A badge is a filled disc with a white, centred digit; ink on a field of its own colour still
// stands out through its shadow; a crop outputs exactly the chosen pixels at full density,
// carries the annotations into its space and undoes completely; an aspect preset constrains
// the crop drag; and the crop snaps to the image's edges and centre lines.
#include "selftest/EditorChecks.h"

#include "base/Geometry.h"
#include "model/Colors.h"
#include "model/CropGeometry.h"
#include "model/ImageCompositor.h"
#include "selftest/EditorCheckTools.h"
#include "selftest/EditorFixtures.h"
#include "selftest/Harness.h"
#include "selftest/PixelProbes.h"

#include <QUuid>

#include <algorithm>
#include <cmath>

namespace zandrel::SelfTest {

namespace {

// Makes a red number badge of the given value at the given centre. The other numeric fields are
// fixed, so every badge in these checks is drawn the same way, and each call gets a fresh id.
NumberAnnotation badge(QPointF center, std::int64_t number)
{
    return NumberAnnotation{QUuid::createUuid(), 0, SystemColors::red(), 3, center, number, 16};
}

// This is true only when the centroid saw some ink and lies within the tolerance on each axis
// separately, which is a square window. A centroid with no ink never counts as near.
bool near(const InkCentroid& c, const QPointF& p, double tolerance)
{
    return c.count > 0 && std::abs(c.x - p.x()) <= tolerance && std::abs(c.y - p.y()) <= tolerance;
}

} // namespace

// Renders badge 7 at (560, 320) and checks three things inside a 32-point square around it: the
// red disc, the white digit and the digit's centroid. It then checks that nothing changed outside
// that square.
QString checkNumberBadge(const QImage& fixture)
{
    const Flattened f = flattenWith(fixture, badge({560, 320}, 7));
    // The square reaches 16 points either side of the centre, from (544, 304) to (576, 336).
    const QRectF square(544, 304, 32, 32);
    const int red = inkCentroid(f.after, square, isRedInk).count;
    // The counts 300 and 25 are floors: fewer red pixels means the disc is missing, and fewer
    // white ones means the digit is.
    if (red <= 300)
        throw Failure{QStringLiteral("only %1 red px — no filled disc").arg(red)};
    const InkCentroid digit = inkCentroid(f.after, square, isWhiteInk);
    if (digit.count <= 25)
        throw Failure{QStringLiteral("only %1 white px inside the disc — the digit did not render").arg(digit.count)};
    // Six points of slack per axis let the glyph's own shape pull its centroid slightly off the
    // badge centre.
    if (!near(digit, {560, 320}, 6))
        throw Failure{QStringLiteral("digit ink is off-centre in the badge")};
    requireCleanOutside(f, square, 6);
    return QStringLiteral("disc %1 px, digit %2 px, centred").arg(red).arg(digit.count);
}

// Draws a red arrow over a field of the same red, so any visible change cannot come from the
// arrow's fill colour. The change must then be large overall but light under the shaft.
QString checkInkSeparates()
{
    const QImage field = solidImage(SystemColors::red(), 420, 220);
    const ArrowAnnotation arrow{QUuid::createUuid(), 0, SystemColors::red(), 4, {60, 110}, {360, 110}};
    const Flattened f = flattenWith(field, arrow);
    // The counted band runs from (50, 70) to (380, 150). It surrounds the shaft, which runs along
    // y = 110 from x = 60 to 360.
    const int changed = changedPixelCount(f.before, f.after, QRectF(50, 70, 330, 80));
    if (changed <= 250)
        throw Failure{
            QStringLiteral("only %1 px changed — a red arrow over a red field is invisible ink").arg(changed)};
    // This strip, y 113 to 118 over x 100 to 300, sits just below the shaft and measures what
    // falls beside the ink.
    const QRectF underShaft(100, 113, 200, 5);
    const double before = meanColor(f.before, underShaft).r;
    const double after = meanColor(f.after, underShaft).r;
    // The red channel must keep more than 55 percent of its value: a mean of 200 before must stay
    // above 110 after.
    if (0.55 * before >= after)
        throw Failure{
            QString::asprintf("red %.0f -> %.0f under the shaft — the shadow is a slab, not a whisper", before, after)};
    requireCleanOutside(f, arrow.bounds(), 8);
    return QString::asprintf("%d px of separation, red keeps %.0f%% under the shaft", changed, 100 * after / before);
}

// Crops (60, 40, 300, 200) of the fixture. It requires a 300 x 200 output whose content matches
// the input offset by (60, 40).
QString checkCropExactRegion(const QImage& fixture)
{
    auto doc = documentOn(fixture);
    doc->crop(QRectF(60, 40, 300, 200));
    const auto [input, out] = renderBeside(*doc, fixture);
    if (out.width != 300 || out.height != 200)
        throw Failure{QStringLiteral("output is %1x%2 px, expected 300x200").arg(out.width).arg(out.height)};
    requireRegionMatch(input, out, 60, 40, QStringLiteral(" — the crop is offset, flipped or resampled"));
    return QStringLiteral("300x200 px, every pixel matches input at +(60,40)");
}

QString checkCropKeepsRetinaPixels()
{
    // This fixture is 640 x 400 pixels at 320 x 200 points, a ratio of 2, with no pattern. The 120
    // x 75 point crop at (40, 25) must therefore give 240 x 150 pixels starting at pixel (80, 50).
    const QImage fixture = makeEditorFixture(640, 400, QSizeF(320, 200), QRect());
    auto doc = documentOn(fixture);
    doc->crop(QRectF(40, 25, 120, 75));
    const std::optional<QImage> output = ImageCompositor::render(*doc);
    // An empty optional from the compositor fails the check.
    if (!output)
        throw Failure{QStringLiteral("composite returned nil")};
    const PixelReading input = readPixels(fixture);
    const PixelReading out = readPixels(*output);
    if (out.width != 240 || out.height != 150) {
        throw Failure{QStringLiteral("output is %1x%2 px, expected 240x150 — the crop ran on points, not pixels")
                          .arg(out.width)
                          .arg(out.height)};
    }
    // The output must also keep the ratio of 2: its 240 pixels must still describe a width of 120
    // points.
    const QSizeF size = pointSize(*output);
    if (!(std::abs(size.width() - 120) < 0.01 && std::abs(size.height() - 75) < 0.01))
        throw Failure{QStringLiteral("point size came out %1 — density was not preserved").arg(sizeText(size))};
    requireRegionMatch(input, out, 80, 50, QString());
    return QStringLiteral("240x150 px kept from a 120x75 pt rect, content matches");
}

// Adds a badge inside the crop and a rectangle outside it, then crops. It checks the annotation
// count, the badge's new position, that no stray ink remains and that undo restores everything.
QString checkCropCarriesAnnotations(const QImage& fixture)
{
    const QRectF cropRect(100, 60, 300, 200);
    auto doc = documentOn(fixture);
    doc->add(badge({200, 150}, 3));
    // The rectangle covers (10, 10) to (70, 50), entirely left of and above the crop origin (100,
    // 60), so its ink falls outside the cropped output.
    doc->add(RectangleAnnotation{QUuid::createUuid(), 0, SystemColors::red(), 3, {10, 10}, QSizeF(60, 40)});
    doc->crop(cropRect);
    // Both annotations must still exist after the crop, even the one that now lies outside the
    // image.
    if (doc->annotations().size() != 2) {
        throw Failure{
            QStringLiteral("crop deleted annotations — %1 of 2 left; cropping after annotating must never lose work")
                .arg(doc->annotations().size())};
    }
    const PixelReading cropped = renderAndRead(*doc, QStringLiteral("composite returned nil"));
    if (cropped.width != 300 || cropped.height != 200)
        throw Failure{QStringLiteral("output is %1x%2, expected 300x200").arg(cropped.width).arg(cropped.height)};
    // The badge at (200, 150) minus the crop origin (100, 60) should sit at (100, 90). The
    // 40-point probe square is centred there.
    if (!near(inkCentroid(cropped, QRectF(80, 70, 40, 40), isRedInk), {100, 90}, 2.5)) {
        throw Failure{QStringLiteral(
            "badge is not centred at (100,90) after the crop — annotations were not translated into the new space")};
    }
    // A second document, cropped the same way but with no annotations, serves as the before image.
    // The comparison then sees only ink that the annotations added.
    auto plain = documentOn(fixture);
    plain->crop(cropRect);
    const PixelReading plainCrop = renderAndRead(*plain, QStringLiteral("composite returned nil for the plain crop"));
    // Any ink of the rectangle that survived the crop would show outside the badge.
    requireCleanOutside(Flattened{plainCrop, cropped}, QRectF(84, 74, 32, 32), 6);

    // A single undo must reverse the crop: the size goes back to 640 x 400 and the badge returns
    // to its original coordinates.
    doc->undo();
    const PixelReading restored = renderAndRead(*doc, QStringLiteral("composite returned nil after undo"));
    if (restored.width != 640 || restored.height != 400) {
        throw Failure{QStringLiteral("undo left %1x%2 — the crop did not restore the base image")
                          .arg(restored.width)
                          .arg(restored.height)};
    }
    if (!near(inkCentroid(restored, QRectF(180, 130, 40, 40), isRedInk), {200, 150}, 2.5))
        throw Failure{QStringLiteral("after undo the badge is not back at (200,150)")};
    return QStringLiteral("badge translated to (100,90), outside ink gone, undo restores");
}

// Tests resizeCrop's aspect constraint in three steps. The freeform drag must be wide enough to
// make a real test, the constrained rectangle must match a worked expectation, and committing it
// must crop exactly those pixels.
QString checkAspectPreset(const QImage& fixture)
{
    const QSizeF imageSize(640, 400);
    const QPointF corner(37, 23);
    const QRectF startRect(corner, QSizeF(0, 0));
    const QPointF dragTo(521, 197);

    // From a zero-size rectangle at (37, 23), the drag to (521, 197) spans 484 x 174 points, about
    // 2.78:1. The freeform ratio must exceed 2.5 for a 16:9 result to prove the constraint.
    const QRectF free = resizeCrop(startRect, ResizeHandle::bottomRight, dragTo, std::nullopt, imageSize);
    const double freeRatio = free.height() > 0 ? free.width() / free.height() : 0;
    if (freeRatio <= 2.5)
        throw Failure{QString::asprintf("fixture drag is not honest — freeform already %.2f:1", freeRatio)};

    const double ratio = 16.0 / 9.0;
    const QRectF constrained = resizeCrop(startRect, ResizeHandle::bottomRight, dragTo, ratio, imageSize);
    const double constrainedRatio = constrained.height() > 0 ? constrained.width() / constrained.height() : 0;
    if (!(std::abs(constrainedRatio - ratio) < 0.001))
        throw Failure{QString::asprintf("constrained drag produced %.4f:1, not 16:9", constrainedRatio)};

    // The ratio alone would pass a rectangle in the wrong place or of the wrong size. From the
    // kept corner towards the drag: height max(|dx| / r, |dy|), width height x r, shrunk only
    // when it would leave the image.
    const double dx = dragTo.x() - corner.x();
    const double dy = dragTo.y() - corner.y();
    // Here dx = 484 and dy = 174, so h = max(484 / 1.778 = 272.25, 174) = 272.25 and w = 484.
    double h = std::max(std::abs(dx) / ratio, std::abs(dy));
    double w = h * ratio;
    // The room left is 603 points wide and 377 high. Both ratios exceed 1, so shrink is 1 and the
    // rectangle stays 484 x 272.25.
    const double shrink = std::min({1.0, (imageSize.width() - corner.x()) / w, (imageSize.height() - corner.y()) / h});
    w *= shrink;
    h *= shrink;
    const QRectF expected(corner, QSizeF(w, h));
    auto close = [](double a, double b) { return std::abs(a - b) < 0.001; };
    if (!(close(constrained.x(), expected.x()) && close(constrained.y(), expected.y()) &&
          close(constrained.width(), expected.width()) && close(constrained.height(), expected.height()))) {
        throw Failure{QStringLiteral("constrained drag produced %1, expected %2 from the kept corner")
                          .arg(rectText(constrained), rectText(expected))};
    }

    auto doc = documentOn(fixture);
    doc->crop(constrained);
    const auto [input, out] = renderBeside(*doc, fixture);
    const double outRatio = out.height > 0 ? double(out.width) / out.height : 0;
    // Pixel rounding can move the output slightly off 16:9, so it gets 1 percent slack here; the
    // edge-by-edge check below is exact.
    if (!(std::abs(outRatio - ratio) < 0.01 * ratio)) {
        throw Failure{QString::asprintf("committed output is %dx%d px (%.4f:1) — more than 1%% off 16:9", out.width,
                                        out.height, outRatio)};
    }
    // Each edge of the committed crop lands on the nearest whole pixel of the expected rectangle.
    const int x0 = int(Geometry::roundHalfAway(expected.left()));
    const int y0 = int(Geometry::roundHalfAway(expected.top()));
    // Edges are rounded rather than sizes. Left 37 and right 521 give a width of 484; top 23 and
    // bottom 295.25, which rounds to 295, give a height of 272.
    const int expectedW = int(Geometry::roundHalfAway(expected.right())) - x0;
    const int expectedH = int(Geometry::roundHalfAway(expected.bottom())) - y0;
    if (out.width != expectedW || out.height != expectedH) {
        throw Failure{QStringLiteral("committed output is %1x%2 px, expected %3x%4 px from the constrained rect")
                          .arg(out.width)
                          .arg(out.height)
                          .arg(expectedW)
                          .arg(expectedH)};
    }
    requireRegionMatch(input, out, x0, y0, QStringLiteral(" — the crop left the dragged corner"));
    return QString::asprintf("free %.2f:1 -> constrained %dx%d px (%.4f:1)", freeRatio, out.width, out.height,
                             outRatio);
}

// Checks that snapPoint pulls a point lying within the threshold onto the image's edge and centre
// lines, and leaves a point beyond it alone. It then checks that snapOffset pulls a moved
// rectangle's centre or edges flush.
QString checkCropSnaps()
{
    const QSizeF size(640, 400);
    const double threshold = 6;
    // (637.5, 203) is 2.5 from the right edge at 640 and 3 from the centre line at 200. Both are
    // within 6, so both axes snap.
    const QPointF snapped = snapPoint({637.5, 203}, size, threshold);
    if (snapped != QPointF(640, 200))
        throw Failure{
            QStringLiteral("(637.5, 203) snapped to %1, expected exactly (640, 200)").arg(pointText(snapped))};
    // (630, 210) is 10 from each line, beyond the threshold of 6, so it must come back unchanged.
    const QPointF free = snapPoint({630, 210}, size, threshold);
    if (free != QPointF(630, 210)) {
        throw Failure{
            QStringLiteral("(630, 210) moved to %1 — the snap grabs beyond its threshold and cannot be overridden")
                .arg(pointText(free))};
    }
    auto moved = [&](QRectF r) {
        // The rectangle is first clamped inside the image, as a move would do, and the snap offset
        // is added after that.
        r.moveTo(std::clamp(r.x(), 0.0, size.width() - r.width()), std::clamp(r.y(), 0.0, size.height() - r.height()));
        const QSizeF offset = snapOffset(r, size, threshold);
        return r.translated(offset.width(), offset.height());
    };
    // This rectangle spans x 272 to 372, so its midX is 322, 2 off the centre at 320. Its top 100,
    // middle 140 and bottom 180 are each more than 6 from 0, 200 and 400, so y must not move.
    const QRectF centred = moved(QRectF(270, 100, 100, 80).translated(2, 0));
    if (Geometry::midX(centred) != 320 || centred.y() != 100) {
        throw Failure{QStringLiteral("centre snap gave midX %1 y %2, expected midX 320 with y untouched")
                          .arg(decimal(Geometry::midX(centred)), decimal(centred.y()))};
    }
    // The left edge at 3 and the bottom at 396 are each within 6 of the edges 0 and 400, so both
    // should snap flush.
    const QRectF flush = moved(QRectF(3, 316, 100, 80));
    if (flush.left() != 0 || flush.bottom() != 400) {
        throw Failure{QStringLiteral("edge snap gave minX %1 maxY %2, expected flush 0 and 400")
                          .arg(decimal(flush.left()), decimal(flush.bottom()))};
    }
    return QStringLiteral("guides land exact, (630,210) stays free, edges pull flush");
}

} // namespace zandrel::SelfTest
