/*
 * Restyle takes the background and title ink from markableLook for the current state and caches
 * the ink. Paint draws the fill first and then the title, centred across the width.
 */
#include "editor/chrome/EditorChipButton.h"

#include "model/Fonts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zandrel {

EditorChipButton::EditorChipButton(const QString& title, const QString& tooltip, QWidget* parent) : ChromeButton(parent)
{
    setText(title);
    setAccessibleName(title);
    if (!tooltip.isEmpty())
        setToolTip(tooltip);
    setCornerRadius(cornerRadiusValue);
    // Styled once here, so the first paint already has its ink and fill.
    restyle();
}

void EditorChipButton::setIsCurrent(bool current)
{
    if (current == m_isCurrent)
        return;
    m_isCurrent = current;
    restyle();
}

QSize EditorChipButton::fittedSize() const
{
    const QFontMetricsF metrics(titleFont(), this);
    // Width is the title's advance plus a margin on each side, rounded up: an advance of 30.4
    // gives 30.4 + 4 = 34.4, so 35. Height is the font's line height.
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + 2 * titleMargin)),
                 static_cast<int>(std::ceil(metrics.height())));
}

QFont EditorChipButton::titleFont() const { return Fonts::system(titleSize, m_titleWeight, this); }

void EditorChipButton::sizeToFit() { resize(fittedSize()); }

void EditorChipButton::restyle()
{
    const Look look = markableLook(m_isCurrent);
    m_titleColor = look.ink;
    setBackgroundColor(look.background, false);
    update();
}

void EditorChipButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    paintBackground(p);
    p.setFont(titleFont());
    p.setPen(m_titleColor);
    const QFontMetricsF metrics(titleFont(), this);
    const double x = (width() - metrics.horizontalAdvance(text())) / 2.0;
    p.drawText(QPointF(x, centredBaseline(metrics)), text());
}

} // namespace zandrel
