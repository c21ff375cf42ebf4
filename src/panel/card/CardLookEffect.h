// The look of a quick-access card as a whole: its scale (the arrival spring and the hover lift),
// its opacity (the arrival fade), the shrink and fade of a dismissal, and its soft shadow,
// applied when the card is drawn and never to its geometry.
//
// Qt widgets have neither layer transforms nor a way to draw outside their own rectangle; a
// graphics effect on the card does both: it draws the shadow into the window's margin around the
// card and the card itself through the transformation. Where no compositing manager makes the
// window translucent, the window is shaped to the card and nothing may show around it: the
// effect is then switched off and the card is painted plainly, without shadow, fades or scaling.
#pragma once

#include "panel/card/CardAnimation.h"

#include <QGraphicsEffect>
#include <QPointF>

namespace zandrel {

class SoftShadowView;

class CardLookEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    CardLookEffect(SoftShadowView* shadow, QObject* parent = nullptr);

    // The card's scale about its centre and its opacity.
    CardAnimation& scale() { return m_scale; }
    const CardAnimation& scale() const { return m_scale; }
    CardAnimation& opacity() { return m_opacity; }
    const CardAnimation& opacity() const { return m_opacity; }

    // The dismissal: a scale about a point of the card (the window's centre) and an opacity.
    CardAnimation& dismissScale() { return m_dismissScale; }
    CardAnimation& dismissOpacity() { return m_dismissOpacity; }
    void setDismissCentre(QPointF centre) { m_dismissCentre = centre; }

    bool translucent() const { return m_translucent; }
    void setTranslucent(bool translucent);

    bool animating(double now) const;

    QRectF boundingRectFor(const QRectF& sourceRect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    SoftShadowView* m_shadow;
    CardAnimation m_scale{1.0};
    CardAnimation m_opacity{1.0};
    CardAnimation m_dismissScale{1.0};
    CardAnimation m_dismissOpacity{1.0};
    QPointF m_dismissCentre;
    bool m_translucent = true;
};

} // namespace zandrel
