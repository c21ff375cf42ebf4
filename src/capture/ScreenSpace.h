// The capture code's screen coordinates and their one conversion.
//
// Selections and ScreenCaptureManager's rectangles are global points with the origin at the bottom-left
// corner of the main (primary) display, y upwards. Displays, windows and streams use global
// points with the origin at the main display's top-left corner, y downwards. One flip turns
// either into the other: y' = H − maxY, H being the main display's height in points.
//
// Qt's global coordinates (widgets, the pointer) differ from the top-left points only by the
// primary screen's position.
#pragma once

#include "base/Geometry.h"

#include <QRectF>

class QScreen;

namespace zandrel::ScreenSpace {

// y' = mainHeight − maxY; its own inverse.
using Geometry::flipped;

// A rectangle in Qt's global coordinates as bottom-left global points.
inline QRectF fromQtGlobal(const QRectF& qtRect, const QRectF& primaryGeometry)
{
    return flipped(qtRect.translated(-primaryGeometry.topLeft()), primaryGeometry.height());
}

// A rectangle in bottom-left global points in Qt's global coordinates; fromQtGlobal's inverse.
inline QRectF toQtGlobal(const QRectF& bottomLeft, const QRectF& primaryGeometry)
{
    return flipped(bottomLeft, primaryGeometry.height()).translated(primaryGeometry.topLeft());
}

// The screen the overlays cover: the one under the pointer, else the primary screen; null
// without any screen.
QScreen* mainScreen();

} // namespace zandrel::ScreenSpace
