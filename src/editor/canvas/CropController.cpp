/*
 * Hands the crop tool's mouse presses, drags and releases to a CropGesture. Each event gets a
 * frame built from the base image's size, the current display scale and the preset's ratio. It
 * also applies or cancels the pending crop rectangle kept in the tool state. The document and tool
 * state are read through references on every call and checked before use.
 */
#include "editor/canvas/CropController.h"

#include "model/AnnotationDocument.h"
#include "model/CropAspect.h"
#include "model/ToolState.h"

namespace zandrel {

CropController::CropController(const std::shared_ptr<AnnotationDocument>& document,
                               const std::shared_ptr<ToolState>& toolState, std::function<double()> displayScale,
                               std::function<void()> repaint)
    : m_document(document),
      m_toolState(toolState),
      m_displayScale(std::move(displayScale)),
      m_repaint(std::move(repaint))
{
}

std::optional<double> CropController::aspectRatio() const
{
    if (!m_toolState || !m_document || !m_document->baseImage())
        return std::nullopt;
    // Qualified so that it calls the free function and not this member of the same name.
    return zandrel::aspectRatio(m_toolState->cropAspect(), m_document->baseImage());
}

std::optional<CropGesture::Frame> CropController::frame() const
{
    if (!m_toolState || !m_document || !m_document->baseImage())
        return std::nullopt;
    // The display scale is read at each event, so a zoom between press and drag reaches the
    // gesture.
    return CropGesture::Frame{pointSize(m_document->baseImage()), m_displayScale(), aspectRatio()};
}

void CropController::mouseDown(const QPointF& p)
{
    if (const std::optional<CropGesture::Frame> f = frame()) {
        m_gesture.press(*m_toolState, p, *f);
        m_repaint();
    }
}

void CropController::mouseDragged(const QPointF& p)
{
    if (const std::optional<CropGesture::Frame> f = frame()) {
        m_gesture.drag(*m_toolState, p, *f);
        m_repaint();
    }
}

void CropController::mouseUp()
{
    if (m_toolState)
        m_gesture.release(*m_toolState);
    // Repaints even without tool state, so a release that discards a too-small new rectangle is
    // shown.
    m_repaint();
}

void CropController::apply()
{
    if (!m_toolState || !m_document)
        return;
    const std::optional<QRectF> pending = m_toolState->cropRect();
    // The negated comparisons also reject NaN sizes; a rectangle 0.5 wide stays pending and
    // nothing is cropped.
    if (!pending || !(pending->width() >= 1) || !(pending->height() >= 1))
        return;
    m_document->crop(*pending);
    m_toolState->cropRect.set(std::nullopt);
    m_toolState->currentTool.set(ToolType::select);
}

void CropController::cancel()
{
    if (!m_toolState)
        return;
    // Cancel works in two steps: the first drops the pending rectangle, and a second one leaves
    // the crop tool.
    if (!m_toolState->cropRect()) {
        m_toolState->currentTool.set(ToolType::select);
        return;
    }
    m_toolState->cropRect.set(std::nullopt);
    m_repaint();
}

} // namespace zandrel
