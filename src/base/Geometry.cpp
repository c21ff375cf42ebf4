/*
 * Applies the drawing model's rectangle rules with plain arithmetic on standardised rectangles, so
 * every test sees a non-negative width and height whatever signs the input had.
 */
#include "base/Geometry.h"

#include <algorithm>

namespace zandrel::Geometry {

QRectF standardized(const QRectF& r)
{
    double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    // Example: x 10 with width -4 becomes x 6 with width 4, the same span from 6 to 10.
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    return {x, y, w, h};
}

bool containsPoint(const QRectF& r, const QPointF& p)
{
    const QRectF s = standardized(r);
    // Strict less-than against x + width gives the half-open test: a point exactly on the far edge
    // is outside.
    return p.x() >= s.left() && p.x() < s.x() + s.width() && p.y() >= s.top() && p.y() < s.y() + s.height();
}

bool containsRect(const QRectF& outer, const QRectF& inner)
{
    const QRectF o = standardized(outer);
    const QRectF i = standardized(inner);
    return i.x() >= o.x() && i.y() >= o.y() && i.x() + i.width() <= o.x() + o.width() &&
        i.y() + i.height() <= o.y() + o.height();
}

std::optional<QRectF> insetBy(const QRectF& r, double dx, double dy)
{
    const QRectF s = standardized(r);
    const double w = s.width() - 2 * dx;
    const double h = s.height() - 2 * dy;
    // Insetting a 10 wide rectangle by 6 gives width -2, so nothing; by 5 gives width 0, which is
    // still returned.
    if (w < 0 || h < 0)
        return std::nullopt;
    return QRectF(s.x() + dx, s.y() + dy, w, h);
}

std::optional<QRectF> intersection(const QRectF& a, const QRectF& b)
{
    const QRectF p = standardized(a);
    const QRectF q = standardized(b);
    const double x0 = std::max(p.x(), q.x());
    const double y0 = std::max(p.y(), q.y());
    const double x1 = std::min(p.x() + p.width(), q.x() + q.width());
    const double y1 = std::min(p.y() + p.height(), q.y() + q.height());
    // Strict comparison keeps touching rectangles: spans 0 to 5 and 5 to 9 give x0 = x1 = 5, a
    // zero-width result.
    if (x1 < x0 || y1 < y0)
        return std::nullopt;
    return QRectF(x0, y0, x1 - x0, y1 - y0);
}

QRectF integral(const QRectF& r)
{
    const QRectF s = standardized(r);
    // Example: x 1.2 with width 3.5 covers 1.2 to 4.7 and becomes 1 to 5, width 4.
    const double x0 = std::floor(s.x());
    const double y0 = std::floor(s.y());
    const double x1 = std::ceil(s.x() + s.width());
    const double y1 = std::ceil(s.y() + s.height());
    return {x0, y0, x1 - x0, y1 - y0};
}

QRectF unionOf(const QRectF& a, const QRectF& b)
{
    const QRectF p = standardized(a);
    const QRectF q = standardized(b);
    const double x0 = std::min(p.x(), q.x());
    const double y0 = std::min(p.y(), q.y());
    const double x1 = std::max(p.x() + p.width(), q.x() + q.width());
    const double y1 = std::max(p.y() + p.height(), q.y() + q.height());
    return {x0, y0, x1 - x0, y1 - y0};
}

} // namespace zandrel::Geometry
