#include "editor/canvas/TextClickMonitor.h"

#include "editor/canvas/AnnotationCanvasView.h"

#include <QCoreApplication>
#include <QMouseEvent>
#include <QThread>

namespace zandrel {

TextClickMonitor::TextClickMonitor(AnnotationCanvasView* canvas) : m_canvas(canvas)
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        m_installed = true;
    }
}

TextClickMonitor::~TextClickMonitor() { remove(); }

void TextClickMonitor::remove()
{
    if (!m_installed)
        return;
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
    AnnotationCanvasView* canvas = m_canvas.data();
    if (!canvas)
        return false;
    auto* target = static_cast<QWidget*>(watched);
    if (target->window() != canvas->window())
        return false;
    if (target == canvas || canvas->isAncestorOf(target))
        return false;
    canvas->commitTextSession();
    return false;
}

} // namespace zandrel
