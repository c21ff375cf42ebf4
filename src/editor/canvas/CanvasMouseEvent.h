// The mouse event the canvas's gesture handlers take: where the button went down or the mouse
// moved, in the coordinates of the canvas's window, with the click count and the modifiers.
//
// The canvas's own Qt handlers build it from QMouseEvent, and the self-test and the proof
// renders build it themselves, so that both go through the same view-to-image mapping.
#pragma once

#include <QPointF>
#include <Qt>

class QMouseEvent;
class QWidget;

namespace zandrel {

struct CanvasMouseEvent {
    QPointF locationInWindow;
    int clickCount = 1;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;

    // The position of an event delivered to a view, in that view's window.
    static CanvasMouseEvent from(const QMouseEvent& event, const QWidget* receiver, int clickCount);
    // An event at a point given in the coordinates of a view, as a synthesized click names it.
    static CanvasMouseEvent at(const QWidget* view, const QPointF& pointInView, int clickCount = 1,
                               Qt::KeyboardModifiers modifiers = Qt::NoModifier);
};

} // namespace zandrel
