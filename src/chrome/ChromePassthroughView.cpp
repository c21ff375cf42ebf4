/*
 * Draws through an owner-supplied callback onto a widget that ignores the mouse, takes no focus
 * and has no system background. setPainter swaps the callback and schedules a repaint.
 */
#include "chrome/ChromePassthroughView.h"

#include <QPainter>

namespace zandrel {

ChromePassthroughView::ChromePassthroughView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
}

void ChromePassthroughView::setPainter(Painter painter)
{
    m_painter = std::move(painter);
    update();
}

void ChromePassthroughView::paintEvent(QPaintEvent*)
{
    if (!m_painter)
        return;
    QPainter p(this);
    m_painter(p, *this);
}

} // namespace zandrel
