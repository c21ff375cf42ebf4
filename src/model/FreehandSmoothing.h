// The smoothing pipeline of pen strokes: the recorded points are resampled at equal arc-length
// steps, averaged twice with a small moving window, and joined by a Catmull-Rom spline. The
// first and last recorded points are kept exactly, so a stroke starts and ends where the user
// pressed and released. Nothing is cached: the canvas and the compositor rebuild the path from
// the recorded points on every draw.
#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>

namespace zandrel {

// Points at equal distances (spacing) along the polyline, starting with its first point and
// ending with its last one; a non-positive or non-finite spacing returns the points unchanged.
QList<QPointF> resample(const QList<QPointF>& points, double spacing);

// Resampled at 2 image points and averaged twice over a window of up to 7 points; fewer than
// three points come back unchanged, fewer than five resampled points are not averaged.
QList<QPointF> smoothedPoints(const QList<QPointF>& points);

// A uniform Catmull-Rom spline through smoothedPoints(points): one cubic per pair of neighbours.
QPainterPath smoothPath(const QList<QPointF>& points);

} // namespace zandrel
