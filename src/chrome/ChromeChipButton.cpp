/*
 * Draws a chip as the shared rounded background with its title centred horizontally. Each state
 * change goes through restyle, which takes the markable look's colours and sets them without a
 * fade, then repaints.
 */
#include "chrome/ChromeChipButton.h"

#include <QFontMetricsF>
#include <QPainter>

namespace zandrel {

ChromeChipButton::ChromeChipButton(const QString& title, const QString& tooltip, QWidget* parent) : ChromeButton(parent)
{
    setText(title);
    setAccessibleName(title);
    if (!tooltip.isEmpty())
        setToolTip(tooltip);
    setCornerRadius(cornerRadiusValue);
    setTitleSize(titleSize);
    restyle();
}

void ChromeChipButton::restyle()
{
    const Look look = markableLook();
    setTitleLook(look.ink, QFont::Medium);
    setBackgroundColor(look.background, false);
    update();
}

void ChromeChipButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    paintBackground(p);
    const QFontMetricsF metrics(titleFont(), this);
    // Centring uses the measured advance: a 60-wide chip with 40 pixels of text starts the title
    // at x = 10.
    drawTitle(p, (width() - metrics.horizontalAdvance(text())) / 2.0);
}

} // namespace zandrel
