/*
 * Paints what the slabs floating over the canvas show through: it fills the requested area with
 * the page background, then draws only the slice of the base image that falls inside that area.
 * The slice's source rectangle is mapped from view points back to image pixels, using the fitted
 * image rectangle and the display scale.
 */
#include "editor/EditorCanvasView.h"

#include "base/Geometry.h"
#include "chrome/ChromeAppearance.h"

#include <QPainter>

namespace zandrel {

EditorCanvasView::EditorCanvasView(QWidget* parent) : AnnotationCanvasView(parent) {}

void EditorCanvasView::drawSlabBackdrop(QPainter& painter, const QRect& area) const
{
    painter.fillRect(area, SystemColors::underPageBackground(ChromeAppearance::of(this)));
    if (!document() || !document()->baseImage())
        return;
    const QImage& image = *document()->baseImage();
    const QRectF fitted = fittedImageRect();
    const double scale = displayScale();
    const auto visible = Geometry::intersection(fitted, QRectF(area));
    // There is nothing to draw when the area misses the image or when the scale is not positive; a
    // zero scale would also make the division below meaningless.
    if (!visible || scale <= 0)
        return;
    // Only the part of the image under the area, mapped to its pixels.
    const double pixels = pixelsPerPoint(image) / scale;
    const QRectF source((visible->x() - fitted.x()) * pixels, (visible->y() - fitted.y()) * pixels,
                        visible->width() * pixels, visible->height() * pixels);
    painter.drawImage(*visible, image, source);
}

} // namespace zandrel
