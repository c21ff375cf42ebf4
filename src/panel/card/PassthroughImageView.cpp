/*
 * Paints one image in a view that mouse events pass through, either stretched over the whole view
 * or fitted, centred and never enlarged. When asked, it keeps its geometry equal to its parent's
 * rect by filtering the parent's resize events.
 */
#include "panel/card/PassthroughImageView.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

namespace zandrel {

PassthroughImageView::PassthroughImageView(const QRect& frame, QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
    setGeometry(frame);
}

void PassthroughImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void PassthroughImageView::setScaling(Scaling scaling)
{
    m_scaling = scaling;
    update();
}

void PassthroughImageView::setResizesWithParent(bool resizes)
{
    m_resizesWithParent = resizes;
    // The filter is removed before any install, so repeated calls never install it twice; with no
    // parent only the flag is stored.
    if (QWidget* parent = parentWidget()) {
        parent->removeEventFilter(this);
        if (resizes) {
            parent->installEventFilter(this);
            setGeometry(parent->rect());
        }
    }
}

bool PassthroughImageView::eventFilter(QObject* watched, QEvent* event)
{
    if (m_resizesWithParent && watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void PassthroughImageView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (m_scaling == Scaling::axesIndependently) {
        p.drawImage(QRectF(rect()), m_image);
        return;
    }
    const QSizeF natural = m_image.deviceIndependentSize();
    // Capping the scale at 1 keeps the image from growing. For example, a 400×200 image in a
    // 100×100 view gets min(1, 0.25, 0.5) = 0.25 and is drawn at 100×50, 25 points from the top
    // and bottom.
    const double scale = std::min({1.0, width() / natural.width(), height() / natural.height()});
    const QSizeF drawn = natural * scale;
    p.drawImage(
        QRectF((width() - drawn.width()) / 2.0, (height() - drawn.height()) / 2.0, drawn.width(), drawn.height()),
        m_image);
}

} // namespace zandrel
