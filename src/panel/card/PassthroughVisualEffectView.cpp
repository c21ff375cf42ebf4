/*
 * Paints a rounded pane filled with the appearance's material tint, with an optional border inset
 * inside the edge, in a widget that mouse events pass through. Each setter stores its value and
 * repaints. The tint is looked up again on every paint, and changeEvent repaints on an appearance
 * change, so the pane follows the appearance without caching a colour.
 */
#include "panel/card/PassthroughVisualEffectView.h"

#include "chrome/ChromeAppearance.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace zandrel {

PassthroughVisualEffectView::PassthroughVisualEffectView(Blending blending, QWidget* parent)
    : QWidget(parent), m_blending(blending)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
}

void PassthroughVisualEffectView::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    update();
}

void PassthroughVisualEffectView::setBorder(const QColor& color, double width)
{
    m_borderColor = color;
    m_borderWidth = width;
    update();
}

void PassthroughVisualEffectView::setOpaque(bool opaque)
{
    m_opaque = opaque;
    update();
}

QColor PassthroughVisualEffectView::tint() const
{
    // The tint depends on the blending mode and the current appearance; being opaque keeps its
    // colour and only forces alpha to 255.
    QColor tint = ChromeAppearance::materialTint(ChromeAppearance::of(this), m_blending == Blending::withinWindow);
    if (m_opaque)
        tint.setAlpha(255);
    return tint;
}

void PassthroughVisualEffectView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    p.fillPath(shape, tint());
    if (m_borderWidth > 0 && m_borderColor.alpha() > 0) {
        // The pen straddles its path, so the path is inset by half the width to keep the border
        // inside the view. Its radius shrinks by the same amount, clamped at 0, so the border
        // follows the fill's corner: radius 9 with width 1 gives a path inset 0.5 with radius 8.5.
        const double inset = m_borderWidth / 2.0;
        QPainterPath edge;
        const double r = std::max(0.0, m_cornerRadius - inset);
        edge.addRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), r, r);
        p.setPen(QPen(m_borderColor, m_borderWidth));
        p.setBrush(Qt::NoBrush);
        p.drawPath(edge);
    }
}

void PassthroughVisualEffectView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (ChromeAppearance::isChange(event))
        update();
}

} // namespace zandrel
