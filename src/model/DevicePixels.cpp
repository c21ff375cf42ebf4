/*
 * Lets a painter work in raw device pixels. reachable maps the painter's window back through its
 * transformations to find the device pixels it can touch. drawImage temporarily cancels the whole
 * device transformation so that an image lands pixel for pixel. Both read the painter's current
 * transformations, so their results follow whatever transformation is set when they are called.
 */
#include "model/DevicePixels.h"

#include "base/Geometry.h"

#include <QPaintDevice>
#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace zandrel::DevicePixels {

QRect reachable(const QPainter& painter)
{
    if (!painter.isActive())
        return {};
    const QTransform device = painter.deviceTransform();
    bool invertible = false;
    const QTransform worldInverse = painter.worldTransform().inverted(&invertible);
    // A singular world transformation, e.g. one scaled by 0, cannot map the window back, so
    // nothing is reachable.
    if (!invertible)
        return {};
    // The device transformation is world x (window/viewport, redirection, pixel ratio); what
    // follows the world transformation maps the painter's window onto the device.
    QRectF area = (worldInverse * device).mapRect(QRectF(painter.window()));

    const QPaintDevice* d = painter.device();
    std::optional<QRectF> cut = area;
    // Only images and pixmaps bound the area by their pixel size; other devices keep the whole
    // mapped window.
    if (d->devType() == QInternal::Image) {
        const auto* image = static_cast<const QImage*>(d);
        cut = Geometry::intersection(area, QRectF(0, 0, image->width(), image->height()));
    } else if (d->devType() == QInternal::Pixmap) {
        const auto* pixmap = static_cast<const QPixmap*>(d);
        cut = Geometry::intersection(area, QRectF(0, 0, pixmap->width(), pixmap->height()));
    }
    if (cut && painter.hasClipping())
        cut = Geometry::intersection(*cut, device.mapRect(painter.clipBoundingRect()));
    if (!cut || !std::isfinite(cut->width()) || !std::isfinite(cut->height()))
        return {};
    const QRectF px = Geometry::integral(*cut);
    return QRect(static_cast<int>(px.x()), static_cast<int>(px.y()), static_cast<int>(px.width()),
                 static_cast<int>(px.height()));
}

void drawImage(QPainter& painter, const QImage& image, const QPoint& topLeft)
{
    bool invertible = false;
    const QTransform deviceInverse = painter.deviceTransform().inverted(&invertible);
    if (!invertible || image.isNull())
        return;
    painter.save();
    // World' = device^-1 x world makes the whole device transformation the identity.
    painter.setWorldTransform(deviceInverse * painter.worldTransform());
    // Forced to source-over so that a composition mode left on the painter by earlier drawing does
    // not change how the pasted pixels blend.
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.drawImage(QPointF(topLeft), image);
    // Restoring brings back the caller's world transformation and composition mode.
    painter.restore();
}

} // namespace zandrel::DevicePixels
