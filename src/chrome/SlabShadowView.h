// The two-layer soft shadow of a slab: a wide ambient shadow and a tight contact shadow, both
// cast downward and shown only outside the slab's rounded shape.
//
// A Qt child widget is clipped to its own rectangle, so the shadow cannot be a child of the
// slab: it is a click-through sibling stacked right under the slab in the same parent, covering
// the slab's frame outset by the 60-pixel reach of the shadow. The slab keeps it in step with its
// frame, hidden flag, on-screen opacity and rise. The blurred shadows are rendered once per size
// and appearance, not on every paint.
#pragma once

#include <QImage>
#include <QPainterPath>
#include <QWidget>

namespace zandrel {

class SlabShadowView : public QWidget {
    Q_OBJECT
public:
    // How far the shadow may reach outside the slab on every side.
    static constexpr int reach = 60;
    // Shadow radius (a blur extent: the gaussian's sigma is half of it) and downward offset.
    static constexpr double ambientRadius = 10.0;
    static constexpr double ambientOffset = 3.0;
    static constexpr double contactRadius = 3.0;
    static constexpr double contactOffset = 1.0;

    explicit SlabShadowView(QWidget* parent = nullptr);

    bool dark() const { return m_dark; }
    // Sets the opacities of the appearance: ambient 0.34 dark / 0.22 light, contact 0.24 / 0.14.
    void setDark(bool dark);
    double ambientOpacity() const { return m_dark ? 0.34 : 0.22; }
    double contactOpacity() const { return m_dark ? 0.24 : 0.14; }

    // Places the view around a slab frame (in the shared parent's coordinates).
    void followSlab(const QRect& slabFrame);
    QRect slabFrame() const { return m_slabFrame; }

    // Renews the shadow shapes for the slab's current size: the rounded rectangle of the slab
    // with the given corner radius.
    void updatePaths(double radius);
    QPainterPath shadowPath() const { return m_shadowPath; }

    // The slab's on-screen opacity and downward offset, which the shadow shares.
    void setLook(double opacity, double offset);
    double lookOpacity() const { return m_lookOpacity; }
    double lookOffset() const { return m_lookOffset; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void render();

    QRect m_slabFrame;
    QPainterPath m_shadowPath;
    double m_radius = 0.0;
    bool m_dark = true;
    double m_lookOpacity = 1.0;
    double m_lookOffset = 0.0;
    QImage m_ambient;
    QImage m_contact;
    double m_renderedRatio = 0.0;
    QSize m_renderedSize;
};

} // namespace zandrel
