#include "editor/CanvasMouseEvent.h"

#include <QMouseEvent>
#include <QWidget>

namespace zandrel {

CanvasMouseEvent CanvasMouseEvent::from(const QMouseEvent& event, int clickCount)
{
    // A widget's mouse event carries its position in the top-level window as the scene position.
    return {event.scenePosition(), clickCount, event.modifiers()};
}

CanvasMouseEvent CanvasMouseEvent::at(const QWidget* view, const QPointF& pointInView, int clickCount,
                                      Qt::KeyboardModifiers modifiers)
{
    const QPointF inWindow = view ? view->mapTo(view->window(), pointInView) : pointInView;
    return {inWindow, clickCount, modifiers};
}

} // namespace zandrel
