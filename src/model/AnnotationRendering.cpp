#include "model/AnnotationRendering.h"

#include "base/Geometry.h"
#include "model/Colors.h"
#include "model/Fonts.h"
#include "model/FreehandSmoothing.h"
#include "model/SoftShadow.h"
#include "model/TextMetrics.h"

#include <QPainter>
#include <QPen>
#include <QPolygonF>

#include <cmath>
#include <numbers>

namespace zandrel {

namespace {

bool finitePoint(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// Core Graphics' pen defaults where a kind names none: butt caps, mitred joins with a miter limit
// of 10 line widths (Qt counts the limit in half widths).
QPen inkPen(const QColor& color, double width, Qt::PenCapStyle cap = Qt::FlatCap, Qt::PenJoinStyle join = Qt::MiterJoin)
{
    QPen pen(color, std::isfinite(width) ? std::max(width, 0.0) : 0.0, Qt::SolidLine, cap, join);
    pen.setMiterLimit(5.0);
    return pen;
}

// Half the line width on every side: the stroke straddles the outline; mitred right angles
// reach no further than that.
QRectF strokeBounds(const QRectF& outline, double width)
{
    const double half = std::isfinite(width) ? std::max(width, 0.0) / 2.0 : 0.0;
    return Geometry::standardized(outline).adjusted(-half, -half, half, half);
}

QRectF spanned(const QPointF& a, const QPointF& b) { return Geometry::standardized(QRectF(a, b)); }

template <typename Shape>
void strokeWithSoftShadow(QPainter& painter, const Shape& record, bool ellipse)
{
    const QRectF outline = Geometry::standardized(QRectF(record.origin, record.size));
    drawWithSoftShadow(painter, strokeBounds(outline, record.strokeWidth), [&](QPainter& p) {
        p.setPen(inkPen(record.strokeColor, record.strokeWidth));
        p.setBrush(Qt::NoBrush);
        if (ellipse)
            p.drawEllipse(outline);
        else
            p.drawRect(outline);
    });
}

void drawKind(const RectangleAnnotation& r, QPainter& painter) { strokeWithSoftShadow(painter, r, false); }

void drawKind(const EllipseAnnotation& e, QPainter& painter) { strokeWithSoftShadow(painter, e, true); }

void drawKind(const LineAnnotation& l, QPainter& painter)
{
    drawWithSoftShadow(painter, strokeBounds(spanned(l.startPoint, l.endPoint), l.strokeWidth), [&](QPainter& p) {
        p.setPen(inkPen(l.strokeColor, l.strokeWidth, Qt::RoundCap));
        p.drawLine(l.startPoint, l.endPoint);
    });
}

void drawKind(const ArrowAnnotation& a, QPainter& painter)
{
    const QPointF start = a.startPoint;
    const QPointF end = a.endPoint;
    const double length = Geometry::distance(start, end);
    if (!(length > 0.5) || !std::isfinite(length))
        return;
    const double angle = std::atan2(end.y() - start.y(), end.x() - start.x());
    const double head = a.headLength();
    const double wing = std::numbers::pi / 6.0;
    const QPointF left = end - head * QPointF(std::cos(angle - wing), std::sin(angle - wing));
    const QPointF right = end - head * QPointF(std::cos(angle + wing), std::sin(angle + wing));
    // The shaft stops inside the head so its round cap never pokes through the tip.
    const QPointF shaftEnd = end - 0.6 * head * QPointF(std::cos(angle), std::sin(angle));
    const QPolygonF triangle{end, left, right};

    const QRectF bounds =
        Geometry::unionOf(strokeBounds(spanned(start, shaftEnd), a.strokeWidth), triangle.boundingRect());
    drawWithSoftShadow(painter, bounds, [&](QPainter& p) {
        p.setPen(inkPen(a.strokeColor, a.strokeWidth, Qt::RoundCap));
        p.drawLine(start, shaftEnd);
        p.setPen(Qt::NoPen);
        p.setBrush(a.strokeColor);
        p.drawPolygon(triangle, Qt::WindingFill);
    });
}

void drawKind(const FreehandAnnotation& f, QPainter& painter)
{
    if (f.points.size() < 2)
        return;
    const QPainterPath path = smoothPath(f.points);
    drawWithSoftShadow(painter, strokeBounds(path.controlPointRect(), f.strokeWidth), [&](QPainter& p) {
        p.setPen(inkPen(f.strokeColor, f.strokeWidth, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    });
}

void drawKind(const TextAnnotation& t, QPainter& painter)
{
    if (!(t.fontSize > 0) || !std::isfinite(t.fontSize) || !finitePoint(t.position))
        return;
    // Sized for the painter's device, so a glyph is fontSize image points tall on any device.
    painter.setFont(TextMetrics::font(t.fontSize, painter.device()));
    painter.setPen(t.strokeColor);
    const double lineHeight = TextMetrics::lineHeight(t.fontSize);
    const QStringList lines = TextMetrics::lines(t.text);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].isEmpty())
            continue;
        painter.drawText(QPointF(t.position.x(), t.position.y() + static_cast<double>(i) * lineHeight), lines[i]);
    }
}

void drawKind(const BlurAnnotation& b, QPainter& painter)
{
    QColor veil = SystemColors::plainGray();
    veil.setAlphaF(0.6f);
    painter.setPen(Qt::NoPen);
    painter.setBrush(veil);
    painter.drawRect(Geometry::standardized(QRectF(b.origin, b.size)));
}

void drawKind(const HighlightAnnotation& h, QPainter& painter)
{
    // Screen lifts dark content toward the colour and leaves light content light; multiply
    // tints light content and leaves dark content dark.
    painter.setCompositionMode(h.backdropIsDark ? QPainter::CompositionMode_Screen
                                                : QPainter::CompositionMode_Multiply);
    painter.setPen(Qt::NoPen);
    painter.setBrush(h.strokeColor);
    painter.drawRect(Geometry::standardized(QRectF(h.origin, h.size)));
}

QRectF discOf(const NumberAnnotation& n)
{
    return {n.center.x() - n.radius, n.center.y() - n.radius, 2 * n.radius, 2 * n.radius};
}

bool drawable(const NumberAnnotation& n) { return n.radius > 0 && std::isfinite(n.radius) && finitePoint(n.center); }

void paintBadge(const NumberAnnotation& n, const QPainterPath& digits, QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(n.strokeColor);
    p.drawEllipse(discOf(n));
    p.setBrush(SystemColors::white());
    p.drawPath(digits);
}

void drawKind(const NumberAnnotation& n, QPainter& painter)
{
    if (!drawable(n))
        return;
    const QPainterPath digits = badgeDigits(n);
    // Many digits can be wider than the disc.
    const QRectF bounds = Geometry::unionOf(discOf(n), digits.boundingRect());
    drawWithSoftShadow(painter, bounds, [&](QPainter& p) { paintBadge(n, digits, p); });
}

} // namespace

QPainterPath badgeDigits(const NumberAnnotation& badge)
{
    // Laid out on the 96 dpi reference device, where a pixel is an image point; the outline
    // then scales with the painter's transformation like every other ink.
    const QPaintDevice* reference = Fonts::referenceDevice();
    const QFont font(Fonts::monospaced(1.2 * badge.radius, QFont::Bold, reference), reference);
    QPainterPath label;
    label.addText(0, 0, font, QString::number(badge.number));
    const QRectF glyphs = label.boundingRect();
    return label.translated(badge.center.x() - Geometry::midX(glyphs), badge.center.y() - Geometry::midY(glyphs));
}

void drawBadge(const NumberAnnotation& badge, QPainter& painter)
{
    if (!drawable(badge))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintBadge(badge, badgeDigits(badge), painter);
    painter.restore();
}

void AnyAnnotation::draw(QPainter& painter) const
{
    if (!painter.isActive())
        return;
    painter.save();
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    std::visit([&painter](const auto& record) { drawKind(record, painter); }, m_payload);
    painter.restore();
}

} // namespace zandrel
