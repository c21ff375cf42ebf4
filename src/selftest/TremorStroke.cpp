/*
 * Builds the zigzag stroke for the pen check and measures how far the red ink it left lies from
 * the straight course.
 */
#include "selftest/TremorStroke.h"

#include "base/Geometry.h"
#include "model/AnnotationGeometry.h"

#include "selftest/EditorCheckTools.h"
#include "selftest/PixelProbes.h"

#include <algorithm>
#include <cmath>

namespace zandrel::SelfTest {

QList<QPointF> tremorPolyline()
{
    // The length of the course (240, 80), used to scale the unit normal (-80, 240)/length.
    const double length = std::hypot(240.0, 80.0);
    QList<QPointF> points;
    for (int i = 0; i <= 60; ++i) {
        // Alternates +3 and -3 along the normal, with 0 at both ends; each i steps (4, 4/3), so i
        // = 60 lands on (320, 200).
        const double j = (i == 0 || i == 60) ? 0.0 : (i % 2 == 0 ? 3.0 : -3.0);
        points.append(QPointF(80 + 4.0 * i - 80 * j / length, 120 + (4.0 / 3.0) * i + 240 * j / length));
    }
    return points;
}

double redInkWander(const Flattened& f, const QPointF& start, const QPointF& end)
{
    // The course's bounding box, padded by 12 points on each side.
    const QRectF search = Geometry::standardized(QRectF(start, end)).adjusted(-12, -12, 12, 12);
    const PixelBox box = pixelBox(f.after.width, f.after.height, search);
    double worst = 0;
    for (int y = box.y0; y < box.y1; ++y) {
        for (int x = box.x0; x < box.x1; ++x) {
            // Red content under the stroke, darkened by its shadow, is not its ink.
            if (!isRedInk(f.after.at(x, y)) || isRedInk(f.before.at(x, y)))
                continue;
            // Measured from the centre of the pixel.
            worst = std::max(worst, distanceToSegment(QPointF(x + 0.5, y + 0.5), start, end));
        }
    }
    return worst;
}

} // namespace zandrel::SelfTest
