/*
 * A text chip button whose title is drawn centred by its own paintEvent. restyle derives the
 * background and title colour from the current flag and the hover state. It runs at construction
 * and whenever the current flag actually changes. fittedSize measures the title in the same font
 * used for painting, so sizeToFit makes the chip hug its text plus margins.
 */
#include "editor/EditorChipButton.h"

#include "editor/ChromeAppearance.h"
#include "model/Fonts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zandrel {

EditorChipButton::EditorChipButton(const QString& title, const QString& tooltip, QWidget* parent)
    : ChromeButton(parent)
{
    setText(title);
    setAccessibleName(title);
    if (!tooltip.isEmpty())
        setToolTip(tooltip);
    setCornerRadius(cornerRadiusValue);
    restyle();
}

void EditorChipButton::setIsCurrent(bool current)
{
    // An unchanged flag skips the restyle and the repaint.
    if (current == m_isCurrent)
        return;
    m_isCurrent = current;
    restyle();
}

QSize EditorChipButton::fittedSize() const
{
    const QFontMetricsF metrics(titleFont(), this);
    // The width is the title's advance plus a margin on each side, rounded up. For example, an
    // advance of 37.2 and a margin of 8 gives ceil(53.2) = 54.
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + 2 * titleMargin)),
                 static_cast<int>(std::ceil(metrics.height())));
}

QFont EditorChipButton::titleFont() const { return Fonts::system(titleSize, m_titleWeight, this); }

void EditorChipButton::sizeToFit() { resize(fittedSize()); }

void EditorChipButton::restyle()
{
    const Appearance a = appearance();
    const QColor label = SystemColors::labelColor(a);
    QColor background = Qt::transparent;
    if (m_isCurrent) {
        background = SystemColors::controlAccent(a);
        m_titleColor = SystemColors::white();
    } else {
        if (hovering())
            background = ChromeAppearance::withAlpha(label, 0.12);
        m_titleColor = label;
    }
    // The false argument sets the background without animation.
    setBackgroundColor(background, false);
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
    // This centres the ascent-plus-descent box vertically, then moves down by the ascent to reach
    // the baseline. For example, a height of 22 with ascent 13 and descent 3 gives (22 - 16) / 2 +
    // 13 = 16.
    const double baseline = (height() - (metrics.ascent() + metrics.descent())) / 2.0 + metrics.ascent();
    p.drawText(QPointF(x, baseline), text());
}

} // namespace zandrel
