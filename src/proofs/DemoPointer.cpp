/*
 * Draws the demo pointers once, in code, at two pixels per point. drawn makes a transparent image
 * of the given point size, sets its pixel ratio to 2 so that the drawing callback works in points,
 * and hands the painter to that callback. arrow() and crosshair() each keep a function-local
 * static pointer, built on the first call and returned by reference after that. rectAt places a
 * pointer's image so that its hot spot lands on a given position.
 */
#include "proofs/DemoPointer.h"

#include "base/Image.h"

#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace zandrel::proofs {

namespace {

constexpr double kScale = 2.0;

// Pixel sides are truncated after doubling: 18 × 24 points become 36 × 48 pixels.
QImage drawn(QSizeF points, const std::function<void(QPainter&)>& draw)
{
    QImage image(QSize(static_cast<int>(points.width() * kScale), static_cast<int>(points.height() * kScale)),
                 QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Because the ratio is set before the painter opens, the callbacks' coordinates are points
    // rather than pixels.
    image.setDevicePixelRatio(kScale);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing);
    draw(painter);
    return image;
}

// The arrow's outline with its tip at (0, 0): a shaft-less classic arrow with a tail.
QPainterPath arrowOutline()
{
    QPainterPath path;
    path.moveTo(0, 0);
    path.lineTo(0, 16.5);
    path.lineTo(3.9, 12.8);
    path.lineTo(6.6, 19.0);
    path.lineTo(9.3, 17.8);
    path.lineTo(6.7, 11.8);
    path.lineTo(11.9, 11.8);
    path.closeSubpath();
    return path;
}

} // namespace

QSizeF DemoPointer::size() const { return pointSize(image); }

// The image's top-left lies at the position minus the hot spot: the arrow with its hot spot at
// (100, 50) starts at (97, 48).
QRectF DemoPointer::rectAt(QPointF hotSpotPosition) const { return {hotSpotPosition - hotSpot, size()}; }

const DemoPointer& DemoPointer::arrow()
{
    // A function-local static is built once, on the first call, and every caller shares the same
    // image.
    static const DemoPointer pointer{drawn(QSizeF(18, 24),
                                           [](QPainter& p) {
                                               // The shift by (3, 2) puts the tip exactly on the
                                               // hot spot and leaves room for the rim and the
                                               // shadow.
                                               const QPainterPath outline = arrowOutline().translated(3, 2);
                                               // A faint shadow lifts the arrow off light content.
                                               p.fillPath(outline.translated(0.6, 1.2), QColor(0, 0, 0, 70));
                                               // The black fill goes under a white stroke 2 points
                                               // wide, half of which lies inside the outline.
                                               p.setPen(
                                                   QPen(Qt::white, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                                               p.setBrush(Qt::black);
                                               p.drawPath(outline);
                                               p.setPen(Qt::NoPen);
                                               // Filling again without a pen covers the inner half
                                               // of the stroke, so only a 1-point white rim shows
                                               // outside the black.
                                               p.drawPath(outline);
                                           }),
                                     QPointF(3, 2)};
    return pointer;
}

const DemoPointer& DemoPointer::crosshair()
{
    static const DemoPointer pointer{
        drawn(QSizeF(24, 24),
              [](QPainter& p) {
                  QPainterPath lines;
                  // The four arms leave a gap from 9.5 to 14.5 around the centre, so the hot spot
                  // itself stays visible.
                  for (const auto& [a, b] :
                       {std::pair{QPointF(12, 1), QPointF(12, 9.5)}, std::pair{QPointF(12, 14.5), QPointF(12, 23)},
                        std::pair{QPointF(1, 12), QPointF(9.5, 12)}, std::pair{QPointF(14.5, 12), QPointF(23, 12)}}) {
                      lines.moveTo(a);
                      lines.lineTo(b);
                  }
                  p.setBrush(Qt::NoBrush);
                  // The wide white stroke goes first so that the thin black one sits centred on it
                  // as a rim.
                  p.setPen(QPen(Qt::white, 3.0, Qt::SolidLine, Qt::FlatCap));
                  p.drawPath(lines);
                  p.setPen(QPen(Qt::black, 1.2, Qt::SolidLine, Qt::FlatCap));
                  p.drawPath(lines);
                  // A 1.2-point dot marks the centre at (12, 12).
                  p.fillRect(QRectF(11.4, 11.4, 1.2, 1.2), Qt::black);
              }),
        QPointF(12, 12)};
    return pointer;
}

} // namespace zandrel::proofs
