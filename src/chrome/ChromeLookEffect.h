// The on-screen look of a chrome view: its opacity and a vertical offset, applied when the view
// is drawn and never to its geometry.
//
// The readable state of a chrome view (its frame, hidden flag and alpha) stays where its owner
// put it while only the look fades and rises, so layouts and callers that read a bar's frame
// during an animation see the resting values. Qt widgets have neither an alpha nor a layer
// transform; a graphics effect gives both and composes with the effects of nested views.
#pragma once

#include <QGraphicsEffect>

namespace zandrel {

class ChromeLookEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    explicit ChromeLookEffect(QObject* parent = nullptr);

    double opacity() const { return m_opacity; }
    // Downward offset in logical pixels (y grows down).
    double offset() const { return m_offset; }

    void setLook(double opacity, double offset);

    QRectF boundingRectFor(const QRectF& sourceRect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    double m_opacity = 1.0;
    double m_offset = 0.0;
};

} // namespace zandrel
