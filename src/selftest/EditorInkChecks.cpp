// The pen follows and smooths the hand, the highlighter tints instead of painting (on light and
// on dark content), the blur really blurs without losing its colours, and text stands upright
// at its position.
#include "selftest/EditorChecks.h"

#include "base/Geometry.h"
#include "model/Colors.h"
#include "model/FreehandSmoothing.h"
#include "model/ImageCompositor.h"
#include "model/TextMetrics.h"
#include "selftest/EditorCheckTools.h"
#include "selftest/EditorFixtures.h"
#include "selftest/Harness.h"
#include "selftest/PathProbes.h"
#include "selftest/PixelProbes.h"
#include "selftest/TremorStroke.h"

#include <QUuid>

#include <cmath>

namespace zandrel::SelfTest {

// Draws a zigzag freehand stroke. It checks for ink near the midpoint of each of the four segments
// and for none outside the stroke's box.
QString checkPenStrokePath(const QImage& fixture)
{
    // Five points give four segments that alternate between y 240 and 300 across x 100 to 260.
    // That span is the box checked at the end.
    const QList<QPointF> points{{100, 240}, {140, 300}, {180, 240}, {220, 300}, {260, 240}};
    const Flattened f =
        flattenWith(fixture, FreehandAnnotation{QUuid::createUuid(), 0, SystemColors::red(), 4, points});
    for (int i = 0; i < 4; ++i) {
        const QPointF mid = (points[i] + points[i + 1]) / 2;
        // The first segment's midpoint is (120, 270). inkWindow must report at least 8 there.
        if (inkWindow(f, mid, 6) < 8)
            throw Failure{QStringLiteral("no ink on segment %1 at (%2,%3)").arg(i).arg(int(mid.x())).arg(int(mid.y()))};
    }
    requireCleanOutside(f, QRectF(100, 240, 160, 60), 8);
    return QStringLiteral("ink on all 4 segments");
}

// Tests smoothing first on the path geometry (less turning, endpoints kept, bounded drift) and
// then on the rendered pixels.
QString checkPenSmoothsTremor(const QImage& fixture)
{
    const QList<QPointF> polyline = tremorPolyline();
    // The raw polyline must turn more than 20 radians in total; otherwise a drop in turning would
    // prove little.
    const double raw = totalTurning(polyline);
    if (raw <= 20.0)
        throw Failure{
            QString::asprintf("fixture polyline only turns %.1f rad — not jittery enough to prove anything", raw)};
    const QList<QPointF> samples = samplePath(smoothPath(polyline), 8);
    // samplePath must return more samples than the polyline has points; otherwise the path is not
    // treated as a curve.
    if (samples.size() <= polyline.size()) {
        throw Failure{QStringLiteral("the ink path yields %1 samples for %2 input points — it is not a curve at all")
                          .arg(samples.size())
                          .arg(polyline.size())};
    }
    const double smooth = totalTurning(samples);
    // Smoothing must remove at least 65 percent of the turning: 30 radians raw must fall below
    // 10.5.
    if (smooth >= 0.35 * raw) {
        throw Failure{QString::asprintf(
            "rendered stroke turns %.1f rad vs the raw polyline's %.1f — every tremor is still a corner", smooth, raw)};
    }
    const QPointF start(80, 120);
    const QPointF end(320, 200);
    auto near = [](const QPointF& a, const QPointF& b) { return Geometry::distance(a, b) < 0.5; };
    // The first and last samples must lie within half a point of these two points.
    if (!near(samples.front(), start) || !near(samples.back(), end)) {
        throw Failure{QStringLiteral(
            "smoothing moved the stroke's endpoints — the start and end of a stroke are deliberate and must stay put")};
    }
    const double drift = maxDeviation(samples, polyline);
    if (drift > 4.5)
        throw Failure{
            QString::asprintf("smoothed path drifts %.1f pt from the input — that is redrawing, not smoothing", drift)};

    const FreehandAnnotation stroke{QUuid::createUuid(), 0, SystemColors::red(), 3, polyline};
    const Flattened f = flattenWith(fixture, stroke);
    // The probes sit 30 and 70 percent along the straight course from start to end; for example, t
    // = 0.3 gives (152, 144).
    for (const double t : {0.3, 0.7}) {
        if (inkWindow(f, QPointF(80 + 240 * t, 120 + 80 * t), 6) < 8)
            throw Failure{QStringLiteral("no ink near the stroke's course at t=%1").arg(QString::number(t, 'f', 1))};
    }
    // The smoothing above is only the path's geometry; the pixels must show it too. A stroke
    // drawn through the raw points puts its ink up to the tremor plus half the width off the
    // course.
    const double wander = redInkWander(f, start, end);
    if (wander > kTremorInkBand) {
        throw Failure{QString::asprintf(
            "the rendered stroke's ink wanders %.1f pt off its course — the tremor was drawn, not smoothed", wander)};
    }
    requireCleanOutside(f, stroke.bounds(), 8);
    return QString::asprintf("turn %.1f -> %.1f rad, drift %.1f pt, endpoints exact", raw, smooth, drift);
}

QString checkHighlightTranslucent(const QImage& fixture)
{
    const QRectF rect(420, 170, 160, 90);
    const Flattened f = flattenWith(
        fixture,
        HighlightAnnotation{QUuid::createUuid(), 0, SystemColors::yellow(), 3, rect.topLeft(), rect.size(), false});
    // Insetting 4 points on each side keeps the edge blend out of the measurement. That leaves 152
    // x 82 = 12464 pixels, and more than 11217 of them must change.
    const QRectF inner = rect.adjusted(4, 4, -4, -4);
    const int area = int(inner.width()) * int(inner.height());
    const int covered = changedPixelCount(f.before, f.after, inner);
    if (covered <= area * 9 / 10)
        throw Failure{
            QStringLiteral("only %1 of %2 px changed — the highlight is not covering").arg(covered).arg(area)};
    // Contrast must keep more than 35 percent of its value: a tint keeps the detail that an opaque
    // fill would erase.
    const double cIn = lumaContrast(f.before, inner);
    const double cOut = lumaContrast(f.after, inner);
    if (cOut <= 0.35 * cIn) {
        throw Failure{QString::asprintf(
            "contrast %.1f -> %.1f — the highlight painted over the content instead of tinting it", cIn, cOut)};
    }
    const double bIn = meanColor(f.before, inner).b;
    const double bOut = meanColor(f.after, inner).b;
    // Yellow has little blue, so the tint must lower the mean blue by more than 10.
    if (!(bOut < bIn - 10))
        throw Failure{QString::asprintf("blue channel %.0f -> %.0f — no yellow tint applied", bIn, bOut)};
    requireCleanOutside(f, rect, 8);
    return QString::asprintf("covers %d px, contrast keeps %.0f%%, blue -%.0f", covered, cOut / cIn * 100, bIn - bOut);
}

QString checkHighlightOnDark()
{
    const QImage backdrop = solidImage(QColor::fromRgbF(0.08f, 0.08f, 0.08f), 200, 120);
    auto doc = documentOn(backdrop);
    doc->add(HighlightAnnotation{QUuid::createUuid(), 0, SystemColors::yellow(), 3, {40, 30}, QSizeF(120, 60), true});
    const std::optional<QImage> output = ImageCompositor::render(*doc);
    if (!output || output->isNull())
        throw Failure{QStringLiteral("composite failed")};
    // The centre pixel (100, 60) lies inside the highlight, which covers (40, 30) to (160, 90).
    const QColor c = output->pixelColor(output->width() / 2, output->height() / 2).toRgb();
    if (!c.isValid())
        throw Failure{QStringLiteral("could not sample")};
    const double r = c.redF();
    const double g = c.greenF();
    const double b = c.blueF();
    // These are the Rec. 709 luma weights. The result must exceed 0.35 where the backdrop's luma
    // is 0.08.
    const double luma = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    if (luma <= 0.35)
        throw Failure{
            QString::asprintf("highlight over dark content came back luma %.2f — still a near-black block", luma)};
    // Red must exceed blue by more than 0.25 for the result to read as the highlight hue rather
    // than a grey lift.
    if (r > b + 0.25)
        return QString::asprintf("dark backdrop lifts to luma %.2f in the highlight hue", luma);
    throw Failure{QStringLiteral("no yellow hue: r %1 vs b %2").arg(decimal(r), decimal(b))};
}

// Puts one highlight across a backdrop that is white for x below 160 and black beyond. A multiply
// blend turns white into the highlight colour and leaves black unchanged; an alpha wash would lift
// the black.
QString checkHighlightMultiplies()
{
    QImage backdrop(320, 160, QImage::Format_ARGB32_Premultiplied);
    if (backdrop.isNull())
        throw Failure{QStringLiteral("image has no CGImage")};
    backdrop.fill(Qt::black);
    // Only the first 160 columns of each row are made white.
    for (int y = 0; y < 160; ++y) {
        auto* row = reinterpret_cast<QRgb*>(backdrop.scanLine(y));
        for (int x = 0; x < 160; ++x)
            row[x] = qRgb(255, 255, 255);
    }
    const QRectF rect(20, 40, 280, 80);
    const Flattened f = flattenWith(
        backdrop,
        HighlightAnnotation{QUuid::createUuid(), 0, SystemColors::yellow(), 3, rect.topLeft(), rect.size(), false});
    // This probe, x 40 to 120 and y 60 to 100, lies on white under the highlight. Blue must fall
    // below 20 while red stays above 200 and green above 150.
    const MeanColor white = meanColor(f.after, QRectF(40, 60, 80, 40));
    if (white.b >= 20) {
        throw Failure{QString::asprintf(
            "white under highlight is (%.0f,%.0f,%.0f) — blue survives, so this is an alpha wash, not a multiply",
            white.r, white.g, white.b)};
    }
    if (white.r <= 200 || white.g <= 150) {
        throw Failure{QString::asprintf(
            "white under highlight is (%.0f,%.0f,%.0f) — it darkened toward grey, not toward the highlight hue",
            white.r, white.g, white.b)};
    }
    // This probe, x 200 to 280 and y 60 to 100, lies on black under the highlight. Any changed
    // pixel there fails, and the first one found is reported.
    if (const std::optional<ChangedPixel> hit = firstChangedPixel(f.before, f.after, QRectF(200, 60, 80, 40))) {
        throw Failure{
            QStringLiteral("black under highlight changed at (%1,%2): %3 -> %4 — a wash lifting black to grey "
                           "is the muddy look this blend exists to kill")
                .arg(hit->x)
                .arg(hit->y)
                .arg(hit->before, hit->after)};
    }
    requireCleanOutside(f, rect, 2);
    return QString::asprintf("white -> (%.0f,%.0f,%.0f), black untouched", white.r, white.g, white.b);
}

QString checkBlurBlurs(const QImage& fixture, const QRect& region)
{
    const Flattened f = flattenWith(fixture,
                                    BlurAnnotation{QUuid::createUuid(), 0, SystemColors::plainGray(), 3,
                                                   QPointF(region.topLeft()), QSizeF(region.size())});
    // The probes sit inside the red half (x 252 to 300) and the blue half (x 340 to 388) of
    // kEditorPatternRect, clear of its centre line at 320 and of its edges.
    const QRectF left(252, 152, 48, 96);
    const QRectF right(340, 152, 48, 96);
    for (const QRectF& probe : {left, right}) {
        const double cIn = lumaContrast(f.before, probe);
        const double cOut = lumaContrast(f.after, probe);
        // In each half the contrast must drop below a quarter of its value before the blur.
        if (cOut >= 0.25 * cIn) {
            throw Failure{QString::asprintf("contrast only fell %.1f -> %.1f in %s — the region did not get blurrier",
                                            cIn, cOut, probe == left ? "left half" : "right half")};
        }
    }
    const MeanColor l = meanColor(f.after, left);
    const MeanColor r = meanColor(f.after, right);
    // Red must beat blue by more than 120 on the left, and blue must beat red by more than 120 on
    // the right. Before the blur the pattern's channels differ by 170.
    if (!(l.r - l.b > 120)) {
        throw Failure{QString::asprintf(
            "left half r=%.0f b=%.0f — the red content did not survive, this is a paint-over, not a blur", l.r, l.b)};
    }
    if (!(r.b - r.r > 120)) {
        throw Failure{QString::asprintf(
            "right half r=%.0f b=%.0f — the blue content did not survive, this is a paint-over, not a blur", r.r, r.b)};
    }
    requireCleanOutside(f, QRectF(region), 8);
    return QString::asprintf("contrast collapsed, hue kept (r-b %.0f left, b-r %.0f right)", l.r - l.b, r.b - r.r);
}

QString checkTextUpright(const QImage& fixture)
{
    const Flattened f = flattenWith(
        fixture,
        TextAnnotation{QUuid::createUuid(), 0, SystemColors::red(), 3, {80, 180}, QStringLiteral("ZANDREL"), 24});
    // The box is the measured line width plus 12 points of slack, and it starts 4 points left of
    // the text at x = 80.
    const double w = TextMetrics::lineWidth(QStringLiteral("ZANDREL"), 24) + 12;
    // The box spans y 150 to 192: 30 points above the position y = 180, which is treated as the
    // baseline, and 12 below it.
    const QRectF box(76, 150, w, 42);
    const int total = changedPixelCount(f.before, f.after, box);
    if (total <= 200)
        throw Failure{QStringLiteral("only %1 px of ink for a 7-character 24pt string").arg(total)};
    const int above = changedPixelCount(f.before, f.after, QRectF(76, 150, w, 28));
    const int below = changedPixelCount(f.before, f.after, QRectF(76, 182, w, 26));
    // Capital letters put almost all their ink above the baseline. Upright text must therefore
    // show more than five times as much ink above as below, while flipped text would reverse the
    // two.
    if (!(above > 5 * below)) {
        throw Failure{QStringLiteral("ink above baseline %1 px vs below %2 px — the text is rendering upside down")
                          .arg(above)
                          .arg(below)};
    }
    requireCleanOutside(f, box, 8);
    return QStringLiteral("%1 px of ink, upright (%2 above / %3 below baseline)").arg(total).arg(above).arg(below);
}

} // namespace zandrel::SelfTest
