// The soft shadow under a quick-access card: a wide ambient shadow and a tight contact shadow,
// both cast downward and shown only outside the card's rounded shape, so they never darken the
// translucent card itself. It deepens and widens while the card is lifted (hovered) and is a
// little denser in the dark appearance.
//
// A Qt child is clipped to its own rectangle, and the card's margin, where the shadow falls, lies
// outside the card. So this view sits inside the card (its frame is the card's bounds, it takes
// no clicks) and holds the shadow's state and pictures, while the card's look effect draws them
// around the card (paintShadow). The blurred pictures are rendered once per size and pixel ratio.
#pragma once

#include "panel/card/CardAnimation.h"

#include <QImage>
#include <QPainterPath>
#include <QWidget>

namespace zandrel {

class SoftShadowView : public QWidget {
    Q_OBJECT
public:
    // How far the shadows may reach outside the card on every side.
    static constexpr int reach = 48;
    static constexpr double ambientOffset = 5.0;
    static constexpr double contactOffset = 1.5;
    static constexpr double contactRadius = 5.0;

    // The card's outline in its own coordinates; the frame is the card's bounds.
    SoftShadowView(const QPainterPath& cardPath, const QRect& frame, QWidget* parent = nullptr);

    bool dark() const { return m_dark; }
    void setDark(bool dark) { m_dark = dark; }
    bool lifted() const { return m_lifted; }
    void setLifted(bool lifted) { m_lifted = lifted; }

    // Applies dark and lifted: ambient opacity 0.38 dark / 0.3 light, plus 0.08 when lifted;
    // ambient radius 20 lifted / 16 resting; contact opacity 0.28 dark / 0.2 light. Animated, the
    // change eases out over 0.25 s from what is on screen.
    void update(bool animated);

    // The model values the last update set.
    double ambientOpacity() const { return m_ambientOpacity.model(); }
    double ambientRadius() const { return m_ambientRadius.model(); }
    double contactOpacity() const { return m_contactOpacity.model(); }

    bool animating(double now) const;

    // Draws both shadows around the card through the painter, which is in the card's coordinates.
    void paintShadow(QPainter& painter, double now);

private:
    void render(double ratio);

    QPainterPath m_cardPath;
    bool m_dark = true;
    bool m_lifted = false;
    CardAnimation m_ambientOpacity;
    CardAnimation m_ambientRadius;
    CardAnimation m_contactOpacity;
    // The ambient shadow at the resting and the lifted radius: the radius eases by blending them.
    QImage m_ambientResting;
    QImage m_ambientLifted;
    QImage m_contact;
    double m_renderedRatio = 0.0;
};

} // namespace zandrel
