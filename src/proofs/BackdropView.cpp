/*
 * Lays a picture under a host widget's other children, stretched over the host's whole rect and
 * letting mouse events pass through to what lies beneath. insertBelow parents the view to the host
 * and sizes it to the host. It registers the view as an event filter on the host, so each host
 * resize re-fits the view. It then places the view in the host's stacking order.
 */
#include "proofs/BackdropView.h"

#include <QEvent>
#include <QPainter>

namespace zandrel::proofs {

BackdropView::BackdropView(QImage image, QWidget* parent) : QWidget(parent), m_image(std::move(image))
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    // An image without alpha covers every pixel, so Qt may skip clearing first; with alpha, the
    // host shows through its transparent pixels.
    setAttribute(Qt::WA_OpaquePaintEvent, !m_image.hasAlphaChannel());
}

BackdropView* BackdropView::insertBelow(QImage image, QWidget* host, QWidget* above)
{
    auto* view = new BackdropView(std::move(image), host);
    view->setGeometry(host->rect());
    // Qt has no autoresizing mask: the view follows its host's resizes itself.
    host->installEventFilter(view);
    // `above` counts only when it is a direct child of the host; otherwise the view goes beneath
    // all of the host's children.
    if (above && above->parentWidget() == host)
        view->stackUnder(above);
    else
        view->lower();
    view->show();
    return view;
}

void BackdropView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), m_image);
}

bool BackdropView::eventFilter(QObject* watched, QEvent* event)
{
    // Events of any other watched object pass through untouched, and none is consumed.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace zandrel::proofs
