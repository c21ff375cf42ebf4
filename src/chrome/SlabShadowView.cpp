/*
 * Paints a slab's shadow from two cached images, ambient and contact, which castShadow makes from
 * the slab's rounded path placed reach pixels in from the view's corner. followSlab places the
 * view, rebuilding the path only when the size changes. updatePaths invalidates the render, and
 * paintEvent re-renders lazily when the size or device pixel ratio has changed, then draws both
 * layers with the look's offset and opacity.
 */
#include "chrome/SlabShadowView.h"

#include "chrome/CastShadow.h"

#include <QPainter>

#include <cmath>

namespace zandrel {

SlabShadowView::SlabShadowView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
}

void SlabShadowView::setDark(bool dark)
{
    m_dark = dark;
    update();
}

void SlabShadowView::followSlab(const QRect& slabFrame)
{
    // Checked before m_slabFrame is overwritten; the path starts at (0,0), so a pure move leaves
    // it valid.
    const bool resized = slabFrame.size() != m_slabFrame.size();
    m_slabFrame = slabFrame;
    setGeometry(slabFrame.adjusted(-reach, -reach, reach, reach));
    if (resized)
        updatePaths(m_radius);
}

void SlabShadowView::updatePaths(double radius)
{
    m_radius = radius;
    m_shadowPath = QPainterPath();
    m_shadowPath.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(m_slabFrame.size())), radius, radius);
    // An invalid size matches no widget size, so the next paint re-renders.
    m_renderedSize = QSize();
    update();
}

void SlabShadowView::setLook(double opacity, double offset)
{
    if (opacity == m_lookOpacity && offset == m_lookOffset)
        return;
    m_lookOpacity = opacity;
    m_lookOffset = offset;
    update();
}

void SlabShadowView::render()
{
    const double ratio = devicePixelRatioF();
    const QSize imagePx(static_cast<int>(std::ceil(width() * ratio)), static_cast<int>(std::ceil(height() * ratio)));
    m_renderedRatio = ratio;
    m_renderedSize = size();
    if (imagePx.isEmpty() || m_slabFrame.isEmpty()) {
        m_ambient = QImage();
        m_contact = QImage();
        return;
    }
    m_ambient = castShadow(imagePx, ratio, m_shadowPath, QPointF(reach, reach), ambientRadius, ambientOffset);
    m_contact = castShadow(imagePx, ratio, m_shadowPath, QPointF(reach, reach), contactRadius, contactOffset);
}

void SlabShadowView::paintEvent(QPaintEvent*)
{
    // A fully faded slab skips even the re-render.
    if (m_lookOpacity <= 0.0)
        return;
    if (m_renderedSize != size() || m_renderedRatio != devicePixelRatioF())
        render();
    if (m_ambient.isNull())
        return;
    QPainter p(this);
    p.translate(0, m_lookOffset);
    p.setOpacity(ambientOpacity() * m_lookOpacity);
    p.drawImage(QPointF(0, 0), m_ambient);
    p.setOpacity(contactOpacity() * m_lookOpacity);
    p.drawImage(QPointF(0, 0), m_contact);
}

} // namespace zandrel
