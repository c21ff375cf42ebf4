/*
 * Draws a blurred drop shadow for a slab from a transparent widget that overhangs the slab by
 * reach on every side. followSlab tracks the slab's frame and rebuilds the rounded-rect path only
 * when its size changes. paintEvent re-renders two cached images, ambient and contact, whenever
 * the widget size or pixel ratio differs from the last render. It then draws both at their own
 * opacities scaled by the look opacity and shifted down by the look offset.
 */
#include "editor/chrome/SlabShadowView.h"

#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace zandrel {

namespace {

// The shape's coverage blurred, offset downward, and cut away inside the unshifted shape so
// that the shadow never shows through a translucent slab. Black with the blurred alpha.
QImage castShadow(const QSize& imagePx, double ratio, const QPainterPath& shape, double radius, double offset)
{
    QImage shadow(imagePx, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter p(&shadow);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.scale(ratio, ratio);
        // The reach translation places the shape where the slab sits inside the overhanging image;
        // offset shifts only this copy, which gets blurred.
        p.translate(SlabShadowView::reach, SlabShadowView::reach + offset);
        p.fillPath(shape, Qt::black);
    }
    // Black on transparency is all alpha: blur the alpha channel alone and write it back.
    cv::Mat alpha(shadow.height(), shadow.width(), CV_8UC1);
    for (int y = 0; y < shadow.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(shadow.constScanLine(y));
        auto* a = alpha.ptr<uchar>(y);
        for (int x = 0; x < shadow.width(); ++x)
            a[x] = static_cast<uchar>(qAlpha(row[x]));
    }
    // The radius counts as two sigmas in logical points, converted to device pixels; for example,
    // radius 8 at ratio 2 gives sigma 8. A constant border pads with zero alpha, so the edges fade
    // out.
    const double sigma = radius / 2.0 * ratio;
    cv::GaussianBlur(alpha, alpha, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
    for (int y = 0; y < shadow.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        const auto* a = alpha.ptr<uchar>(y);
        for (int x = 0; x < shadow.width(); ++x)
            row[x] = qRgba(0, 0, 0, a[x]);
    }
    QPainter p(&shadow);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.scale(ratio, ratio);
    p.translate(SlabShadowView::reach, SlabShadowView::reach);
    p.fillPath(shape, Qt::black);
    p.end();
    // With the ratio set, drawing at logical coordinates maps the device-pixel image one to one.
    shadow.setDevicePixelRatio(ratio);
    return shadow;
}

} // namespace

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
    // Only a size change needs a new path, since the path is built at the slab's own origin; a
    // pure move just shifts the geometry.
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
    // Clearing the rendered size makes the next paint re-render both images.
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
    // Size and ratio are recorded even in the empty case, so an empty slab is not re-rendered on
    // every paint.
    if (imagePx.isEmpty() || m_slabFrame.isEmpty()) {
        m_ambient = QImage();
        m_contact = QImage();
        return;
    }
    m_ambient = castShadow(imagePx, ratio, m_shadowPath, ambientRadius, ambientOffset);
    m_contact = castShadow(imagePx, ratio, m_shadowPath, contactRadius, contactOffset);
}

void SlabShadowView::paintEvent(QPaintEvent*)
{
    // A zero look opacity skips rendering entirely, so a hidden shadow costs no blur.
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
