/*
 * Places the round bar button and gives it its corner radius. restyle() gives it a faint
 * label-coloured background while hovered and a clear one otherwise; the change is animated for
 * hover and immediate for construction and appearance changes. paintEvent draws that background
 * and centres the symbol on it in the label colour.
 */
#include "panel/GlassActionButton.h"

#include "editor/chrome/ChromeAppearance.h"

#include <QPainter>

namespace zandrel {

GlassActionButton::GlassActionButton(const QRect& frame, QWidget* parent) : ChromeButton(parent)
{
    setGeometry(frame);
    setCornerRadius(cornerRadiusValue);
    restyle(false);
}

void GlassActionButton::setSymbol(const QString& name, double pointSize)
{
    m_symbolName = name;
    m_pointSize = pointSize;
    update();
}

void GlassActionButton::restyle(bool animated)
{
    const QColor label = SystemColors::labelColor(appearance());
    setBackgroundColor(hovering() ? ChromeAppearance::withAlpha(label, 0.14) : QColor(Qt::transparent), animated);
    update();
}

void GlassActionButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    paintBackground(p);
    // An empty symbol name paints only the background.
    if (m_symbolName.isEmpty())
        return;
    paintCentredSymbol(p, symbolImage(m_symbolName, m_pointSize, SystemColors::labelColor(appearance())));
}

} // namespace zandrel
