// The pointer images the demo movies draw: the arrow and the crosshair, each an image with its
// size in points and its hot spot. They are drawn here in code, the same on every machine,
// rather than read from the desktop's cursor theme, which a CI machine may lack and whose look
// changes a movie from one machine to the next.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace zandrel::proofs {

struct DemoPointer {
    QImage image; // at two pixels per point
    QPointF hotSpot; // points from the image's top-left corner

    QSizeF size() const;

    // The rectangle the pointer covers when its hot spot lies at a point.
    QRectF rectAt(QPointF hotSpotPosition) const;

    // The black arrow with a white rim, its tip the hot spot.
    static const DemoPointer& arrow();
    // The thin crosshair with a white rim, its centre the hot spot.
    static const DemoPointer& crosshair();
};

} // namespace zandrel::proofs
