/*
 * Draws a width choice as a dot of the button's dot diameter, centred in its bounds. When marked,
 * the dot is in the label colour over a faint label-tinted rounded highlight; otherwise it is in
 * the secondary label colour. paintEvent only calls drawDot, which takes any painter.
 */
#include "chrome/ChromeWidthButton.h"

#include "chrome/ChromeAppearance.h"

#include <QPainter>
#include <QPainterPath>

namespace zandrel {

ChromeWidthButton::ChromeWidthButton(const QString& tooltip, double value, double dotDiameter, QWidget* parent)
    : ChromeButton(parent), m_value(value), m_dotDiameter(dotDiameter)
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    // The corner radius of its (empty) background; only the drawing below shows.
    setCornerRadius(cornerRadiusValue);
}

void ChromeWidthButton::drawDot(QPainter& p) const
{
    const Appearance a = appearance();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    const QRectF bounds(rect());
    if (isMarked()) {
        QPainterPath highlight;
        // Insetting by 1 and reducing the radius by 1 keeps the highlight's corners on the same
        // curve as the 7-pixel corner radius.
        highlight.addRoundedRect(bounds.adjusted(1, 1, -1, -1), 6, 6);
        p.fillPath(highlight, ChromeAppearance::withAlpha(SystemColors::labelColor(a), 0.12));
    }
    const QPointF centre = bounds.center();
    // For example, a 40 by 28 button with a dot diameter of 8 has its centre at (20, 14) and its
    // dot at (16, 10, 8, 8).
    const QRectF dot(centre.x() - m_dotDiameter / 2.0, centre.y() - m_dotDiameter / 2.0, m_dotDiameter, m_dotDiameter);
    p.setBrush(isMarked() ? SystemColors::labelColor(a) : SystemColors::secondaryLabelColor(a));
    p.drawEllipse(dot);
}

void ChromeWidthButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    drawDot(p);
}

} // namespace zandrel
