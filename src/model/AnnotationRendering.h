// Drawing of the annotation kinds in image space.
//
// AnyAnnotation::draw draws any kind through the painter's transformation, which maps image
// points to the device; the canvas and the compositor both draw through it, in ascending z
// order. Each draw saves the painter's state first and restores it last. Rectangles, ellipses,
// arrows, lines, pen strokes and badges carry the soft shadow (SoftShadow.h); text and
// highlights have none; a blur region draws only a grey placeholder, since the real blur needs
// the pixels beneath it (ImageCompositor, the canvas's blurred copy).
#pragma once

#include "model/Annotation.h"

#include <QPainterPath>
#include <QRectF>

class QPainter;

namespace zandrel {

// The disc and the optically centred digits of a number badge, without shadow.
void drawBadge(const NumberAnnotation& badge, QPainter& painter);

// The badge's digits as a filled outline in image space, centred on the badge's centre by their
// glyph bounds (JetBrains Mono Bold at 1.2 x radius).
QPainterPath badgeDigits(const NumberAnnotation& badge);

} // namespace zandrel
