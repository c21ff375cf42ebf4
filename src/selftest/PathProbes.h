// Probes of a drawn path's shape, for the pen checks: the path sampled into points, how much a
// polyline turns in all, and how far a set of points strays from a polyline. All in image points.
#pragma once

#include <QList>
#include <QPainterPath>
#include <QPointF>

namespace zandrel::SelfTest {

// The path's elements walked from (0, 0): moves and lines give their end point, each curve
// `steps` points (t = 1/steps ... 1) on itself. Steps below 1 count as 1.
QList<QPointF> samplePath(const QPainterPath& path, int steps);

// The sum of the absolute angles between successive segments, in radians; segments of 0.1
// point or less are skipped.
double totalTurning(const QList<QPointF>& points);

// The largest distance from a point to the nearest segment of the polyline; 0 without points
// or with a polyline of fewer than two points.
double maxDeviation(const QList<QPointF>& points, const QList<QPointF>& polyline);

} // namespace zandrel::SelfTest
