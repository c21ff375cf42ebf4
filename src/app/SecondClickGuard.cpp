#include "app/SecondClickGuard.h"

#include <QMouseEvent>
#include <QWindow>

namespace zandrel {

SecondClickGuard::SecondClickGuard(QObject* parent) : QObject(parent) {}

bool SecondClickGuard::eventFilter(QObject* watched, QEvent* event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    // The toolkit hands each window its events first; the window passes them on to its widgets.
    if (!watched->isWindowType() || !event->spontaneous())
        return false;
    auto* window = static_cast<QWindow*>(watched);
    const auto* mouse = static_cast<const QMouseEvent*>(event);

    switch (type) {
    case QEvent::MouseButtonPress:
        // The second press of a double click comes marked, and then again as the double click.
        if (!(mouse->flags() & Qt::MouseEventCreatedDoubleClick)) {
            m_pressedIn = window;
            m_dropping = nullptr;
            return false;
        }
        if (window == m_pressedIn)
            return false;
        m_dropping = window;
        m_droppedButton = mouse->button();
        return true;
    case QEvent::MouseButtonDblClick:
        return window == m_dropping && mouse->button() == m_droppedButton;
    case QEvent::MouseMove:
        return window == m_dropping && (mouse->buttons() & m_droppedButton);
    case QEvent::MouseButtonRelease:
        if (window != m_dropping || mouse->button() != m_droppedButton)
            return false;
        m_dropping = nullptr;
        return true;
    default:
        return false;
    }
}

} // namespace zandrel
