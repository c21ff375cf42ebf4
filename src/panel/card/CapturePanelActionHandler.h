// What a quick-access card reports to whoever keeps the cards: each button, a click, the pointer
// entering and leaving, a drag-out starting and ending, and a swipe. The card stack controller is
// the one implementation. A card holds its handler weakly and passes its own window, so the
// handler finds the card's entry.
#pragma once

#include <Qt>

class QByteArray;
class QImage;

namespace zandrel {

class CapturePanel;

class CapturePanelActionHandler {
public:
    virtual ~CapturePanelActionHandler() = default;

    // `png` is the capture's PNG when the card was handed it; empty otherwise.
    virtual void copyCapture(const QImage& image, const QByteArray& png) = 0;
    // True when the image was written; the card confirms only then.
    virtual bool saveCapture(const QImage& image, CapturePanel* panel) = 0;
    virtual void annotateCapture(const QImage& image, CapturePanel* panel) = 0;
    // A click on the card (a mouse-up without a drag).
    virtual void openCapture(const QImage& image, CapturePanel* panel) = 0;
    virtual void pinCapture(const QImage& image, CapturePanel* panel) = 0;
    virtual void closeCapture(CapturePanel* panel) = 0;
    virtual void panelHoverChanged(bool hovered, CapturePanel* panel) = 0;
    virtual void dragBegan(CapturePanel* panel) = 0;
    // The operation another program accepted, or Qt::IgnoreAction when none did (a drop on one
    // of our own windows counts as none).
    virtual void dragEnded(CapturePanel* panel, Qt::DropAction operation) = 0;
    // A horizontal swipe; the panel flies out by the offset (points, negative to the left).
    virtual void swipeDismiss(CapturePanel* panel, double offset) = 0;
};

} // namespace zandrel
