/*
 * Installs one application-wide filter at construction and removes it once, from remove or the
 * destructor. The filter reports a left press on another widget of the watched view's window and
 * never consumes it.
 */
#include "editor/canvas/TextClickMonitor.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QThread>

namespace zandrel {

TextClickMonitor::TextClickMonitor(QWidget* view) : m_view(view)
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        // Recorded so that remove takes the filter out only once, however often it is called.
        m_installed = true;
    }
}

TextClickMonitor::~TextClickMonitor() { remove(); }

void TextClickMonitor::remove()
{
    if (!m_installed)
        return;
    // Cleared before the filter is removed, so the check in eventFilter drops any press still
    // being delivered.
    m_installed = false;
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeEventFilter(this);
}

bool TextClickMonitor::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    if (!m_installed || !watched->isWidgetType())
        return false;
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton)
        return false;
    Q_ASSERT(QThread::currentThread() == thread());
    QWidget* view = m_view.data();
    if (!view)
        return false;
    auto* target = static_cast<QWidget*>(watched);
    if (target->window() != view->window())
        return false;
    if (target == view || view->isAncestorOf(target))
        return false;
    emit pressedElsewhere();
    return false;
}

} // namespace zandrel
