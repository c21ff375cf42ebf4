// The shaky hand of the pen check: a stroke that zigzags 3 points either side of a straight
// course, and the measure of how far its rendered ink strays from that course. Smoothing shows
// in the pixels only if the drawn ink stays close to the course; ink drawn through the raw
// points reaches the zigzag's corners.
#pragma once

#include <QList>
#include <QPointF>

namespace zandrel::SelfTest {

struct Flattened;

// 61 points from (80, 120) to (320, 200), pushed +3 and -3 points along the course's normal in
// turn, the first and last exactly on the course.
QList<QPointF> tremorPolyline();

// How far (points, 1x image) the centre of the farthest pixel that the drawing turned red lies
// from the segment from start to end, searched within 12 points of it; 0 without such ink.
// Where the content was red already the ink cannot be told from it and is not judged.
double redInkWander(const Flattened& flattened, const QPointF& start, const QPointF& end);

// Half the 3-point stroke plus what smoothing and antialiasing may leave; a stroke that keeps
// its tremor reaches about 3 + 1.5 points.
inline constexpr double kTremorInkBand = 3.0;

} // namespace zandrel::SelfTest
