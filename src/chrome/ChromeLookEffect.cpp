#include "chrome/ChromeLookEffect.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zandrel {

ChromeLookEffect::ChromeLookEffect(QObject* parent) : QGraphicsEffect(parent)
{
    // At rest the effect stays out of the way: the view paints straight to its window.
    setEnabled(false);
}

void ChromeLookEffect::setLook(double opacity, double offset)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (opacity == m_opacity && offset == m_offset)
        return;
    const bool moved = offset != m_offset;
    m_opacity = opacity;
    m_offset = offset;
    if (moved)
        updateBoundingRect();
    setEnabled(m_opacity < 1.0 || m_offset != 0.0);
    update();
}

QRectF ChromeLookEffect::boundingRectFor(const QRectF& sourceRect) const
{
    // Covers the resting place and the displaced one, so both are repainted as the view moves.
    const double d = std::ceil(std::abs(m_offset));
    return sourceRect.adjusted(0, -d, 0, d);
}

void ChromeLookEffect::draw(QPainter* painter)
{
    if (m_opacity <= 0.0)
        return;
    if (m_offset == 0.0 && m_opacity >= 1.0) {
        drawSource(painter);
        return;
    }
    QPoint origin;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &origin, QGraphicsEffect::NoPad);
    if (pixmap.isNull())
        return;
    painter->save();
    painter->setOpacity(painter->opacity() * m_opacity);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter->drawPixmap(QPointF(origin.x(), origin.y() + m_offset), pixmap);
    painter->restore();
}

} // namespace zandrel
