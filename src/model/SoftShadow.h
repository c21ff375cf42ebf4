// The soft drop shadow that keeps rectangles, ellipses, arrows, lines, pen strokes and badges
// visible over content of their own colour.
//
// An annotation's ink is drawn into one transparency layer, so its parts (an arrow's shaft and
// head, a badge's disc and digits) composite together and cast a single shadow. The shadow is
// the layer's alpha, blurred and offset, in black at alpha 0.32. Offset and blur follow the
// painter's device transformation, so the shadow lies one image point below the ink with two
// image points of blur at any zoom and pixel density. The layer covers only the ink's device
// bounds plus the offset and three sigmas of blur, never the whole device.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <functional>

class QPainter;

namespace zandrel {

struct SoftShadow {
    static constexpr double alpha = 0.32;

    QPointF offset; // device pixels: the image vector (0, 1) through the transformation
    double blur; // device units: twice the transformation's mean scale

    // A shadow's blur is an extent, not a standard deviation: the gaussian uses half of it.
    double sigma() const { return blur / 2.0; }

    static SoftShadow forTransform(const QTransform& imageToDevice);
};

// Draws ink (in image space, through the painter's transformation) inside a transparency layer
// that casts the soft shadow. inkBounds is an image-space rectangle holding every pixel the ink
// can touch, stroke widths included.
void drawWithSoftShadow(QPainter& painter, const QRectF& inkBounds, const std::function<void(QPainter&)>& ink);

} // namespace zandrel
