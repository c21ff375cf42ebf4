#include "editor/canvas/CanvasMouseEvent.h"

#include <QMouseEvent>
#include <QWidget>

namespace zandrel {

CanvasMouseEvent CanvasMouseEvent::from(const QMouseEvent& event, const QWidget* receiver, int clickCount)
{
    // From the receiver's own position rather than the scene position, which an event built
    // in code (a test, a replayed gesture) may leave at the local position.
    return at(receiver, event.position(), clickCount, event.modifiers());
}

CanvasMouseEvent CanvasMouseEvent::at(const QWidget* view, const QPointF& pointInView, int clickCount,
                                      Qt::KeyboardModifiers modifiers)
{
    const QPointF inWindow = view ? view->mapTo(view->window(), pointInView) : pointInView;
    return {inWindow, clickCount, modifiers};
}

} // namespace zandrel
