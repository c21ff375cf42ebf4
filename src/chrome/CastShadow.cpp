/*
 * Renders the shape in black, shifted down, and blurs only the alpha with OpenCV. It then erases
 * the unshifted shape from the result, leaving the shadow outside the shape alone.
 */
#include "chrome/CastShadow.h"

#include <QPainter>

#include <opencv2/imgproc.hpp>

namespace zandrel {

QImage castShadow(const QSize& imagePx, double ratio, const QPainterPath& shape, QPointF origin, double radius,
                  double offset)
{
    QImage shadow(imagePx, QImage::Format_ARGB32_Premultiplied);
    shadow.fill(Qt::transparent);
    {
        QPainter p(&shadow);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.scale(ratio, ratio);
        // The offset is applied only here; the later cut uses origin alone, so the hole sits where
        // the shape itself is drawn.
        p.translate(origin.x(), origin.y() + offset);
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
    // Sigma is in device pixels: a radius of 8 at ratio 2 gives sigma 8. A radius of zero skips
    // the blur. The constant border lets the shadow fade to nothing at the image edges.
    const double sigma = radius / 2.0 * ratio;
    if (sigma > 0)
        cv::GaussianBlur(alpha, alpha, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
    for (int y = 0; y < shadow.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(shadow.scanLine(y));
        const auto* a = alpha.ptr<uchar>(y);
        for (int x = 0; x < shadow.width(); ++x)
            row[x] = qRgba(0, 0, 0, a[x]);
    }
    QPainter p(&shadow);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Clear mode erases the pixels under the shape, with partly covered edge pixels erased in
    // part.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.scale(ratio, ratio);
    p.translate(origin);
    p.fillPath(shape, Qt::black);
    p.end();
    shadow.setDevicePixelRatio(ratio);
    return shadow;
}

} // namespace zandrel
