// Flattening keeps the capture exact, and the rectangle, ellipse, line and arrow put their ink
// where they were drawn and nowhere else.
#include "selftest/EditorChecks.h"

#include "model/AnnotationDocument.h"
#include "model/Colors.h"
#include "selftest/EditorCheckTools.h"
#include "selftest/EditorFixtures.h"
#include "selftest/Harness.h"
#include "selftest/PixelProbes.h"

#include <QUuid>

#include <memory>

namespace zandrel::SelfTest {

namespace {

// Draws one horizontal red arrow from (140,200) to (400,200) at the given stroke width and returns
// changedRowSpan over a 56x120 box around the tip. The box runs over x 348 to 404, which is 52
// points behind the tip and 4 past it, and over y 140 to 260, which is 60 either side of the
// shaft. checkArrowheadScales compares these values across stroke widths.
int arrowheadSpan(const QImage& base, double strokeWidth)
{
    const Flattened f = flattenWith(
        base, ArrowAnnotation{QUuid::createUuid(), 0, SystemColors::red(), strokeWidth, {140, 200}, {400, 200}});
    return changedRowSpan(f.before, f.after, QRectF(348, 140, 56, 120));
}

} // namespace

// Flattens a document that has no annotations onto the fixture. The output must match the base
// pixel for pixel, and the failure names the first pixel that differs.
QString checkFlattensUntouchedCapture(const QImage& fixture)
{
    const Flattened f = flattenAndRead(*documentOn(fixture), fixture);
    const PixelReading& after = f.after;
    if (const std::optional<ChangedPixel> hit = firstChangedPixel(f.before, after)) {
        throw Failure{QStringLiteral("pixel (%1,%2) changed with no annotations: %3 -> %4 — base is redrawn wrong "
                                     "(flipped, shifted or resampled)")
                          .arg(hit->x)
                          .arg(hit->y)
                          .arg(hit->before, hit->after)};
    }
    return QStringLiteral("identical pixels, %1x%2").arg(after.width).arg(after.height);
}

// Builds its own fixture of 640x400 px described as 320x200, so each point spans two pixels. The
// rectangle at (40,25) of size 80x50 points should therefore land at (80,50) with size 160x100 in
// pixels. The check requires an output that is still 640x400, more than 200 changed pixels within
// 10 px of that outline, and no change beyond 12 px of it.
QString checkKeepsRetinaPixels()
{
    const QImage fixture = makeEditorFixture(640, 400, QSizeF(320, 200), QRect());
    auto doc = documentOn(fixture);
    doc->add(RectangleAnnotation{QUuid::createUuid(), 0, SystemColors::red(), 3, {40, 25}, QSizeF(80, 50)});
    const Flattened f = renderBeside(*doc, fixture);
    const PixelReading& before = f.before;
    const PixelReading& after = f.after;
    if (after.width != 640 || after.height != 400) {
        throw Failure{QStringLiteral("output is %1x%2 px — the 640x400 px capture was resampled to its point size")
                          .arg(after.width)
                          .arg(after.height)};
    }
    const QRectF outlinePx(80, 50, 160, 100);
    const int changed = changedPixelCount(before, after, outlinePx.adjusted(-10, -10, 10, 10));
    if (changed <= 200) {
        throw Failure{QStringLiteral("only %1 px changed around the scaled outline — the point-to-pixel mapping is off")
                          .arg(changed)};
    }
    requireCleanOutside(f, outlinePx, 12);
    return QStringLiteral("640x400 px kept; outline at 2x scale (%1 px)").arg(changed);
}

QString checkRectangleOutline(const QImage& fixture)
{
    const QRectF rect(60, 40, 120, 80);
    const Flattened f = flattenWith(
        fixture, RectangleAnnotation{QUuid::createUuid(), 0, SystemColors::red(), 4, rect.topLeft(), rect.size()});
    // The outline runs 2 x (120 + 80) = 400 points. Requiring more than 250 red pixels in the rect
    // grown by the 4pt stroke width means the band covers most of that length, and growing the box
    // puts both edges of the band inside it.
    const int red = inkCentroid(f.after, rect.adjusted(-4, -4, 4, 4), isRedInk).count;
    if (red <= 250) {
        throw Failure{
            QStringLiteral("only %1 red pixels on the outline band — expected a 4pt stroke around a 120x80 rect")
                .arg(red)};
    }
    // Shrinking the rect by 8 leaves (68,48) to (172,112), which is clear of the stroke's inner
    // edge. Any change there means the interior was painted.
    if (const std::optional<ChangedPixel> hit = firstChangedPixel(f.before, f.after, rect.adjusted(8, 8, -8, -8))) {
        throw Failure{QStringLiteral("interior pixel (%1,%2) changed — the rectangle filled").arg(hit->x).arg(hit->y)};
    }
    requireCleanOutside(f, rect, 8);
    return QStringLiteral("outline %1 px, interior and exterior clean").arg(red);
}

QString checkEllipseRing(const QImage& fixture)
{
    const QRectF rect(420, 40, 160, 100);
    const Flattened f = flattenWith(
        fixture, EllipseAnnotation{QUuid::createUuid(), 0, SystemColors::red(), 4, rect.topLeft(), rect.size()});
    // These are the points where the ellipse touches its bounding rect: the top and bottom centres
    // (500,40) and (500,140), and the left and right centres (420,90) and (580,90). Each needs at
    // least 8 changed pixels within a window of 6 around it.
    for (const QPointF p : {QPointF(500, 40), QPointF(500, 140), QPointF(420, 90), QPointF(580, 90)}) {
        const int ink = inkWindow(f, p, 6);
        if (ink < 8) {
            throw Failure{QStringLiteral("no ink at cardinal point (%1,%2) — %3 px changed in its window")
                              .arg(int(p.x()))
                              .arg(int(p.y()))
                              .arg(ink)};
        }
    }
    // This 40x24 box is centred on the ellipse's centre (500,90), well inside the ring, and must
    // stay untouched.
    if (const std::optional<ChangedPixel> hit = firstChangedPixel(f.before, f.after, QRectF(480, 78, 40, 24))) {
        throw Failure{QStringLiteral("centre pixel (%1,%2) changed — the ellipse filled").arg(hit->x).arg(hit->y)};
    }
    requireCleanOutside(f, rect, 8);
    return QStringLiteral("ink on all four cardinal points, centre clean");
}

QString checkLineSegment(const QImage& fixture)
{
    const Flattened f =
        flattenWith(fixture, LineAnnotation{QUuid::createUuid(), 0, SystemColors::red(), 4, {80, 300}, {280, 360}});
    // t walks the segment from (80,300) to (280,360): the values 0, 0.5 and 1 give (80,300),
    // (180,330) and (280,360).
    for (const double t : {0.0, 0.5, 1.0}) {
        const QPointF p(80 + 200 * t, 300 + 60 * t);
        const int ink = inkWindow(f, p, 6);
        if (ink < 8) {
            throw Failure{QStringLiteral("no ink at t=%1 (%2,%3) — %4 px")
                              .arg(QString::number(t, 'f', 1))
                              .arg(int(p.x()))
                              .arg(int(p.y()))
                              .arg(ink)};
        }
    }
    // The other two corners of the segment's bounding box lie off the diagonal. A 10x10 square
    // around each must stay unchanged, which catches a shape drawn across the box instead of along
    // the segment.
    for (const QPointF corner : {QPointF(280, 300), QPointF(80, 360)}) {
        const QRectF square(corner.x() - 5, corner.y() - 5, 10, 10);
        if (const std::optional<ChangedPixel> hit = firstChangedPixel(f.before, f.after, square)) {
            throw Failure{QStringLiteral("off-diagonal pixel (%1,%2) changed — the line is not following its endpoints")
                              .arg(hit->x)
                              .arg(hit->y)};
        }
    }
    requireCleanOutside(f, QRectF(80, 300, 200, 60), 8);
    return QStringLiteral("ink along the diagonal, off-diagonal corners clean");
}

QString checkArrowShaftAndHead(const QImage& fixture)
{
    const ArrowAnnotation arrow{QUuid::createUuid(), 0, SystemColors::red(), 4, {350, 300}, {550, 240}};
    const Flattened f = flattenWith(fixture, arrow);
    // This 14x14 box is centred on (450,270), the midpoint of the segment from (350,300) to
    // (550,240).
    const int shaft = changedPixelCount(f.before, f.after, QRectF(443, 263, 14, 14));
    if (shaft < 8)
        throw Failure{QStringLiteral("no ink on the shaft midpoint — %1 px changed").arg(shaft)};
    // These are equal 28x28 boxes centred on the tip (550,240) and the tail (350,300). The shaft
    // passes through both, so only a head makes the tip count larger.
    const int tip = changedPixelCount(f.before, f.after, QRectF(536, 226, 28, 28));
    const int tail = changedPixelCount(f.before, f.after, QRectF(336, 286, 28, 28));
    // This is tip > 1.3 x tail written in integers. For example, a tail of 100 px needs a tip of
    // at least 131.
    if (tip <= tail * 13 / 10)
        throw Failure{QStringLiteral("tip ink %1 px vs tail %2 px — no arrowhead rendered").arg(tip).arg(tail)};
    requireCleanOutside(f, arrow.bounds(), 8);
    return QStringLiteral("shaft ink, head %1 px vs tail %2 px").arg(tip).arg(tail);
}

QString checkArrowheadScales(const QImage& fixture)
{
    // Both spans come from the same arrow, so the stroke width is the only thing that differs
    // between them.
    const int s2 = arrowheadSpan(fixture, 2);
    const int s10 = arrowheadSpan(fixture, 10);
    if (s10 < 40)
        throw Failure{
            QStringLiteral("a 10pt stroke's head spans only %1 px — the heavy arrow wears a pinhead").arg(s10)};
    // This requires s10 >= 2.2 x s2 without floating point. For example, s2 = 20 needs s10 >= 44.
    if (s10 * 10 < s2 * 22) {
        throw Failure{QStringLiteral("head span %1 px at 2pt vs %2 px at 10pt — the head is not scaling with the line")
                          .arg(s2)
                          .arg(s10)};
    }
    // The hairline floor is tested last, after the 10pt minimum and the scaling ratio have both
    // passed.
    if (s2 >= 8)
        return QStringLiteral("head span %1 px at 2pt -> %2 px at 10pt").arg(s2).arg(s10);
    throw Failure{
        QStringLiteral("a 2pt stroke's head spans only %1 px — scaling must not shrink a hairline's head into "
                       "nothing")
            .arg(s2)};
}

} // namespace zandrel::SelfTest
