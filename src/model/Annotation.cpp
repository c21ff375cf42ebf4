/*
 * Computes each annotation kind's bounds in image points and forwards AnyAnnotation's shared
 * fields (id, zIndex, stroke colour and width) through std::visit over the payload. The
 * anonymous-namespace boundsOf overloads are picked per alternative by overload resolution.
 * Stored-rectangle kinds return their origin and size as they are, and the others derive a box
 * from their points.
 */
#include "model/Annotation.h"

#include "base/Geometry.h"
#include "model/TextMetrics.h"

#include <algorithm>
#include <cmath>

namespace zandrel {

// The head is 4.5 stroke widths long but never under 10 points, and is capped at 60% of the shaft.
// For a stroke width of 4 and a 100-point arrow this gives min(60, max(18, 10)) = 18; a 20-point
// arrow gets min(12, 18) = 12.
double ArrowAnnotation::headLength() const
{
    const double length = Geometry::distance(startPoint, endPoint);
    return std::min(0.6 * length, std::max(4.5 * strokeWidth, 10.0));
}

QRectF ArrowAnnotation::bounds() const
{
    // The padding is at least 10 points and grows with the stroke plus half the head, so the
    // head's wings stay inside. With a width of 4 and an 18-point head it is max(10, 4 + 9) = 13.
    const double pad = std::max(10.0, strokeWidth + headLength() / 2.0);
    const double x = std::min(startPoint.x(), endPoint.x());
    const double y = std::min(startPoint.y(), endPoint.y());
    const double dx = std::abs(endPoint.x() - startPoint.x());
    const double dy = std::abs(endPoint.y() - startPoint.y());
    return {x - pad, y - pad, dx + 2 * pad, dy + 2 * pad};
}

QRectF FreehandAnnotation::bounds() const
{
    // An empty stroke yields a zero rectangle at the origin; a single point yields a zero-sized
    // one at that point.
    if (points.isEmpty())
        return {0, 0, 0, 0};
    double x0 = points.front().x(), y0 = points.front().y(), x1 = x0, y1 = y0;
    for (const QPointF& p : points) {
        x0 = std::min(x0, p.x());
        y0 = std::min(y0, p.y());
        x1 = std::max(x1, p.x());
        y1 = std::max(y1, p.y());
    }
    return {x0, y0, x1 - x0, y1 - y0};
}

QRectF TextAnnotation::bounds() const
{
    const QStringList lines = TextMetrics::lines(text);
    double width = 0;
    for (const QString& line : lines)
        width = std::max(width, TextMetrics::lineWidth(line, fontSize));
    const double lineHeight = TextMetrics::lineHeight(fontSize);
    // The box's top is the baseline raised by the font's baseline offset, its width is that of the
    // widest line, and its height is one line height per line.
    return {position.x(), position.y() - TextMetrics::baselineOffset(fontSize), width,
            lineHeight * static_cast<double>(lines.size())};
}

QUuid AnyAnnotation::id() const
{
    return std::visit([](const auto& r) { return r.id; }, m_payload);
}

std::int64_t AnyAnnotation::zIndex() const
{
    return std::visit([](const auto& r) { return r.zIndex; }, m_payload);
}

void AnyAnnotation::setZIndex(std::int64_t z)
{
    std::visit([z](auto& r) { r.zIndex = z; }, m_payload);
}

QColor AnyAnnotation::strokeColor() const
{
    return std::visit([](const auto& r) { return r.strokeColor; }, m_payload);
}

double AnyAnnotation::strokeWidth() const
{
    return std::visit([](const auto& r) { return r.strokeWidth; }, m_payload);
}

namespace {

QRectF boundsOf(const RectangleAnnotation& r) { return {r.origin, r.size}; }
QRectF boundsOf(const EllipseAnnotation& r) { return {r.origin, r.size}; }
QRectF boundsOf(const BlurAnnotation& r) { return {r.origin, r.size}; }
QRectF boundsOf(const HighlightAnnotation& r) { return {r.origin, r.size}; }
QRectF boundsOf(const ArrowAnnotation& r) { return r.bounds(); }
QRectF boundsOf(const FreehandAnnotation& r) { return r.bounds(); }
QRectF boundsOf(const TextAnnotation& r) { return r.bounds(); }
// No stroke padding here, unlike the arrow, so a horizontal or vertical line has a zero height or
// width.
QRectF boundsOf(const LineAnnotation& r)
{
    return {std::min(r.startPoint.x(), r.endPoint.x()), std::min(r.startPoint.y(), r.endPoint.y()),
            std::abs(r.endPoint.x() - r.startPoint.x()), std::abs(r.endPoint.y() - r.startPoint.y())};
}
// The square that circumscribes the badge's disc.
QRectF boundsOf(const NumberAnnotation& r)
{
    return {r.center.x() - r.radius, r.center.y() - r.radius, 2 * r.radius, 2 * r.radius};
}

} // namespace

QRectF AnyAnnotation::bounds() const
{
    return std::visit([](const auto& r) { return boundsOf(r); }, m_payload);
}

} // namespace zandrel
