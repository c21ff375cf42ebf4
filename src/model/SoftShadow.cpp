#include "model/SoftShadow.h"

#include "base/Geometry.h"
#include "model/DevicePixels.h"
#include "model/ImageAllocation.h"
#include "model/OpenCvImage.h"

#include <QImage>
#include <QPainter>
#include <QtEndian>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace zandrel {

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN, "ARGB32 pixels are read as B, G, R, A bytes");

SoftShadow SoftShadow::forTransform(const QTransform& t, const ShadowStyle& style)
{
    // QTransform maps (x, y) to (m11 x + m21 y + dx, m12 x + m22 y + dy); a vector leaves out the
    // translation: the annotations' (0, 1) becomes (m21, m22).
    const double meanScale = (std::hypot(t.m11(), t.m12()) + std::hypot(t.m21(), t.m22())) / 2.0;
    const QPointF o = style.offset;
    return {QPointF(t.m11() * o.x() + t.m21() * o.y(), t.m12() * o.x() + t.m22() * o.y()), style.blur * meanScale,
            style.alpha};
}

namespace {

// Up to this sigma (device pixels) the shadow is blurred at full resolution.
constexpr double kFullResolutionSigma = 8.0;

bool finite(const QRectF& r)
{
    return std::isfinite(r.x()) && std::isfinite(r.y()) && std::isfinite(r.width()) && std::isfinite(r.height());
}

// Adds the shadow under the layer's ink: since the shadow is black, a premultiplied pixel keeps
// its colour and only its alpha grows by (1 - ink alpha) x shadow alpha. Without memory for the
// shadow the layer is left as it was.
void castShadow(QImage& layer, const SoftShadow& shadow)
{
    const int w = layer.width();
    const int h = layer.height();
    QImage alphaImage = allocateImage(layer.size(), QImage::Format_Alpha8);
    QImage blurredImage = allocateImage(layer.size(), QImage::Format_Alpha8);
    if (alphaImage.isNull() || blurredImage.isNull())
        return;
    cv::Mat alpha = matOf(alphaImage);
    cv::Mat blurred = matOf(blurredImage);
    cv::extractChannel(matOf(layer), alpha, 3);

    const double sigma = shadow.sigma();
    if (sigma > kFullResolutionSigma) {
        // At a high zoom the gaussian is so wide that a reduced copy blurs the same, at a cost
        // that no longer grows with the zoom.
        const int k = static_cast<int>(std::ceil(sigma / (kFullResolutionSigma / 2)));
        cv::Mat reduced;
        cv::resize(alpha, reduced, cv::Size(std::max(1, w / k), std::max(1, h / k)), 0, 0, cv::INTER_AREA);
        cv::GaussianBlur(reduced, reduced, cv::Size(0, 0), sigma / k, sigma / k, cv::BORDER_CONSTANT);
        cv::resize(reduced, blurred, alpha.size(), 0, 0, cv::INTER_LINEAR);
    } else if (sigma > 0.05) {
        cv::GaussianBlur(alpha, blurred, cv::Size(0, 0), sigma, sigma, cv::BORDER_CONSTANT);
    } else {
        alpha.copyTo(blurred);
    }

    // Whole-pixel offsets (any density at zoom 1) are a plain index shift; others are resampled.
    int dx = static_cast<int>(std::lround(shadow.offset.x()));
    int dy = static_cast<int>(std::lround(shadow.offset.y()));
    cv::Mat cast = blurred;
    if (std::abs(shadow.offset.x() - dx) > 1e-6 || std::abs(shadow.offset.y() - dy) > 1e-6) {
        const cv::Matx23d shift(1, 0, shadow.offset.x(), 0, 1, shadow.offset.y());
        cv::warpAffine(blurred, alpha, shift, blurred.size(), cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
        cast = alpha;
        dx = dy = 0;
    }

    uchar* const pixels = layer.bits(); // detached once, before the threads share it
    const qsizetype bytesPerLine = layer.bytesPerLine();
    // ink' = ink + round((255 - ink) x cast x opacity / 255), in integers, the opacity in
    // thousandths.
    const int permille = static_cast<int>(std::lround(std::clamp(shadow.opacity, 0.0, 1.0) * 1000.0));
    cv::parallel_for_(
        cv::Range(0, h),
        [&](const cv::Range& rows) {
            for (int y = rows.start; y < rows.end; ++y) {
                const int sy = y - dy;
                if (sy < 0 || sy >= h)
                    continue;
                uchar* px = pixels + y * bytesPerLine;
                const uchar* s = cast.ptr<uchar>(sy);
                const int x0 = std::max(0, dx);
                const int x1 = std::min(w, w + dx);
                for (int x = x0; x < x1; ++x) {
                    const int c = s[x - dx];
                    if (c == 0) // most of a layer: the inside of a frame, the far margins
                        continue;
                    const int a = px[4 * x + 3];
                    px[4 * x + 3] = static_cast<uchar>(a + ((255 - a) * c * permille + 127500) / 255000);
                }
            }
        },
        std::max(1.0, static_cast<double>(w) * h / 65536.0));
}

} // namespace

void drawWithSoftShadow(QPainter& painter, const QRectF& inkBounds, const std::function<void(QPainter&)>& ink)
{
    drawWithSoftShadow(painter, inkBounds, SoftShadow::annotation, ink);
}

void drawWithSoftShadow(QPainter& painter, const QRectF& inkBounds, const ShadowStyle& style,
                        const std::function<void(QPainter&)>& ink)
{
    if (!painter.isActive())
        return;
    const QTransform toDevice = painter.deviceTransform();
    if (!toDevice.isInvertible())
        return;
    const SoftShadow shadow = SoftShadow::forTransform(toDevice, style);
    // Three sigmas hold all but a trace of the gaussian; one more pixel for rounding.
    const double reach = std::ceil(3.0 * shadow.sigma()) + 1.0;

    // One pixel of fringe for antialiasing.
    const QRectF inkPx = toDevice.mapRect(Geometry::standardized(inkBounds)).adjusted(-1, -1, 1, 1);
    if (!finite(inkPx))
        return;
    const QRectF castPx = inkPx.translated(shadow.offset).adjusted(-reach, -reach, reach, reach);
    const QRect visible = DevicePixels::reachable(painter);
    if (visible.isEmpty())
        return;
    // Ink just outside the visible area still casts its shadow into it.
    const double mx = reach + std::abs(shadow.offset.x());
    const double my = reach + std::abs(shadow.offset.y());
    const std::optional<QRectF> needed =
        Geometry::intersection(Geometry::unionOf(inkPx, castPx), QRectF(visible).adjusted(-mx, -my, mx, my));
    if (!needed)
        return;
    const QRectF bounds = Geometry::integral(*needed);
    const QRect layerRect(static_cast<int>(bounds.x()), static_cast<int>(bounds.y()), static_cast<int>(bounds.width()),
                          static_cast<int>(bounds.height()));
    if (layerRect.isEmpty())
        return;

    QImage layer = allocateImage(layerRect.size(), QImage::Format_ARGB32_Premultiplied);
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
    DevicePixels::drawImage(painter, layer, layerRect.topLeft());
}

} // namespace zandrel
