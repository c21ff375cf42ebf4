#include "model/ImageCompositor.h"

#include "model/AnnotationDocument.h"
#include "model/DevicePixels.h"
#include "model/Geometry.h"
#include "model/Image.h"

#include <QDebug>
#include <QPainter>

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <new>

namespace zandrel::ImageCompositor {

namespace {

// A blur region is blurred by a gaussian of 12 image points, in pixels of the image.
constexpr double blurSigmaPoints = 12.0;
// Beyond this a gaussian's kernel (six sigmas) stops being a blur of anything on a screen.
constexpr double maxSigmaPx = 2048.0;

void logFailure(const QString& why) { qWarning().noquote() << "[Zandrel]" << why; }

cv::Mat wrap(QImage& image)
{
    return cv::Mat(image.height(), image.width(), CV_8UC4, image.bits(), static_cast<size_t>(image.bytesPerLine()));
}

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

bool blurRegion(const QRectF& region, QPainter& painter)
{
    auto* image = static_cast<QImage*>(painter.device());
    const QTransform toDevice = painter.deviceTransform();
    const QRectF regionPx = geom::standardized(toDevice.mapRect(region));
    const QRect imagePx(0, 0, image->width(), image->height());
    const std::optional<QRectF> inside = geom::intersection(geom::integral(regionPx), QRectF(imagePx));
    if (!inside || inside->width() < 1 || inside->height() < 1)
        return true; // nothing of the image lies under the region

    const double sigma = std::hypot(toDevice.m11(), toDevice.m12()) * blurSigmaPoints;
    if (!std::isfinite(sigma) || sigma > maxSigmaPx) {
        logFailure(QStringLiteral("Blur failed: no usable blur strength (%1 pixels)").arg(sigma));
        return false;
    }
    const QRect p = toRect(*inside);
    // Only the region and the three sigmas around it that the gaussian reads are copied.
    const double margin = 3.0 * sigma;
    const QRect s = toRect(*geom::intersection(
        geom::integral(QRectF(p).adjusted(-margin, -margin, margin, margin)), QRectF(imagePx)));

    QImage sample = image->copy(s).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage patch(p.size(), QImage::Format_ARGB32_Premultiplied);
    if (sample.isNull() || patch.isNull()) {
        logFailure(QStringLiteral("Blur failed: no memory for a %1x%2 pixel region").arg(s.width()).arg(s.height()));
        return false;
    }
    cv::Mat sampleMat = wrap(sample);
    cv::Mat roi = sampleMat(cv::Rect(p.x() - s.x(), p.y() - s.y(), p.width(), p.height()));
    cv::Mat out = wrap(patch);
    // On a sub-matrix the filter reads the sample's pixels around the region and repeats the
    // sample's own edges (which are the image's edges, or three sigmas away) beyond them.
    cv::GaussianBlur(roi, out, cv::Size(0, 0), sigma, sigma, cv::BORDER_REPLICATE);
    if (out.data != patch.constBits()) {
        logFailure(QStringLiteral("Blur failed: the filter wrote elsewhere"));
        return false;
    }
    clipToRegion(patch, p.topLeft(), regionPx);
    devicePixels::drawImage(painter, patch, p.topLeft());
    return true;
}

} // namespace

bool drawBlur(const QRectF& rect, QPainter& painter)
{
    const QRectF region = geom::standardized(rect);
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
    QImage out(source.size(), QImage::Format_ARGB32_Premultiplied);
    if (source.isNull() || out.isNull())
        return std::nullopt;
    try {
        cv::Mat dst = wrap(out);
        cv::GaussianBlur(wrap(source), dst, cv::Size(0, 0), sigmaPx, sigmaPx, cv::BORDER_REPLICATE);
    } catch (const cv::Exception& e) {
        logFailure(QStringLiteral("Blur failed: %1").arg(QString::fromStdString(e.msg)));
        return std::nullopt;
    } catch (const std::bad_alloc&) {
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
    QImage canvas = base->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    canvas.setDevicePixelRatio(1.0);
    if (canvas.isNull()) {
        logFailure(QStringLiteral("Flatten failed: no memory for a %1x%2 pixel image").arg(w).arg(h));
        return std::nullopt;
    }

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
