// The capture inside a quick-access card: a rounded mount holding the capture's blurred copy
// (aspect-filled, dimmed) behind the sharp thumbnail (aspect-fitted, never enlarged, rendered at
// two pixels per point), both with a hairline border and a soft shadow.
//
// While the card is hovered the whole group recedes: it scales down about its top centre so that
// the lower part of the card is left to the caption and the buttons. The recede scale and the
// group's opacity are animated values whose model values are what geometry reads (sharpFrame),
// so a hovered card reports its receded frame at once. Takes no clicks.
//
// The view covers the whole card, so that the group's shadow may fall outside the holder (the
// rectangle the group occupies); every rectangle below is in the holder's coordinates.
#pragma once

#include "panel/card/CardAnimation.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QWidget>

#include <optional>

namespace zandrel {

class CardThumbnailView : public QWidget {
    Q_OBJECT
public:
    static constexpr double mountRadius = 9.0;

    // The view covers `frame` of the card; the holder is `holder` within the view. Images and
    // rectangles are set by the card.
    CardThumbnailView(const QRect& frame, const QRectF& holder, QWidget* parent = nullptr);

    QRectF holder() const { return m_holder; }

    void setBackdrop(std::optional<QImage> blurred, const QRectF& fillRect);
    void setSharp(std::optional<QImage> thumbnail, const QRectF& fitRect);
    void setBorderColor(const QColor& color);

    // The sharp thumbnail's rectangle in the holder, unreceded.
    QRectF sharpRect() const { return m_sharpRect; }
    const std::optional<QImage>& sharpImage() const { return m_sharp; }
    bool hasBackdrop() const { return m_backdrop.has_value(); }

    // The recede scale about the top centre (1 at rest) and the group's opacity.
    CardAnimation& recede() { return m_recede; }
    const CardAnimation& recede() const { return m_recede; }
    CardAnimation& fade() { return m_fade; }
    const CardAnimation& fade() const { return m_fade; }

    // A rectangle of the holder under the recede scale's model value.
    QRectF receded(const QRectF& rect) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void renderShadows(double ratio);

    QRectF m_holder;
    std::optional<QImage> m_backdrop;
    QRectF m_fillRect;
    std::optional<QImage> m_sharp;
    QRectF m_sharpRect;
    QColor m_borderColor;
    CardAnimation m_recede{1.0};
    CardAnimation m_fade{0.0};
    QImage m_groupShadow;
    QImage m_sharpShadow;
    double m_shadowRatio = 0.0;
};

} // namespace zandrel
