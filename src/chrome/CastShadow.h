// The soft shadow a floating shape casts on what lies beneath it: the shape's coverage blurred,
// moved down, and cut away inside the shape itself, so that the shadow never shows through a
// translucent slab or card. Black with the blurred alpha, rendered once and drawn as an image.
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QSize>

namespace zandrel {

// An image of `imagePx` pixels at the given device pixel ratio, with the shape placed at `origin`
// (logical pixels). `radius` is the shadow's blur extent in logical pixels: the gaussian's sigma
// is half of it. `offset` moves the shadow down.
QImage castShadow(const QSize& imagePx, double ratio, const QPainterPath& shape, QPointF origin, double radius,
                  double offset);

} // namespace zandrel
