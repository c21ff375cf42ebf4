// The crop tool on a canvas: the mouse handed to the crop gesture with the image's size, the
// canvas's display scale and the preset's ratio, and applying or cancelling the pending crop.
// The canvas owns one and hands it its presses while the crop tool is chosen; the root view's
// crop bar and the canvas's keys apply and cancel through it.
//
// It reads the canvas's bindings (document and tool state) through references to the canvas's
// own slots, so a rebinding reaches it without a copy, and knows the canvas itself only through
// the two calls it is given: the display scale at the moment of an event, and a repaint.
// Without a document, tool state or image every operation does nothing.
#pragma once

#include "editor/canvas/CropGesture.h"

#include <QPointF>

#include <functional>
#include <memory>
#include <optional>

namespace zandrel {

class AnnotationDocument;
class ToolState;

class CropController {
public:
    CropController(const std::shared_ptr<AnnotationDocument>& document, const std::shared_ptr<ToolState>& toolState,
                   std::function<double()> displayScale, std::function<void()> repaint);

    // The gesture, image points.
    void mouseDown(const QPointF& imagePoint);
    void mouseDragged(const QPointF& imagePoint);
    void mouseUp();
    const CropGesture& gesture() const { return m_gesture; }

    // The chosen preset's width-to-height ratio for the document's image; none for a free crop.
    std::optional<double> aspectRatio() const;

    // Crops the document to the pending rectangle (one of at least a point each way) and goes
    // back to the select tool; nothing without one.
    void apply();
    // Drops the pending rectangle; without one, leaves the crop tool for select.
    void cancel();

private:
    // What the crop gesture needs; nothing without a document, tools or image.
    std::optional<CropGesture::Frame> frame() const;

    const std::shared_ptr<AnnotationDocument>& m_document;
    const std::shared_ptr<ToolState>& m_toolState;
    std::function<double()> m_displayScale;
    std::function<void()> m_repaint;
    CropGesture m_gesture;
};

} // namespace zandrel
