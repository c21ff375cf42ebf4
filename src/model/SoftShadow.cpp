#include "model/SoftShadow.h"

#include "model/DevicePixels.h"
#include "model/Geometry.h"

#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <opencv2/imgproc.hpp>

#include <cmath>

namespace zandrel {

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "ARGB32 pixels are read as B, G, R, A bytes");

SoftShadow SoftShadow::forTransform(const QTransform& t)
{
    // QTransform maps (x, y) to (m11 x + m21 y + dx, m12 x + m22 y + dy): the image vector (0, 1)
    // becomes (m21, m22).
    const double meanScale = (std::hypot(t.m11(), t.m12()) + std::hypot(t.m21(), t.m22())) / 2.0;
    return {QPointF(t.m21(), t.m22()), 2.0 * meanScale};
}

namespace {

bool finite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// Adds the shadow under the layer's ink: since the shadow is black, a premultiplied pixel keeps
// its colour and only its alpha grows by (1 - ink alpha) x shadow alpha.
void castShadow(QImage& layer, const SoftShadow& shadow)
{
    const int w = layer.width();
    const int h = layer.height();
    cv::Mat bgra(h, w, CV_8UC4, layer.bits(), static_cast<size_t>(layer.bytesPerLine()));
    cv::Mat alpha;
    cv::extractChannel(bgra, alpha, 3);
    cv::Mat blurred;
    const double sigma = shadow.sigma();
    if (sigma > 0.05)
        cv::GaussianBlur(alpha, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
    else
        blurred = alpha;
    cv::Mat cast;
    const cv::Matx23d shift(1, 0, shadow.offset.x(), 0, 1, shadow.offset.y());
    cv::warpAffine(blurred, cast, shift, blurred.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));

    // round(ink' = ink + (255 - ink) x cast x 0.32 / 255), in integers.
    for (int y = 0; y < h; ++y) {
        uchar* px = layer.scanLine(y);
        const uchar* s = cast.ptr<uchar>(y);
        for (int x = 0; x < w; ++x) {
            const int a = px[4 * x + 3];
            px[4 * x + 3] = static_cast<uchar>(a + ((255 - a) * s[x] * 32 + 12750) / 25500);
        }
    }
}

} // namespace

void drawWithSoftShadow(QPainter& painter, const QRectF& inkBounds, const std::function<void(QPainter&)>& ink)
{
    if (!painter.isActive())
        return;
    const QTransform toDevice = painter.deviceTransform();
    if (!toDevice.isInvertible())
        return;
    const SoftShadow shadow = SoftShadow::forTransform(toDevice);
    // Three sigmas hold all but a trace of the gaussian; one more pixel for rounding.
    const double reach = std::ceil(3.0 * shadow.sigma()) + 1.0;

    // One pixel of fringe for antialiasing.
    const QRectF inkPx = toDevice.mapRect(geom::standardized(inkBounds)).adjusted(-1, -1, 1, 1);
    if (!finite(inkPx))
        return;
    const QRectF castPx = inkPx.translated(shadow.offset).adjusted(-reach, -reach, reach, reach);
    const QRect visible = devicePixels::reachable(painter);
    if (visible.isEmpty())
        return;
    // Ink just outside the visible area still casts its shadow into it.
    const double mx = reach + std::abs(shadow.offset.x());
    const double my = reach + std::abs(shadow.offset.y());
    const std::optional<QRectF> needed =
        geom::intersection(geom::unionOf(inkPx, castPx), QRectF(visible).adjusted(-mx, -my, mx, my));
    if (!needed)
        return;
    const QRectF bounds = geom::integral(*needed);
    const QRect layerRect(static_cast<int>(bounds.x()), static_cast<int>(bounds.y()), static_cast<int>(bounds.width()),
                          static_cast<int>(bounds.height()));
    if (layerRect.isEmpty())
        return;

    QImage layer(layerRect.size(), QImage::Format_ARGB32_Premultiplied);
    if (layer.isNull()) {
        // No memory for the layer: the ink without its shadow beats no ink at all.
        painter.save();
        ink(painter);
        painter.restore();
        return;
    }
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
        p.setTransform(toDevice * QTransform::fromTranslate(-layerRect.x(), -layerRect.y()));
        ink(p);
    }
    try {
        castShadow(layer, shadow);
    } catch (const cv::Exception&) {
        // Out of memory for the blur: the layer still carries the ink.
    }
    devicePixels::drawImage(painter, layer, layerRect.topLeft());
}

} // namespace zandrel
