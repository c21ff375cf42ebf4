/*
 * Paints its whole rectangle in a colour looked up at each paint, never stored.
 */
#include "editor/chrome/BarSeparator.h"

#include "chrome/ChromeAppearance.h"

#include <QPainter>

namespace zandrel {

BarSeparator::BarSeparator(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
}

QColor BarSeparator::color() const { return SystemColors::separatorColor(ChromeAppearance::of(this)); }

void BarSeparator::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), color());
}

void BarSeparator::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Only appearance changes repaint, since the colour comes from the appearance.
    if (ChromeAppearance::isChange(event))
        update();
}

} // namespace zandrel
