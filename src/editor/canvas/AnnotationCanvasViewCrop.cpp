// The crop gesture of the canvas: defining, moving and resizing the pending crop rectangle of
// the tool state with snapping to the image's edges and centre lines and the chosen preset's
// ratio, and applying or cancelling it. Image space throughout; the handle squares and the snap
// distance are view lengths divided by the display scale.
#include "editor/canvas/AnnotationCanvasView.h"

#include "model/AnnotationGeometry.h"
#include "model/CropAspect.h"
#include "model/CropGeometry.h"
#include "base/Geometry.h"

#include <algorithm>

namespace zandrel {

namespace {

constexpr double cropHandleSide = 16.0; // view points
constexpr double snapDistance = 6.0; // view points
constexpr double minimumDefined = 4.0; // image points: a smaller new rectangle is a click

} // namespace

std::optional<double> AnnotationCanvasView::cropAspectRatio() const
{
    if (!m_toolState || !m_document || !m_document->baseImage())
        return std::nullopt;
    return aspectRatio(m_toolState->cropAspect(), m_document->baseImage());
}

void AnnotationCanvasView::cropMouseDown(const QPointF& p)
{
    if (!m_toolState || !m_document || !m_document->baseImage())
        return;
    const QSizeF image = pointSize(m_document->baseImage());
    const double s = displayScale();
    if (const std::optional<QRectF> pending = m_toolState->cropRect()) {
        const HandleMap squares = handleRects(*pending, cropHandleSide / s);
        // In the declared order of the handles, so that where squares overlap the earlier wins.
        for (ResizeHandle handle : allResizeHandles) {
            const auto it = squares.find(handle);
            if (it != squares.end() && geom::containsPoint(it->second, p)) {
                m_cropInteraction = CropResizing{handle};
                return;
            }
        }
        if (geom::containsPoint(*pending, p)) {
            m_cropInteraction = CropMoving{p, *pending};
            return;
        }
    }
    const QPointF clamped(std::clamp(p.x(), 0.0, image.width()), std::clamp(p.y(), 0.0, image.height()));
    const QPointF anchor = snapPoint(clamped, image, snapDistance / s);
    m_cropInteraction = CropDefining{anchor};
    m_toolState->cropRect.set(QRectF(anchor, QSizeF(0, 0)));
    update();
}

void AnnotationCanvasView::cropMouseDragged(const QPointF& p)
{
    if (!m_toolState || !m_document || !m_document->baseImage())
        return;
    const QSizeF image = pointSize(m_document->baseImage());
    const double W = image.width();
    const double H = image.height();
    const double snap = snapDistance / displayScale();

    if (const auto* defining = std::get_if<CropDefining>(&m_cropInteraction)) {
        // Snap first; the resize clamps into the image. A new rectangle is a corner drag of an
        // empty one at the anchor: without a ratio it spans anchor and point in any direction,
        // with one the larger demand of the two axes wins and the rectangle shrinks, keeping the
        // ratio, until it fits between the anchor and the image's edges.
        const QPointF q = snapPoint(p, image, snap);
        m_toolState->cropRect.set(
            resizeCrop(QRectF(defining->anchor, QSizeF(0, 0)), ResizeHandle::bottomRight, q, cropAspectRatio(), image));
        update();
    } else if (const auto* moving = std::get_if<CropMoving>(&m_cropInteraction)) {
        const QRectF moved = moving->raw.translated(p - moving->last);
        const QRectF clamped(std::clamp(moved.x(), 0.0, std::max(W - moved.width(), 0.0)),
                             std::clamp(moved.y(), 0.0, std::max(H - moved.height(), 0.0)), moved.width(),
                             moved.height());
        const QSizeF offset = snapOffset(clamped, image, snap);
        m_toolState->cropRect.set(clamped.translated(offset.width(), offset.height()));
        // The next step starts from the unsnapped rectangle: a snap lets go as soon as the mouse
        // moves on, and never accumulates.
        m_cropInteraction = CropMoving{p, clamped};
        update();
    } else if (const auto* resizing = std::get_if<CropResizing>(&m_cropInteraction)) {
        const std::optional<QRectF> pending = m_toolState->cropRect();
        if (!pending)
            return;
        const QPointF q = snapPoint(p, image, snap);
        m_toolState->cropRect.set(resizeCrop(*pending, resizing->handle, q, cropAspectRatio(), image));
        update();
    }
}

void AnnotationCanvasView::cropMouseUp()
{
    if (std::holds_alternative<CropDefining>(m_cropInteraction) && m_toolState) {
        const std::optional<QRectF> pending = m_toolState->cropRect();
        if (pending && (pending->width() < minimumDefined || pending->height() < minimumDefined))
            m_toolState->cropRect.set(std::nullopt);
    }
    m_cropInteraction = CropNone{};
    update();
}

void AnnotationCanvasView::applyCrop()
{
    if (!m_toolState || !m_document)
        return;
    const std::optional<QRectF> pending = m_toolState->cropRect();
    if (!pending || !(pending->width() >= 1) || !(pending->height() >= 1))
        return;
    m_document->crop(*pending);
    m_toolState->cropRect.set(std::nullopt);
    m_toolState->currentTool.set(ToolType::select);
}

void AnnotationCanvasView::cancelCrop()
{
    if (!m_toolState)
        return;
    if (!m_toolState->cropRect()) {
        m_toolState->currentTool.set(ToolType::select);
        return;
    }
    m_toolState->cropRect.set(std::nullopt);
    update();
}

} // namespace zandrel
