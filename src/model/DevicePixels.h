// Painting straight onto a painter's device pixels, whatever transformation, window, widget
// redirection or pixel ratio the painter carries. Transparency layers and blurred regions are
// computed on the device's pixel grid and must land on it one to one, without resampling.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

class QPainter;

namespace zandrel::DevicePixels {

// The part of the device the painter can reach, in device pixels: the painter's window mapped
// to the device, cut to an image's or pixmap's pixels and to the current clip. Empty when the
// painter is inactive or its world transformation cannot be inverted.
QRect reachable(const QPainter& painter);

// Draws an image (pixel ratio 1) with its top-left pixel at a device pixel, source-over, through
// the painter's clip and opacity. The painter's state is left as it was.
void drawImage(QPainter& painter, const QImage& image, const QPoint& topLeft);

} // namespace zandrel::DevicePixels
