/*
 * Shows one image fitted and centred in the view, and hosts an optional close button at its
 * top-left corner. Entering and leaving the view fade that button in and out through ChromeMotion.
 * Escape becomes the escapePressed signal instead of being passed on. Strong focus lets Escape
 * reach it.
 */
#include "editor/pin/PinnedContentView.h"

#include "chrome/ChromeMotion.h"

#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace zandrel {

PinnedContentView::PinnedContentView(const QImage& image, QWidget* parent) : QWidget(parent), m_image(image)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoSystemBackground, true);
    // Moves without a button pressed reach the window, which shows its resize cursors.
    setMouseTracking(true);
}

void PinnedContentView::setCloseButton(QAbstractButton* button)
{
    m_closeButton = button;
    if (button) {
        // Reparenting makes the button a child over the image, and raise keeps it above the view's
        // other children.
        button->setParent(this);
        button->setGeometry(closeButtonMargin, closeButtonMargin, closeButtonSize, closeButtonSize);
        button->raise();
    }
}

void PinnedContentView::fadeCloseButton(bool entering)
{
    // The button is held by a QPointer, so a deleted button reads null and no fade runs.
    if (!m_closeButton)
        return;
    ChromeMotion::of(m_closeButton)->animateAlphaValue(entering ? 1.0 : 0.0, closeFadeMs);
}

QRectF PinnedContentView::imageRect() const
{
    const QSizeF imageSize = m_image.deviceIndependentSize();
    // An image without size gives an empty rect, which avoids division by zero below.
    if (imageSize.isEmpty())
        return {};
    // The smaller ratio makes the whole image fit; for example, a 400x200 image in a 200x200 view
    // scales by 0.5 to 200x100 at y 50.
    const double scale = std::min(width() / imageSize.width(), height() / imageSize.height());
    const QSizeF drawn = imageSize * scale;
    return QRectF((width() - drawn.width()) / 2.0, (height() - drawn.height()) / 2.0, drawn.width(), drawn.height());
}

void PinnedContentView::paintEvent(QPaintEvent*)
{
    if (m_image.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(imageRect(), m_image);
}

void PinnedContentView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Kept at the top-left corner whatever the window's size.
    if (m_closeButton)
        m_closeButton->move(closeButtonMargin, closeButtonMargin);
}

void PinnedContentView::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    fadeCloseButton(true);
}

void PinnedContentView::leaveEvent(QEvent* event)
{
    QWidget::leaveEvent(event);
    fadeCloseButton(false);
}

void PinnedContentView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

} // namespace zandrel
