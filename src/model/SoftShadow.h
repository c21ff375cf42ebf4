// The soft drop shadow that keeps rectangles, ellipses, arrows, lines, pen strokes and badges
// visible over content of their own colour.
//
// An annotation's ink is drawn into one transparency layer, so its parts (an arrow's shaft and
// head, a badge's disc and digits) composite together and cast a single shadow. The shadow is
// the layer's alpha, blurred and offset, in black at alpha 0.32. Offset and blur follow the
// painter's device transformation, so the shadow lies one image point below the ink with two
// image points of blur at any zoom and pixel density. The layer covers only the ink's device
// bounds plus the offset and three sigmas of blur, never the whole device.
//
// Other drawings that cast a black shadow (the window frames of the demos' fixture scenes) use
// the same layer with a style of their own.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QTransform>

#include <functional>

class QPainter;

namespace zandrel {

// How a black shadow falls, in the space the ink is drawn in: its offset, its blur extent and
// its opacity.
struct ShadowStyle {
    QPointF offset;
    double blur;
    double alpha;
};

struct SoftShadow {
    static constexpr double alpha = 0.32;
    // The annotations' shadow: one image point below the ink, two image points of blur.
    static constexpr ShadowStyle annotation{QPointF(0, 1), 2.0, alpha};

    QPointF offset; // device pixels: the style's offset through the transformation
    double blur; // device units: the style's blur times the transformation's mean scale
    double opacity = alpha;

    // A shadow's blur is an extent, not a standard deviation: the gaussian uses half of it.
    double sigma() const { return blur / 2.0; }

    static SoftShadow forTransform(const QTransform& imageToDevice, const ShadowStyle& style = annotation);
};

// Draws ink (in image space, through the painter's transformation) inside a transparency layer
// that casts the soft shadow. inkBounds is an image-space rectangle holding every pixel the ink
// can touch, stroke widths included.
void drawWithSoftShadow(QPainter& painter, const QRectF& inkBounds, const std::function<void(QPainter&)>& ink);
// The same with a shadow of another style.
void drawWithSoftShadow(QPainter& painter, const QRectF& inkBounds, const ShadowStyle& style,
                        const std::function<void(QPainter&)>& ink);

} // namespace zandrel
