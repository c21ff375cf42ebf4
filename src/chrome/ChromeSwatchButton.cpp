/*
 * Draws a colour swatch as a filled circle inset 4 pixels, ringed by a faint label-coloured
 * outline. When marked, a stronger outer ring inset 1 pixel is added. Colours are read from the
 * appearance at each paint.
 */
#include "chrome/ChromeSwatchButton.h"

#include "chrome/ChromeAppearance.h"

#include <QPainter>

namespace zandrel {

ChromeSwatchButton::ChromeSwatchButton(const QColor& swatchColor, const QString& tooltip, QWidget* parent)
    : ChromeButton(parent), m_swatchColor(swatchColor)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
}

void ChromeSwatchButton::drawSwatch(QPainter& p) const
{
    const QColor label = SystemColors::labelColor(appearance());
    p.setRenderHint(QPainter::Antialiasing, true);
    // On a 28-pixel button, the swatch is 20 across.
    const QRectF circle = QRectF(rect()).adjusted(4, 4, -4, -4);
    p.setPen(Qt::NoPen);
    p.setBrush(m_swatchColor);
    p.drawEllipse(circle);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ChromeAppearance::withAlpha(label, 0.25), 1.0));
    p.drawEllipse(circle);
    if (isMarked()) {
        p.setPen(QPen(ChromeAppearance::withAlpha(label, 0.85), 1.5));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void ChromeSwatchButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawSwatch(p);
}

} // namespace zandrel
