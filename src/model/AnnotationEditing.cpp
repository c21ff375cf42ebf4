/*
 * Implements hit testing, moving, handle layout and resizing of annotations. Each operation
 * dispatches over the payload to a per-kind rule. Only the four kinds stored as origin and size
 * get handles and resize; resizing any other kind leaves it as it is. handleRects, resizedRect and
 * distanceToSegment are free functions that work on plain rectangles and segments.
 */
#include "base/Geometry.h"
#include "model/Annotation.h"
#include "model/AnnotationGeometry.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace zandrel {

// The eight squares of the given side are centred on the corners and edge midpoints of the
// rectangle, after it has been standardized.
HandleMap handleRects(const QRectF& rect, double side)
{
    const QRectF r = Geometry::standardized(rect);
    const double minX = r.x(), minY = r.y(), maxX = r.x() + r.width(), maxY = r.y() + r.height();
    const double midX = Geometry::midX(r), midY = Geometry::midY(r);
    const auto square = [side](double cx, double cy) { return QRectF(cx - side / 2, cy - side / 2, side, side); };
    return {
        {ResizeHandle::topLeft, square(minX, minY)},    {ResizeHandle::topRight, square(maxX, minY)},
        {ResizeHandle::bottomLeft, square(minX, maxY)}, {ResizeHandle::bottomRight, square(maxX, maxY)},
        {ResizeHandle::topCenter, square(midX, minY)},  {ResizeHandle::bottomCenter, square(midX, maxY)},
        {ResizeHandle::leftCenter, square(minX, midY)}, {ResizeHandle::rightCenter, square(maxX, midY)},
    };
}

// The dragged corner or edge moves to the point while the opposite one stays fixed, and an
// edge-centre handle keeps the other axis. For example, with (0,0,10,10) and bottomRight dragged
// to (-5,3), the raw result is (0,0,-5,3), which is then passed through Geometry::standardized.
QRectF resizedRect(const QRectF& rect, ResizeHandle handle, const QPointF& p)
{
    const QRectF r = Geometry::standardized(rect);
    const double minX = r.x(), minY = r.y(), maxX = r.x() + r.width(), maxY = r.y() + r.height();
    QRectF out;
    switch (handle) {
    case ResizeHandle::topLeft:
        out = QRectF(p.x(), p.y(), maxX - p.x(), maxY - p.y());
        break;
    case ResizeHandle::topRight:
        out = QRectF(minX, p.y(), p.x() - minX, maxY - p.y());
        break;
    case ResizeHandle::bottomLeft:
        out = QRectF(p.x(), minY, maxX - p.x(), p.y() - minY);
        break;
    case ResizeHandle::bottomRight:
        out = QRectF(minX, minY, p.x() - minX, p.y() - minY);
        break;
    case ResizeHandle::topCenter:
        out = QRectF(minX, p.y(), r.width(), maxY - p.y());
        break;
    case ResizeHandle::bottomCenter:
        out = QRectF(minX, minY, r.width(), p.y() - minY);
        break;
    case ResizeHandle::leftCenter:
        out = QRectF(p.x(), minY, maxX - p.x(), r.height());
        break;
    case ResizeHandle::rightCenter:
        out = QRectF(minX, minY, p.x() - minX, r.height());
        break;
    }
    return Geometry::standardized(out);
}

