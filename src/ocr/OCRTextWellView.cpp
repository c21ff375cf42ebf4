/*
 * Paints a rounded well, faintly filled and outlined in the label colour of the widget's
 * appearance, and repaints it whenever that appearance changes.
 */
#include "ocr/OCRTextWellView.h"

#include "chrome/ChromeAppearance.h"
#include "model/Colors.h"

#include <QPainter>
#include <QPainterPath>

namespace zandrel {

OCRTextWellView::OCRTextWellView(QWidget* parent) : QWidget(parent) {}

void OCRTextWellView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QColor label = SystemColors::labelColor(ChromeAppearance::of(this));
    // Stroked on the half pixel so the one-pixel line stays sharp.
    QPainterPath well;
    well.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    // The fill takes 5% of the label colour and the hairline 7%, so the edge stands out slightly
    // from the inside.
    painter.fillPath(well, ChromeAppearance::withAlpha(label, 0.05));
    QPen pen(ChromeAppearance::withAlpha(label, 0.07), 1.0);
    painter.setPen(pen);
    painter.drawPath(well);
}

void OCRTextWellView::changeEvent(QEvent* event)
{
    // Colours are looked up at paint time, so a change of appearance needs only a repaint.
    if (ChromeAppearance::isChange(event))
        update();
    QWidget::changeEvent(event);
}

} // namespace zandrel
