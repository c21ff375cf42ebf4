#include "model/ImageCompositor.h"

#include "base/Geometry.h"
#include "base/Image.h"
#include "model/AnnotationDocument.h"
#include "model/DevicePixels.h"
#include "model/ImageAllocation.h"
#include "model/OpenCvImage.h"

#include <QColorSpace>
#include <QDebug>
#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace zandrel::ImageCompositor {

namespace {

// A blur region is blurred by a gaussian of 12 image points, in pixels of the image.
constexpr double blurSigmaPoints = 12.0;
// Far beyond any display density (12 points at density 2 is 24 pixels); past it the kernel of
// six sigmas would take seconds per region. Such a blur fails rather than stalls.
constexpr double maxSigmaPx = 2048.0;

void logFailure(const QString& why) { qWarning().noquote() << "[Zandrel]" << why; }

QRect toRect(const QRectF& r)
{
    return QRect(static_cast<int>(r.x()), static_cast<int>(r.y()), static_cast<int>(r.width()),
                 static_cast<int>(r.height()));
}

// Share of the pixel span [i, i + 1) inside [lo, hi].
double coverage(int i, double lo, double hi)
{
    return std::clamp(std::min(hi, i + 1.0) - std::max(lo, static_cast<double>(i)), 0.0, 1.0);
}

// Scales the patch's premultiplied pixels by how much of each lies inside the region, so the
// region's fractional edges blend like an antialiased clip instead of snapping to whole pixels.
void clipToRegion(QImage& patch, const QPoint& origin, const QRectF& regionPx)
{
    const int w = patch.width();
    std::vector<double> cols(static_cast<size_t>(w));
    for (int x = 0; x < w; ++x)
        cols[static_cast<size_t>(x)] = coverage(origin.x() + x, regionPx.left(), regionPx.right());
    for (int y = 0; y < patch.height(); ++y) {
        const double cy = coverage(origin.y() + y, regionPx.top(), regionPx.bottom());
        uchar* px = patch.scanLine(y);
        for (int x = 0; x < w; ++x) {
            const double c = cy * cols[static_cast<size_t>(x)];
            if (c >= 1.0)
                continue;
            for (int k = 0; k < 4; ++k)
                px[4 * x + k] = static_cast<uchar>(std::lround(px[4 * x + k] * c));
        }
    }
}

// Column strips of at least this many pixels are blurred in parallel. Columns, not rows: the
// vertical pass needs three sigmas of rows above and below each strip, which every column strip
// reads once anyway, while row strips would each filter those extra rows again.
constexpr int kMinStripWidth = 48;

// The gaussian of the source's pixels under p (a sub-matrix: the filter reads the pixels around
// it, and repeats the source's own edges beyond them) into patch.
void gaussianInto(const cv::Mat& source, const QRect& p, QImage& patch, double sigma)
{
    cv::Mat out = matOf(patch);
    const int strips = std::clamp(p.width() / kMinStripWidth, 1, 4 * std::max(1, cv::getNumThreads()));
    cv::parallel_for_(cv::Range(0, strips), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i) {
            const int x0 = p.width() * i / strips;
            const int x1 = p.width() * (i + 1) / strips;
            cv::Mat dst = out(cv::Rect(x0, 0, x1 - x0, p.height()));
            cv::GaussianBlur(source(cv::Rect(p.x() + x0, p.y(), x1 - x0, p.height())), dst, cv::Size(0, 0), sigma,
                             sigma, cv::BORDER_REPLICATE);
            if (dst.data != out.ptr(0, x0))
                throw cv::Exception(cv::Error::StsInternal, "the filter wrote elsewhere", __func__, __FILE__, __LINE__);
        }
    });
}

bool blurRegion(const QRectF& region, QPainter& painter)
{
    auto* image = static_cast<QImage*>(painter.device());
    const QTransform toDevice = painter.deviceTransform();
    const QRectF regionPx = Geometry::standardized(toDevice.mapRect(region));
    const QRect imagePx(0, 0, image->width(), image->height());
    const std::optional<QRectF> inside = Geometry::intersection(Geometry::integral(regionPx), QRectF(imagePx));
    if (!inside || inside->width() < 1 || inside->height() < 1)
        return true; // nothing of the image lies under the region

    const double sigma = std::hypot(toDevice.m11(), toDevice.m12()) * blurSigmaPoints;
    if (!std::isfinite(sigma) || sigma > maxSigmaPx) {
        logFailure(QStringLiteral("Blur failed: no usable blur strength (%1 pixels)").arg(sigma));
        return false;
    }
    const QRect p = toRect(*inside);
    QImage patch = allocateImage(p.size(), QImage::Format_ARGB32_Premultiplied);
    if (patch.isNull()) {
        logFailure(QStringLiteral("Blur failed: no memory for a %1x%2 pixel region").arg(p.width()).arg(p.height()));
        return false;
    }

    const QImage::Format format = image->format();
    if (format == QImage::Format_ARGB32_Premultiplied || format == QImage::Format_RGB32) {
        // The painter draws straight into the image's memory, so what it holds so far is read in
        // place: nothing is copied but the blurred region itself.
        gaussianInto(constMatOf(*image), p, patch, sigma);
    } else {
        // Other formats: only the region and the three sigmas around it that the gaussian reads.
        const double margin = 3.0 * sigma;
        const QRect s = toRect(*Geometry::intersection(
            Geometry::integral(QRectF(p).adjusted(-margin, -margin, margin, margin)), QRectF(imagePx)));
        QImage sample = image->copy(s).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (sample.isNull()) {
            logFailure(
                QStringLiteral("Blur failed: no memory for a %1x%2 pixel sample").arg(s.width()).arg(s.height()));
            return false;
        }
        gaussianInto(constMatOf(sample), p.translated(-s.topLeft()), patch, sigma);
    }
    clipToRegion(patch, p.topLeft(), regionPx);
    DevicePixels::drawImage(painter, patch, p.topLeft());
    return true;
}

} // namespace

