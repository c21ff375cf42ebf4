/*
 * Turns a path into points and measures them, so the pen checks can test a drawn shape by numbers.
 * samplePath flattens a path into points. totalTurning sums how sharply the points change
 * direction, and maxDeviation measures how far the points lie from a reference polyline.
 */
#include "selftest/PathProbes.h"

#include "model/AnnotationGeometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zandrel::SelfTest {

QList<QPointF> samplePath(const QPainterPath& path, int steps)
{
    steps = std::max(steps, 1);
    QList<QPointF> points;
    QPointF current(0, 0);
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement:
        case QPainterPath::LineToElement:
            current = QPointF(e.x, e.y);
            points.append(current);
            break;
        case QPainterPath::CurveToElement: {
            // A cubic is stored as its first control point followed by two data elements.
            if (i + 2 >= path.elementCount())
                return points;
            const QPointF c1(e.x, e.y);
            const QPointF c2(path.elementAt(i + 1).x, path.elementAt(i + 1).y);
            const QPointF end(path.elementAt(i + 2).x, path.elementAt(i + 2).y);
            for (int s = 1; s <= steps; ++s) {
                // With steps = 4, the samples are at t = 0.25, 0.5, 0.75 and 1, so the curve's end
                // point is always the last one added, and its start (the current point) is not
                // added again.
                const double t = static_cast<double>(s) / steps;
                const double u = 1 - t;
                // This is the cubic Bézier in Bernstein form, from the current point through c1
                // and c2 to end.
                points.append(u * u * u * current + 3 * t * u * u * c1 + 3 * t * t * u * c2 + t * t * t * end);
            }
            current = end;
            // The curve's two data elements are skipped here, so the CurveToDataElement case below
            // is only reached by data elements that come without a curve before them.
            i += 2;
            break;
        }
        case QPainterPath::CurveToDataElement:
            break;
        }
    }
    return points;
}

double totalTurning(const QList<QPointF>& points)
{
    double total = 0;
    bool havePrevious = false;
    QPointF previous;
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        const QPointF d = points[i + 1] - points[i];
        const double length = std::hypot(d.x(), d.y());
        // A short segment is skipped without resetting previous, so the angle is measured across
        // it, between the segments on either side.
        if (length <= 0.1)
            continue;
        const QPointF u = d / length;
        if (havePrevious)
            total += std::abs(
                std::atan2(previous.x() * u.y() - previous.y() * u.x(), previous.x() * u.x() + previous.y() * u.y()));
        previous = u;
        havePrevious = true;
    }
    return total;
}

double maxDeviation(const QList<QPointF>& points, const QList<QPointF>& polyline)
{
    if (points.isEmpty() || polyline.size() < 2)
        return 0;
    double worst = 0;
    for (const QPointF& p : points) {
        double nearest = std::numeric_limits<double>::infinity();
        // This is a brute-force search that checks every point against every segment.
        for (qsizetype i = 0; i + 1 < polyline.size(); ++i)
            nearest = std::min(nearest, distanceToSegment(p, polyline[i], polyline[i + 1]));
        worst = std::max(worst, nearest);
    }
    return worst;
}

} // namespace zandrel::SelfTest
