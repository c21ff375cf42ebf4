// A rounded pane of the chrome's translucent material that never takes the mouse: the backdrop of
// a quick-access card and of its button bar.
//
// There is no system material to blend with here. Blending behind the window would need what
// lies under the card, which X11 does not hand out; the card's pane is therefore the dense tint
// of the appearance, and a fully opaque one where no compositing manager makes the window
// translucent. Blending within the window (the bar over the card) uses the lighter tint through
// which the card shows.
#pragma once

#include <QColor>
#include <QWidget>

namespace zandrel {

class PassthroughVisualEffectView : public QWidget {
    Q_OBJECT
public:
    enum class Blending { behindWindow, withinWindow };

    explicit PassthroughVisualEffectView(Blending blending, QWidget* parent = nullptr);

    Blending blending() const { return m_blending; }
    double cornerRadius() const { return m_cornerRadius; }
    void setCornerRadius(double radius);
    // A border drawn inside the edge; a transparent colour or zero width draws none.
    void setBorder(const QColor& color, double width);
    // Fully opaque tint, for windows that cannot be translucent.
    void setOpaque(bool opaque);
    bool isOpaque() const { return m_opaque; }

    // The tint painted in the current appearance.
    QColor tint() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    Blending m_blending;
    double m_cornerRadius = 0.0;
    QColor m_borderColor = Qt::transparent;
    double m_borderWidth = 0.0;
    bool m_opaque = false;
};

} // namespace zandrel
