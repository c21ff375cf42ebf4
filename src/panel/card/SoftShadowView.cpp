/*
 * Draws a card's shadow from three images: an ambient one at the resting blur radius, an ambient
 * one at the lifted radius, and a contact one. update() works out target opacities and a radius
 * from the dark and lifted flags, then either eases the animated values toward them or sets them
 * at once. paintShadow renders the images when none exist or the pixel ratio changed. It then
 * cross-fades the two ambient images by where the animated radius lies between resting and lifted,
 * and draws the contact shadow on top.
 */
#include "panel/card/SoftShadowView.h"

#include "chrome/CastShadow.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace zandrel {

namespace {
constexpr double restingRadius = 16.0;
constexpr double liftedRadius = 20.0;
constexpr double shadowEase = 0.25;
} // namespace

SoftShadowView::SoftShadowView(const QPainterPath& cardPath, const QRect& frame, QWidget* parent)
    : QWidget(parent), m_cardPath(cardPath)
{
    setGeometry(frame);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
    update(false);
}

void SoftShadowView::update(bool animated)
{
    // The dark appearance gets denser shadows, and lifting adds 0.08 to the ambient one, so dark
    // and lifted gives 0.46.
    const double ambient = (m_dark ? 0.38 : 0.3) + (m_lifted ? 0.08 : 0.0);
    const double radius = m_lifted ? liftedRadius : restingRadius;
    const double contact = m_dark ? 0.28 : 0.2;
    if (animated) {
        const double now = cardNow();
        const CardTiming timing = CardTiming::easeOut(shadowEase);
        // Each value eases from what is shown now, so a change during an animation carries on from
        // the shadow on screen instead of jumping.
        m_ambientOpacity.animate(m_ambientOpacity.presentation(now), ambient, timing, now);
        m_ambientRadius.animate(m_ambientRadius.presentation(now), radius, timing, now);
        m_contactOpacity.animate(m_contactOpacity.presentation(now), contact, timing, now);
    } else {
        m_ambientOpacity.set(ambient);
        m_ambientRadius.set(radius);
        m_contactOpacity.set(contact);
    }
    QWidget::update();
}

bool SoftShadowView::animating(double now) const
{
    return m_ambientOpacity.running(now) || m_ambientRadius.running(now) || m_contactOpacity.running(now);
}

void SoftShadowView::render(double ratio)
{
    m_renderedRatio = ratio;
    // The images exceed the view by reach on every side so the blur can spread past the card, and
    // the path is drawn offset by the same reach.
    const QSize logical = size() + QSize(2 * reach, 2 * reach);
    const QSize px(static_cast<int>(std::ceil(logical.width() * ratio)),
                   static_cast<int>(std::ceil(logical.height() * ratio)));
    const QPointF origin(reach, reach);
    m_ambientResting = castShadow(px, ratio, m_cardPath, origin, restingRadius, ambientOffset);
    m_ambientLifted = castShadow(px, ratio, m_cardPath, origin, liftedRadius, ambientOffset);
    m_contact = castShadow(px, ratio, m_cardPath, origin, contactRadius, contactOffset);
}

void SoftShadowView::paintShadow(QPainter& painter, double now)
{
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : devicePixelRatioF();
    // Rendering happens lazily and again only when the ratio changes, for example when the
    // painter's device has another pixel density.
    if (m_renderedRatio != ratio || m_contact.isNull())
        render(ratio);
    const QPointF at(-reach, -reach);
    // The painter's own opacity is multiplied in, so a fading parent fades the shadow with it.
    const double opacity = painter.opacity();
    // The radius between 16 and 20 maps onto 0 to 1. A radius of 18 draws each ambient image at
    // half the ambient opacity, and at either end the image with no weight is skipped.
    const double liftedShare =
        std::clamp((m_ambientRadius.presentation(now) - restingRadius) / (liftedRadius - restingRadius), 0.0, 1.0);
    const double ambient = m_ambientOpacity.presentation(now);
    painter.save();
    if (liftedShare < 1.0) {
        painter.setOpacity(opacity * ambient * (1.0 - liftedShare));
        painter.drawImage(at, m_ambientResting);
    }
    if (liftedShare > 0.0) {
        painter.setOpacity(opacity * ambient * liftedShare);
        painter.drawImage(at, m_ambientLifted);
    }
    painter.setOpacity(opacity * m_contactOpacity.presentation(now));
    painter.drawImage(at, m_contact);
    painter.restore();
}

} // namespace zandrel
