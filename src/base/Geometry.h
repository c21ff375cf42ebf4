// Rectangle and rounding rules of the drawing model, where they differ from Qt's.
//
// Point containment is half-open (minimum edges inside, maximum edges outside) while
// QRectF::contains includes the far edges; rectangle containment is closed; negative sizes are
// standardised before any test; "integral" floors the origin and ceils the far edge; "round"
// is half away from zero. Every computation whose numbers matter goes through these helpers
// instead of QRectF::contains, QRectF::intersected or qRound.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <cmath>
#include <optional>

namespace zandrel::Geometry {

// Half away from zero: 0.5 -> 1, -0.5 -> -1, 2.5 -> 3.
inline double roundHalfAway(double v) { return std::round(v); }

// Width and height made non-negative by moving the origin.
QRectF standardized(const QRectF& r);

// Point inside the standardised rectangle: min edges included, max edges excluded.
bool containsPoint(const QRectF& r, const QPointF& p);

// Inner wholly inside outer, both standardised, edges included (equal rectangles contain each other).
bool containsRect(const QRectF& outer, const QRectF& inner);

// Inset on both axes (negative values outset). Nothing when the result would have a negative size.
std::optional<QRectF> insetBy(const QRectF& r, double dx, double dy);

// Overlap of the standardised rectangles; nothing when they are disjoint. Touching rectangles
// give a rectangle of zero width or height.
std::optional<QRectF> intersection(const QRectF& a, const QRectF& b);

// Origin floored, far edges ceiled (of the standardised rectangle).
QRectF integral(const QRectF& r);

// Smallest rectangle containing both standardised rectangles.
QRectF unionOf(const QRectF& a, const QRectF& b);

inline double midX(const QRectF& r) { return r.x() + r.width() / 2.0; }
inline double midY(const QRectF& r) { return r.y() + r.height() / 2.0; }
inline QPointF mid(const QRectF& r) { return {midX(r), midY(r)}; }

inline double distance(const QPointF& a, const QPointF& b) { return std::hypot(b.x() - a.x(), b.y() - a.y()); }

// The one conversion between y-down and y-up coordinates of a space `height` high:
// y' = height − maxY. It is its own inverse. Screens flip with the main display's height; a view
// flips with its own (a card's frames print bottom-up, as the card's checks report them).
inline QRectF flipped(const QRectF& r, double height)
{
    return QRectF(r.x(), height - (r.y() + r.height()), r.width(), r.height());
}

} // namespace zandrel::Geometry
