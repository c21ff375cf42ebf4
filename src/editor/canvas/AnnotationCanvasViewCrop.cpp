// The crop tool on the canvas: the mouse forwarded to the crop gesture with the image's size,
// the display scale and the preset's ratio, and applying or cancelling the pending crop.
#include "editor/canvas/AnnotationCanvasView.h"

#include "model/CropAspect.h"

namespace zandrel {

// Yields nothing unless a tool state, a document and a base image are all set; otherwise it gives
// the current preset's ratio for that image.
std::optional<double> AnnotationCanvasView::cropAspectRatio() const
{
    if (!m_toolState || !m_document || !m_document->baseImage())
        return std::nullopt;
    return aspectRatio(m_toolState->cropAspect(), m_document->baseImage());
}

// The gesture handlers below act only when this frame exists, so with no document or image a press
// or drag does nothing and nothing is repainted.
std::optional<CropGesture::Frame> AnnotationCanvasView::cropFrame() const
{
    if (!m_toolState || !m_document || !m_document->baseImage())
        return std::nullopt;
    return CropGesture::Frame{pointSize(m_document->baseImage()), displayScale(), cropAspectRatio()};
}

void AnnotationCanvasView::cropMouseDown(const QPointF& p)
{
    if (const std::optional<CropGesture::Frame> frame = cropFrame()) {
        m_cropGesture.press(*m_toolState, p, *frame);
        update();
    }
}

void AnnotationCanvasView::cropMouseDragged(const QPointF& p)
{
    if (const std::optional<CropGesture::Frame> frame = cropFrame()) {
        m_cropGesture.drag(*m_toolState, p, *frame);
        update();
    }
}

void AnnotationCanvasView::cropMouseUp()
{
    // The release reaches the gesture without a frame, and the repaint runs even with no tool
    // state.
    if (m_toolState)
        m_cropGesture.release(*m_toolState);
    update();
}

void AnnotationCanvasView::applyCrop()
{
    if (!m_toolState || !m_document)
        return;
    const std::optional<QRectF> pending = m_toolState->cropRect();
    // The negated >= tests also reject a NaN side; a rectangle under one point wide or high is
    // left pending and not applied.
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
    // Cancelling with no rectangle pending leaves the crop tool; with one pending, it only
    // discards the rectangle and stays in crop.
    if (!m_toolState->cropRect()) {
        m_toolState->currentTool.set(ToolType::select);
        return;
    }
    m_toolState->cropRect.set(std::nullopt);
    update();
}

} // namespace zandrel