// The point is projected onto the line through a and b, and t is clamped to [0,1] so the foot
// stays on the segment. For a=(0,0), b=(10,0) and p=(15,3), t=1.5 clamps to 1, giving foot (10,0)
// and a distance of about 5.83. A zero-length segment keeps the foot at a.
double distanceToSegment(const QPointF& p, const QPointF& a, const QPointF& b)
{
    const double dx = b.x() - a.x(), dy = b.y() - a.y();
    const double lengthSquared = dx * dx + dy * dy;
    QPointF foot = a;
    if (lengthSquared > 0) {
        const double t = std::clamp(((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / lengthSquared, 0.0, 1.0);
        foot = QPointF(a.x() + t * dx, a.y() + t * dy);
    }
    return Geometry::distance(p, foot);
}

// Only segments between consecutive points are tested, so a stroke of one point is never hit; the
// comparison is strict.
bool FreehandAnnotation::hitTest(const QPointF& p, double tolerance) const
{
    for (qsizetype i = 0; i + 1 < points.size(); ++i) {
        if (distanceToSegment(p, points[i], points[i + 1]) < tolerance)
            return true;
    }
    return false;
}

void FreehandAnnotation::move(const QPointF& delta)
{
    for (QPointF& p : points)
        p += delta;
}

namespace {

// The kinds stored as (origin, size): they move by their origin and are the only ones with handles.
template <typename R>
constexpr bool isRectKind = std::is_same_v<R, RectangleAnnotation> || std::is_same_v<R, EllipseAnnotation> ||
    std::is_same_v<R, BlurAnnotation> || std::is_same_v<R, HighlightAnnotation>;

// Outset rectangle containing the point, with the half-open edge rule.
bool outsetContains(const QRectF& rect, double tolerance, const QPointF& p)
{
    // Insetting by a negative tolerance grows the rectangle on every side. If insetBy yields
    // nothing, the test fails.
    const auto outset = Geometry::insetBy(rect, -tolerance, -tolerance);
    return outset && Geometry::containsPoint(*outset, p);
}

bool hits(const RectangleAnnotation& r, const QPointF& p, double t)
{
    // Only a band around the outline: a rectangle too small to inset has no hole at all.
    const QRectF rect(r.origin, r.size);
    // The hit area is the outline grown by t outwards less the rectangle shrunk by t inwards: a
    // band 2t wide centred on the outline.
    const auto inner = Geometry::insetBy(rect, t, t);
    return outsetContains(rect, t, p) && !(inner && Geometry::containsPoint(*inner, p));
}

bool hits(const EllipseAnnotation& e, const QPointF& p, double)
{
    // A flat ellipse divides by zero: the distance is infinite or NaN and fails both bounds.
    const double rx = e.size.width() / 2, ry = e.size.height() / 2;
    // The point is normalised by the radii, so the hit band runs from 0.8 to 1.2 of the ellipse
    // and scales with its size; the tolerance is ignored. With rx=50, a point 45 along the axis
    // from the centre gives d=0.81, a hit, while one at 40 gives 0.64, a miss.
    const double nx = (p.x() - (e.origin.x() + rx)) / rx;
    const double ny = (p.y() - (e.origin.y() + ry)) / ry;
    const double d = nx * nx + ny * ny;
    return d >= 0.8 && d <= 1.2;
}

bool hits(const ArrowAnnotation& a, const QPointF& p, double t)
{
    return distanceToSegment(p, a.startPoint, a.endPoint) < t;
}
bool hits(const LineAnnotation& l, const QPointF& p, double t)
{
    return distanceToSegment(p, l.startPoint, l.endPoint) < t;
}
bool hits(const FreehandAnnotation& f, const QPointF& p, double t) { return f.hitTest(p, t); }
bool hits(const TextAnnotation& x, const QPointF& p, double t) { return outsetContains(x.bounds(), t, p); }
bool hits(const BlurAnnotation& b, const QPointF& p, double t) { return outsetContains({b.origin, b.size}, t, p); }
bool hits(const HighlightAnnotation& h, const QPointF& p, double t) { return outsetContains({h.origin, h.size}, t, p); }
// The badge's disc, grown by the tolerance, strict at the edge.
bool hits(const NumberAnnotation& n, const QPointF& p, double t)
{
    return Geometry::distance(p, n.center) < n.radius + t;
}

} // namespace

bool AnyAnnotation::hitTest(const QPointF& point, double tolerance) const
{
    return std::visit([&](const auto& r) { return hits(r, point, tolerance); }, m_payload);
}

void AnyAnnotation::move(const QPointF& delta)
{
    std::visit(
        [&delta](auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (isRectKind<R>) {
                r.origin += delta;
            } else if constexpr (std::is_same_v<R, ArrowAnnotation> || std::is_same_v<R, LineAnnotation>) {
                r.startPoint += delta;
                r.endPoint += delta;
            } else if constexpr (std::is_same_v<R, FreehandAnnotation>) {
                r.move(delta);
            } else if constexpr (std::is_same_v<R, TextAnnotation>) {
                r.position += delta;
            } else {
                // After the other branches, this one may only see NumberAnnotation; any other
                // remaining type stops the build.
                static_assert(std::is_same_v<R, NumberAnnotation>, "every kind moves");
                r.center += delta;
            }
        },
        m_payload);
}

HandleMap AnyAnnotation::handles(double scale) const
{
    return std::visit(
        [scale](const auto& r) -> HandleMap {
            using R = std::decay_t<decltype(r)>;
            // The side is 8/scale, so the handles shrink in image points as the scale grows: at
            // scale 2 each is 4 points wide.
            if constexpr (isRectKind<R>)
                return handleRects(QRectF(r.origin, r.size), 8.0 / scale);
            else
                return {};
        },
        m_payload);
}

void AnyAnnotation::resize(ResizeHandle handle, const QPointF& point)
{
    std::visit(
        [&](auto& r) {
            using R = std::decay_t<decltype(r)>;
            // Both origin and size are taken from the resized rectangle, so a drag past the
            // opposite edge moves the origin rather than storing a negative size.
            if constexpr (isRectKind<R>) {
                const QRectF next = resizedRect(QRectF(r.origin, r.size), handle, point);
                r.origin = next.topLeft();
                r.size = next.size();
            }
        },
        m_payload);
}

} // namespace zandrel
