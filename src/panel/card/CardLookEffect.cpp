#include "panel/card/CardLookEffect.h"

#include "panel/card/SoftShadowView.h"

#include <QPainter>

namespace zandrel {

CardLookEffect::CardLookEffect(SoftShadowView* shadow, QObject* parent) : QGraphicsEffect(parent), m_shadow(shadow) {}

void CardLookEffect::setTranslucent(bool translucent)
{
    m_translucent = translucent;
    // An opaque card is painted as a plain view: drawing it through the effect's source would
    // only copy it, and Qt paints nested effects (the bar's fade) wrongly inside that path.
    setEnabled(translucent);
    updateBoundingRect();
    update();
}

bool CardLookEffect::animating(double now) const
{
    return m_scale.running(now) || m_opacity.running(now) || m_dismissScale.running(now) ||
        m_dismissOpacity.running(now) || (m_shadow && m_shadow->animating(now));
}

QRectF CardLookEffect::boundingRectFor(const QRectF& sourceRect) const
{
    if (!m_translucent)
        return sourceRect;
    const double reach = SoftShadowView::reach;
    return sourceRect.adjusted(-reach, -reach, reach, reach);
}

void CardLookEffect::draw(QPainter* painter)
{
    const double now = cardNow();
    const double opacity = m_opacity.presentation(now) * m_dismissOpacity.presentation(now);
    if (opacity <= 0.0)
        return;
    const QRectF card = sourceBoundingRect(Qt::LogicalCoordinates);
    const QPointF centre = card.center();
    const double s = m_scale.presentation(now);
    const double d = m_dismissScale.presentation(now);
    QTransform transform;
    transform.translate(m_dismissCentre.x(), m_dismissCentre.y());
    transform.scale(d, d);
    transform.translate(-m_dismissCentre.x(), -m_dismissCentre.y());
    transform.translate(centre.x(), centre.y());
    transform.scale(s, s);
    transform.translate(-centre.x(), -centre.y());

    painter->save();
    painter->setOpacity(painter->opacity() * opacity);
    painter->setTransform(transform, true);
    painter->setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (m_shadow)
        m_shadow->paintShadow(*painter, now);
    // The card is drawn once into a picture and that picture is scaled and faded, so that its
    // views fade together instead of showing through one another. (Drawing the source straight
    // through the painter lands it off its place when the card is rendered into an image.)
    QPoint origin;
    const QPixmap pixmap = sourcePixmap(Qt::LogicalCoordinates, &origin, QGraphicsEffect::NoPad);
    painter->drawPixmap(origin, pixmap);
    painter->restore();
}

} // namespace zandrel
