// Rectangle geometry shared by annotation editing and the crop rectangle: the eight handle
// squares of a rectangle, resizing a rectangle by one handle, and the distance from a point to a
// segment that the stroked kinds hit-test with. Image space throughout (y down, so "top" is the
// edge with the smaller y).
#pragma once

#include "model/Annotation.h"

#include <QPointF>
#include <QRectF>

namespace zandrel {

// Eight squares of the given side, centred on the corners and edge middles of the standardised
// rectangle.
HandleMap handleRects(const QRectF& rect, double side);

// The rectangle with the edges named by the handle moved to the point (an edge handle ignores the
// point's other coordinate), then standardised: dragging past the opposite edge flips it. The
// handle is not remembered; after a flip the same handle names the edge on the other side.
QRectF resizedRect(const QRectF& rect, ResizeHandle handle, const QPointF& point);

// Euclidean distance from p to the closest point of the segment a-b (to a itself when a == b).
double distanceToSegment(const QPointF& p, const QPointF& a, const QPointF& b);

} // namespace zandrel