bool drawBlur(const QRectF& rect, QPainter& painter)
{
    const QRectF region = Geometry::standardized(rect);
    if (!(region.width() >= 1) || !(region.height() >= 1))
        return true; // a click with the blur tool: nothing to hide
    if (!painter.isActive() || painter.device()->devType() != QInternal::Image) {
        logFailure(QStringLiteral("Blur failed: the painter draws into no image that could be read back"));
        return false;
    }
    try {
        return blurRegion(region, painter);
    } catch (const cv::Exception& e) {
        logFailure(QStringLiteral("Blur failed: %1").arg(QString::fromStdString(e.msg)));
    } catch (const std::bad_alloc&) {
        logFailure(QStringLiteral("Blur failed: out of memory"));
    }
    return false;
}

std::optional<QImage> blurred(const QImage& image, double sigmaPx)
{
    if (image.isNull() || !std::isfinite(sigmaPx) || sigmaPx < 0 || sigmaPx > maxSigmaPx)
        return std::nullopt;
    QImage source = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage out = allocateImage(source.size(), QImage::Format_ARGB32_Premultiplied);
    if (source.isNull() || out.isNull()) {
        logFailure(
            QStringLiteral("Blur failed: no memory for a %1x%2 pixel image").arg(image.width()).arg(image.height()));
        return std::nullopt;
    }
    try {
        gaussianInto(constMatOf(source), source.rect(), out, sigmaPx);
    } catch (const cv::Exception& e) {
        logFailure(QStringLiteral("Blur failed: %1").arg(QString::fromStdString(e.msg)));
        return std::nullopt;
    } catch (const std::bad_alloc&) {
        logFailure(QStringLiteral("Blur failed: out of memory"));
        return std::nullopt;
    }
    out.setDevicePixelRatio(image.devicePixelRatio());
    out.setColorSpace(source.colorSpace());
    return out;
}

std::optional<QImage> render(const AnnotationDocument& document)
{
    const ImageRef& base = document.baseImage();
    if (!base || base->isNull())
        return std::nullopt;
    const int w = base->width();
    const int h = base->height();
    const QSizeF pt = pointSize(*base);
    if (w < 1 || h < 1 || !(pt.width() > 0) || !(pt.height() > 0))
        return std::nullopt;

    // Painted at pixel ratio 1 with an explicit image-to-pixel scale, so every annotation draws
    // through exactly the transformation the shadows and blurs are derived from.
    QImage canvas = allocateImage(base->size(), QImage::Format_ARGB32_Premultiplied);
    if (canvas.isNull()) {
        logFailure(QStringLiteral("Flatten failed: no memory for a %1x%2 pixel image").arg(w).arg(h));
        return std::nullopt;
    }
    if (base->format() == QImage::Format_ARGB32_Premultiplied) {
        const size_t row = static_cast<size_t>(w) * 4;
        for (int y = 0; y < h; ++y)
            std::memcpy(canvas.scanLine(y), base->constScanLine(y), row);
    } else {
        QPainter copier(&canvas);
        copier.setCompositionMode(QPainter::CompositionMode_Source);
        copier.drawImage(QRectF(0, 0, w, h), *base, QRectF(0, 0, w, h));
    }
    canvas.setColorSpace(base->colorSpace());

    AnnotationList ordered = document.annotations();
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const AnyAnnotation& a, const AnyAnnotation& b) { return a.zIndex() < b.zIndex(); });
    {
        QPainter painter(&canvas);
        if (!painter.isActive()) {
            logFailure(QStringLiteral("Flatten failed: cannot paint on the image"));
            return std::nullopt;
        }
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.setTransform(QTransform::fromScale(w / pt.width(), h / pt.height()));
        for (const AnyAnnotation& annotation : ordered) {
            if (const auto* blur = annotation.as<BlurAnnotation>()) {
                // A blur is redaction: an export that shows what it should hide is worse than none.
                if (!drawBlur(QRectF(blur->origin, blur->size), painter)) {
                    logFailure(QStringLiteral("Flatten failed: a blur region could not be blurred"));
                    return std::nullopt;
                }
            } else {
                annotation.draw(painter);
            }
        }
    }
    canvas.setDevicePixelRatio(base->devicePixelRatio());
    return canvas;
}

} // namespace zandrel::ImageCompositor
