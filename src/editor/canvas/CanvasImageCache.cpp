#include "editor/canvas/CanvasImageCache.h"

#include "model/ImageCompositor.h"
#include "model/OpenCvImage.h"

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

// The largest power of two, at most `limit`, that divides both sides: OpenCV averages whole
// blocks of such a size several times faster than arbitrary ratios, with the same result.
int exactBlock(const QSize& size, double limit)
{
    int k = 1;
    while (2 * k <= limit && size.width() % (2 * k) == 0 && size.height() % (2 * k) == 0)
        k *= 2;
    return k;
}

QImage reducedBy(const QImage& src, int k)
{
    QImage out(src.width() / k, src.height() / k, src.format());
    if (out.isNull())
        return {};
    cv::Mat dst = matOf(out);
    cv::resize(constMatOf(src), dst, dst.size(), 0, 0, cv::INTER_AREA);
    return dst.data == out.constBits() ? out : QImage();
}

double normalCdf(double t) { return 0.5 * std::erfc(-t / std::sqrt(2.0)); }

} // namespace

bool CanvasImageCache::BaseKey::operator==(const BaseKey& o) const
{
    return devicePx == o.devicePx && devicePixelRatio == o.devicePixelRatio &&
        sameRect(fittedImageRect, o.fittedImageRect) && image == o.image && background == o.background &&
        border == o.border;
}

QImage CanvasImageCache::resampled(const QImage& source, const QSize& size)
{
    if (source.isNull() || size.isEmpty())
        return {};
    try {
        QImage src = fourChannel(source);
        if (src.isNull())
            return {};
        const double factor = std::min(static_cast<double>(src.width()) / size.width(),
                                       static_cast<double>(src.height()) / size.height());
        // Whole blocks first while the image stays at least as large as the target.
        const int k = exactBlock(src.size(), factor);
        if (k > 1)
            src = reducedBy(src, k);
        if (src.isNull())
            return {};
        QImage out(size, src.format());
        if (out.isNull())
            return {};
        cv::Mat dst = matOf(out);
        const bool shrinking = size.width() <= src.width() && size.height() <= src.height();
        if (src.size() == size)
            constMatOf(src).copyTo(dst);
        else
            cv::resize(constMatOf(src), dst, dst.size(), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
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
    QImage small;
    try {
        const QImage src = fourChannel(base);
        const int k = exactBlock(src.size(), sigmaPx / onScreenSigmaPx);
        if (k > 1) {
            small = reducedBy(src, k);
        } else {
            const double factor = std::min(1.0, onScreenSigmaPx / sigmaPx);
            const QSize smallSize(std::max(1, static_cast<int>(std::lround(base.width() * factor))),
                                  std::max(1, static_cast<int>(std::lround(base.height() * factor))));
            small = smallSize == src.size() ? src : resampled(src, smallSize);
        }
    } catch (const cv::Exception&) {
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
    if (small.isNull())
        return std::nullopt;
    const double actual = static_cast<double>(small.width()) / base.width();
    std::optional<QImage> out = ImageCompositor::blurred(small, sigmaPx * actual);
    if (!out)
        return std::nullopt;
    // Same size in points as the base image, so it lies exactly over it.
    out->setDevicePixelRatio(base.devicePixelRatio() * actual);
    return out;
}

void CanvasImageCache::paintRectangleShadow(QImage& target, const QRectF& rectPx, double sigmaPx, double alpha,
                                            const QRect& keepPx)
{
    if (target.format() != QImage::Format_ARGB32_Premultiplied || !(alpha > 0))
        return;
    // Three sigmas hold all but a trace of the gaussian.
    const double reach = 3.0 * std::max(sigmaPx, 0.0) + 1.0;
    const QRect area = QRectF(rectPx).adjusted(-reach, -reach, reach, reach).toAlignedRect() & target.rect();
    if (area.isEmpty())
        return;
    // A gaussian blur of a box is separable: the coverage at a pixel centre is the product of
    // the blurred box's profile along each axis.
    auto profile = [sigmaPx](int from, int to, double lo, double hi) {
        std::vector<double> p(static_cast<size_t>(to - from));
        for (int i = from; i < to; ++i) {
            const double c = i + 0.5;
            p[static_cast<size_t>(i - from)] = sigmaPx > 0.01
                ? normalCdf((c - lo) / sigmaPx) - normalCdf((c - hi) / sigmaPx)
                : (c >= lo && c < hi ? 1.0 : 0.0);
        }
        return p;
    };
    const std::vector<double> px = profile(area.left(), area.right() + 1, rectPx.left(), rectPx.right());
    const std::vector<double> py = profile(area.top(), area.bottom() + 1, rectPx.top(), rectPx.bottom());
    auto darken = [&](QRgb* line, int x, double rowCoverage) {
        // Premultiplied black over the pixel: every component scales by (1 - shadow alpha).
        const double a = alpha * rowCoverage * px[static_cast<size_t>(x - area.left())];
        const int keep = static_cast<int>((1.0 - a) * 256.0 + 0.5);
        const QRgb v = line[x];
        line[x] = qRgba(qRed(v) * keep >> 8, qGreen(v) * keep >> 8, qBlue(v) * keep >> 8,
                        qAlpha(v) + ((255 - qAlpha(v)) * (256 - keep) >> 8));
    };
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const double rowCoverage = py[static_cast<size_t>(y - area.top())];
        if (rowCoverage < 1e-4)
            continue;
        auto* line = reinterpret_cast<QRgb*>(target.scanLine(y));
        const bool throughKept = y >= keepPx.top() && y <= keepPx.bottom();
        for (int x = area.left(); x <= area.right(); ++x) {
            if (throughKept && x >= keepPx.left() && x <= keepPx.right()) {
                x = keepPx.right();
                continue;
            }
            darken(line, x, rowCoverage);
        }
    }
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

void CanvasImageCache::clear()
{
    m_scaledSource.reset();
    m_scaledSize = {};
    m_scaled = {};
    below.reset();
    above.reset();
    inks.clear();
    stroke.release();
}

} // namespace zandrel
