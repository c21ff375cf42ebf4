/*
 * Paints a faint rounded tint behind a ReadoutLabel child that sizeToLabel lays out, and repaints
 * whenever the appearance changes, so the tint is recomputed for light or dark. The chip starts at
 * zero size, so nothing shows until sizeToLabel runs.
 */
#include "editor/StatusChipView.h"

#include "chrome/ChromeAppearance.h"
#include "editor/chrome/ReadoutLabel.h"

#include <QPainter>
#include <QPainterPath>

namespace zandrel {

StatusChipView::StatusChipView(QWidget* parent) : QWidget(parent), m_label(new ReadoutLabel())
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    resize(0, 0);
    m_label->setParent(this);
}

QColor StatusChipView::backgroundColor() const
{
    return ChromeAppearance::withAlpha(SystemColors::labelColor(ChromeAppearance::of(this)), backgroundAlpha);
}

void StatusChipView::sizeToLabel()
{
    m_label->sizeToFit();
    // Bottom-up (8, 4) inside a chip 8 taller than the label is 4 from the top as well.
    m_label->move(8, 4);
    // A 60×14 label gives a 76×22 chip, with 8 clear on each side and 4 above and below.
    resize(m_label->width() + 16, m_label->height() + 8);
}

void StatusChipView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    p.fillPath(shape, backgroundColor());
}

void StatusChipView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (ChromeAppearance::isChange(event))
        update();
}

} // namespace zandrel
