/*
 * Paints one line of text in the secondary label colour with the monospaced-digits font. Font and
 * colour are resolved again on every paint, so an appearance change shows at the next repaint.
 * fittedSize measures with the same font so that sizeToFit matches what is drawn.
 */
#include "editor/chrome/ReadoutLabel.h"

#include "chrome/ChromeAppearance.h"
#include "model/Fonts.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zandrel {

ReadoutLabel::ReadoutLabel(Qt::Alignment alignment, QWidget* parent) : QWidget(parent), m_alignment(alignment)
{
    setAttribute(Qt::WA_NoSystemBackground, true);
    // It starts with no size until sizeToFit or its owner gives it one.
    resize(0, 0);
}

void ReadoutLabel::setText(const QString& text)
{
    m_text = text;
    update();
}

QFont ReadoutLabel::font() const { return Fonts::monospacedDigits(fontSize, QFont::Medium, this); }

QColor ReadoutLabel::textColor() const { return SystemColors::secondaryLabelColor(ChromeAppearance::of(this)); }

QSize ReadoutLabel::fittedSize() const
{
    const QFontMetricsF metrics(font(), this);
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(m_text))),
                 static_cast<int>(std::ceil(metrics.height())));
}

void ReadoutLabel::paintEvent(QPaintEvent*)
{
    if (m_text.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(font());
    p.setPen(textColor());
    p.drawText(QRectF(rect()), static_cast<int>(m_alignment) | Qt::TextSingleLine, m_text);
}

void ReadoutLabel::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // Only appearance changes need a repaint here, because the colour is looked up during paint.
    if (ChromeAppearance::isChange(event))
        update();
}

} // namespace zandrel
