/*
 * Turns recorded pen points into a smooth path. resample spaces points evenly along the polyline.
 * smoothedPoints resamples at 2 and runs two moving-average passes. smoothPath joins the result
 * with cubics whose control points come from neighbouring points. Every call recomputes from its
 * input, and no state is kept between calls.
 */
#include "model/FreehandSmoothing.h"

#include <algorithm>
#include <cmath>

namespace zandrel {

QList<QPointF> resample(const QList<QPointF>& points, double spacing)
{
    if (points.isEmpty())
        return {};
    // A zero spacing would never advance along a segment.
    if (!(spacing > 0) || !std::isfinite(spacing))
        return points;

    QList<QPointF> out;
    out.reserve(points.size());
    out.append(points.front());
    // The distance walked since the last emitted point, carried across segment boundaries.
    double carried = 0;
    for (qsizetype i = 1; i < points.size(); ++i) {
        const QPointF a = points[i - 1];
        const QPointF b = points[i];
        const double d = std::hypot(b.x() - a.x(), b.y() - a.y());
        // For example, with spacing 2, carried 1.5 and a segment of length 3, the first new point
        // lies 0.5 along it. That leaves 2.5, which emits one more point and carries 0.5 into the
        // next segment.
        if (d > 0 && carried + d >= spacing) {
            QPointF q = a + (b - a) * ((spacing - carried) / d);
            out.append(q);
            double rest = d - (spacing - carried);
            while (rest > 0 && rest >= spacing) {
                // rest is the distance from q to b, so this steps exactly one spacing toward b.
                q = q + (b - q) * (spacing / rest);
                out.append(q);
                rest -= spacing;
            }
            carried = rest;
        } else {
            carried += d;
        }
    }
    const QPointF last = points.back();
    // Keeps the stroke's end exact; it is skipped when the last step already landed on it.
    if (out.back().x() != last.x() || out.back().y() != last.y())
        out.append(last);
    return out;
}

namespace {

// One moving-average pass: ends copied, every other point the mean of up to 7 neighbours.
QList<QPointF> averaged(const QList<QPointF>& in)
{
    const qsizetype n = in.size();
    QList<QPointF> out(in);
    for (qsizetype i = 1; i + 1 < n; ++i) {
        // Near the ends the window shrinks; for example, i = 1 averages indices 0 to 4.
        const qsizetype lo = std::max<qsizetype>(0, i - 3);
        const qsizetype hi = std::min<qsizetype>(n - 1, i + 3);
        double sx = 0, sy = 0;
        for (qsizetype j = lo; j <= hi; ++j) {
            sx += in[j].x();
            sy += in[j].y();
        }
        const double count = static_cast<double>(hi - lo + 1);
        out[i] = QPointF(sx / count, sy / count);
    }
    return out;
}

} // namespace

QList<QPointF> smoothedPoints(const QList<QPointF>& points)
{
    if (points.size() < 3)
        return points;
    QList<QPointF> r = resample(points, 2.0);
    if (r.size() < 5)
        return r;
    return averaged(averaged(r));
}

QPainterPath smoothPath(const QList<QPointF>& points)
{
    const QList<QPointF> p = smoothedPoints(points);
    const qsizetype n = p.size();
    QPainterPath path;
    if (n == 0)
        return path;
    // Clamped indices make the end points stand in for the missing neighbours of the first and
    // last segments.
    const auto at = [&](qsizetype i) { return p[std::clamp<qsizetype>(i, 0, n - 1)]; };
    if (n < (1 << 28))
        path.reserve(static_cast<int>(3 * n + 1));
    path.moveTo(p[0]);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        // One sixth of the chord between the neighbours turns a uniform Catmull-Rom segment into a
        // Bézier.
        const QPointF c1 = at(i) + (at(i + 1) - at(i - 1)) / 6.0;
        const QPointF c2 = at(i + 1) - (at(i + 2) - at(i)) / 6.0;
        path.cubicTo(c1, c2, at(i + 1));
    }
    return path;
}

} // namespace zandrel
