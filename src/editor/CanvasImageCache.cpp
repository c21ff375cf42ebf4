#include "editor/CanvasImageCache.h"

#include "model/ImageCompositor.h"

#include <QColorSpace>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace zandrel {

namespace {

// Wide enough that bilinear drawing of the small copy back to full size stays within about a
// hundredth of the full-resolution blur's contrast, small enough to be cheap on a 5K capture.
constexpr double onScreenSigmaPx = 4.0;
constexpr double blurSigmaPoints = 12.0;

bool sameRect(const QRectF& a, const QRectF& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

// A 32-bit image OpenCV can read as four 8-bit channels; premultiplied when it has alpha, so
// that averaging never bleeds the colour of transparent pixels.
QImage fourChannel(const QImage& image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return image;
    default:
        return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
}

double normalCdf(double t) { return 0.5 * std::erfc(-t / std::sqrt(2.0)); }

} // namespace

bool CanvasImageCache::SceneKey::operator==(const SceneKey& o) const
{
    return devicePx == o.devicePx && devicePixelRatio == o.devicePixelRatio &&
           sameRect(fittedImageRect, o.fittedImageRect) && image == o.image && annotations == o.annotations &&
           hiddenAnnotation == o.hiddenAnnotation && blurredBase == o.blurredBase && background == o.background &&
           border == o.border;
}

QImage CanvasImageCache::resampled(const QImage& source, const QSize& size)
{
    if (source.isNull() || size.isEmpty())
        return {};
    try {
        const QImage src = fourChannel(source);
        QImage out(size, src.format());
        if (src.isNull() || out.isNull())
            return {};
        const cv::Mat in(src.height(), src.width(), CV_8UC4, const_cast<uchar*>(src.constBits()),
                         static_cast<size_t>(src.bytesPerLine()));
        cv::Mat dst(out.height(), out.width(), CV_8UC4, out.bits(), static_cast<size_t>(out.bytesPerLine()));
        const bool shrinking = size.width() <= src.width() && size.height() <= src.height();
        cv::resize(in, dst, dst.size(), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
        if (dst.data != out.constBits())
            return {};
        out.setColorSpace(source.colorSpace());
        return out;
    } catch (const cv::Exception&) {
        return {};
    } catch (const std::bad_alloc&) {
        return {};
    }
}

std::optional<QImage> CanvasImageCache::blurredCopy(const QImage& base)
{
    if (base.isNull())
        return std::nullopt;
    // 12 image points in pixels of the image.
    const double sigmaPx = blurSigmaPoints * base.width() / std::max(pointSize(base).width(), 1.0);
    if (!std::isfinite(sigmaPx) || !(sigmaPx > 0))
        return std::nullopt;
    const double factor = std::min(1.0, onScreenSigmaPx / sigmaPx);
    const QSize smallSize(std::max(1, static_cast<int>(std::lround(base.width() * factor))),
                          std::max(1, static_cast<int>(std::lround(base.height() * factor))));
    const QImage small = smallSize == base.size() ? fourChannel(base) : resampled(base, smallSize);
    if (small.isNull())
        return std::nullopt;
    const double actual = static_cast<double>(smallSize.width()) / base.width();
    std::optional<QImage> out = ImageCompositor::blurred(small, sigmaPx * actual);
    if (!out)
        return std::nullopt;
    // Same size in points as the base image, so it lies exactly over it.
    out->setDevicePixelRatio(base.devicePixelRatio() * actual);
    return out;
}

int CanvasImageCache::shadowMargin(double sigmaPx) { return static_cast<int>(std::ceil(3.0 * std::max(sigmaPx, 0.0))) + 1; }

QImage CanvasImageCache::rectangleShadow(const QSizeF& rectPx, double sigmaPx, const QColor& color)
{
    const int margin = shadowMargin(sigmaPx);
    const int w = static_cast<int>(std::ceil(rectPx.width())) + 2 * margin;
    const int h = static_cast<int>(std::ceil(rectPx.height())) + 2 * margin;
    if (w <= 0 || h <= 0)
        return {};
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return {};
    // A gaussian blur of a box is separable: the coverage of each pixel centre is the product of
    // the blurred box's profile along each axis.
    auto profile = [sigmaPx, margin](int n, double length) {
        std::vector<double> p(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            const double c = i + 0.5 - margin;
            p[static_cast<size_t>(i)] = sigmaPx > 0.01 ? normalCdf(c / sigmaPx) - normalCdf((c - length) / sigmaPx)
                                                       : (c >= 0 && c < length ? 1.0 : 0.0);
        }
        return p;
    };
    const std::vector<double> px = profile(w, rectPx.width());
    const std::vector<double> py = profile(h, rectPx.height());
    const double a = color.alphaF();
    for (int y = 0; y < h; ++y) {
        auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double alpha = a * px[static_cast<size_t>(x)] * py[static_cast<size_t>(y)];
            const auto k = [alpha](double c) { return static_cast<int>(std::lround(255.0 * c * alpha)); };
            line[x] = qRgba(k(color.redF()), k(color.greenF()), k(color.blueF()), k(1.0));
        }
    }
    return out;
}

const QImage& CanvasImageCache::scaledBase(const ImageRef& image, const QSize& devicePx)
{
    if (image.get() != m_scaledSource.get() || devicePx != m_scaledSize) {
        m_scaledSource = image;
        m_scaledSize = devicePx;
        m_scaled = image ? resampled(*image, devicePx) : QImage();
    }
    return m_scaled;
}

const QImage* CanvasImageCache::scene(const SceneKey& key) const
{
    return m_sceneKey && *m_sceneKey == key ? &m_scene : nullptr;
}

void CanvasImageCache::storeScene(const SceneKey& key, QImage scene, const AnnotationList& annotations,
                                  const ImageRef& image)
{
    m_sceneKey = key;
    m_scene = std::move(scene);
    // Holding the list's storage and the image keeps their addresses from being reused while
    // they serve as the key.
    m_sceneAnnotations = annotations;
    m_sceneImage = image;
}

void CanvasImageCache::clear()
{
    m_scaledSource.reset();
    m_scaledSize = {};
    m_scaled = {};
    m_sceneKey.reset();
    m_scene = {};
    m_sceneAnnotations = {};
    m_sceneImage.reset();
}

} // namespace zandrel
