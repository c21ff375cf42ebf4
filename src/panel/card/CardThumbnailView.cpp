/*
 * Paints a card's thumbnail group: a rounded holder with a soft shadow, and clipped inside it the
 * blurred backdrop, a dark dim and the sharp thumbnail with its own shadow and hairline border,
 * then the holder's border on top. The whole group is faded by m_fade and shrunk by m_recede about
 * the holder's top centre, both read at the card clock's current time. Shadow bitmaps are cast
 * lazily at the widget's device pixel ratio and cast again when that ratio changes or a new sharp
 * rectangle arrives.
 */
#include "panel/card/CardThumbnailView.h"

#include "chrome/CastShadow.h"

#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace zandrel {

namespace {

// Shadows of the group (the rounded holder) and of the sharp thumbnail: blur extent, downward
// offset, opacity; pictures are cast with room for the blur around the shape.
constexpr double groupShadowRadius = 5.0;
constexpr double groupShadowOffset = 2.0;
constexpr double groupShadowOpacity = 0.22;
constexpr double sharpShadowRadius = 4.0;
constexpr double sharpShadowOffset = 1.5;
constexpr double sharpShadowOpacity = 0.3;
// Room on each side of a shadow bitmap; the bitmap is drawn shifted back by this amount, so the
// shape lands on its own rectangle while the blur spreads into the margin.
constexpr double shadowRoom = 12.0;
constexpr double dimAlpha = 0.18;

// For a 220 x 140 holder at ratio 2 this gives (220 + 24) x 2 by (140 + 24) x 2 = 488 x 328
// pixels, with the shape placed 12 points in.
QImage shadowOf(const QPainterPath& shape, const QSizeF& size, double ratio, double radius, double offset)
{
    const QSize px(static_cast<int>(std::ceil((size.width() + 2 * shadowRoom) * ratio)),
                   static_cast<int>(std::ceil((size.height() + 2 * shadowRoom) * ratio)));
    return castShadow(px, ratio, shape, QPointF(shadowRoom, shadowRoom), radius, offset);
}

void strokeInside(QPainter& p, const QRectF& rect, double radius, const QColor& color)
{
    // A layer border of width 1 lies inside the layer's bounds.
    p.setPen(QPen(color, 1.0));
    p.setBrush(Qt::NoBrush);
    // Inset by half a pixel so the 1-wide pen covers the rectangle's outermost pixels instead of
    // straddling its edge; the corner radius shrinks by the same amount to stay concentric.
    const QRectF edge = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    if (radius > 0)
        p.drawRoundedRect(edge, radius - 0.5, radius - 0.5);
    else
        p.drawRect(edge);
}

} // namespace

CardThumbnailView::CardThumbnailView(const QRect& frame, const QRectF& holder, QWidget* parent)
    : QWidget(parent), m_holder(holder)
{
    setGeometry(frame);
    // The view only paints; mouse events pass through to the card beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
}

void CardThumbnailView::setBackdrop(std::optional<QImage> blurred, const QRectF& fillRect)
{
    m_backdrop = std::move(blurred);
    m_fillRect = fillRect;
    update();
}

void CardThumbnailView::setSharp(std::optional<QImage> thumbnail, const QRectF& fitRect)
{
    m_sharp = std::move(thumbnail);
    m_sharpRect = fitRect;
    // A zero ratio never equals a real device ratio, so the next paint casts both shadows again
    // for the new rectangle.
    m_shadowRatio = 0.0;
    update();
}

void CardThumbnailView::setBorderColor(const QColor& color)
{
    m_borderColor = color;
    update();
}

QRectF CardThumbnailView::receded(const QRectF& rect) const
{
    // About the top centre of the holder: x towards the middle, y towards the top edge.
    const double s = m_recede.model();
    const double cx = m_holder.width() / 2.0;
    // Uses the recede's model value where paintEvent uses its presentation value. With s = 0.9 and
    // a 220-wide holder, a rectangle at x 0 moves to 110 + (0 - 110) x 0.9 = 11, while y only
    // scales towards 0.
    return QRectF(cx + (rect.x() - cx) * s, rect.y() * s, rect.width() * s, rect.height() * s);
}

void CardThumbnailView::renderShadows(double ratio)
{
    m_shadowRatio = ratio;
    QPainterPath group;
    group.addRoundedRect(QRectF(QPointF(0, 0), m_holder.size()), mountRadius, mountRadius);
    m_groupShadow = shadowOf(group, m_holder.size(), ratio, groupShadowRadius, groupShadowOffset);
    QPainterPath sharp;
    sharp.addRect(QRectF(QPointF(0, 0), m_sharpRect.size()));
    m_sharpShadow = m_sharpRect.isEmpty()
        ? QImage()
        : shadowOf(sharp, m_sharpRect.size(), ratio, sharpShadowRadius, sharpShadowOffset);
}

void CardThumbnailView::paintEvent(QPaintEvent*)
{
    const double now = cardNow();
    const double opacity = m_fade.presentation(now);
    if (opacity <= 0.0)
        return;
    if (m_shadowRatio != devicePixelRatioF())
        renderShadows(devicePixelRatioF());

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.setOpacity(opacity);
    // The group in holder coordinates, receded about the holder's top centre.
    const double s = m_recede.presentation(now);
    // The same transform as receded(), so the painted geometry and the computed one agree.
    p.translate(m_holder.topLeft());
    p.translate(m_holder.width() / 2.0, 0);
    p.scale(s, s);
    p.translate(-m_holder.width() / 2.0, 0);

    const QRectF b(QPointF(0, 0), m_holder.size());
    p.save();
    p.setOpacity(opacity * groupShadowOpacity);
    p.drawImage(QPointF(-shadowRoom, -shadowRoom), m_groupShadow);
    p.restore();

    QPainterPath mount;
    mount.addRoundedRect(b, mountRadius, mountRadius);
    p.save();
    // The clip keeps the backdrop, the dim and the sharp shadow inside the rounded holder; the
    // holder's own shadow was drawn before the clip so that it can spread outside.
    p.setClipPath(mount);
    if (m_backdrop)
        p.drawImage(m_fillRect, *m_backdrop);
    p.fillRect(b, QColor(0, 0, 0, static_cast<int>(std::lround(dimAlpha * 255))));
    if (m_sharp && !m_sharpRect.isEmpty()) {
        p.save();
        p.setOpacity(opacity * sharpShadowOpacity);
        p.drawImage(m_sharpRect.topLeft() - QPointF(shadowRoom, shadowRoom), m_sharpShadow);
        p.restore();
        p.drawImage(m_sharpRect, *m_sharp);
        strokeInside(p, m_sharpRect, 0.0, m_borderColor);
    }
    p.restore();
    // Drawn after the clip is restored, so the holder's border is not clipped at the rounded edge.
    strokeInside(p, b, mountRadius, m_borderColor);
}

} // namespace zandrel
