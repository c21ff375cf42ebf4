/*
 * Rasterizes the rounded rectangle into a one-bit bitmap without antialiasing, so each pixel is
 * wholly in or out, and turns that bitmap into a region.
 */
#include "chrome/WindowShape.h"

#include <QBitmap>
#include <QPainter>

namespace zandrel {

QRegion roundedWindowShape(const QSize& window, const QRectF& rounded, double radius)
{
    QBitmap bits(window);
    bits.fill(Qt::color0);
    QPainter p(&bits);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::color1);
    p.drawRoundedRect(rounded, radius, radius);
    p.end();
    return QRegion(bits);
}

} // namespace zandrel
