#include "panel/card/CardImageOperations.h"

#include "base/Geometry.h"
#include "base/Image.h"
#include "model/OpenCvImage.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <vector>

namespace zandrel {

namespace {

constexpr double backdropWidth = 72.0;
constexpr double backdropSigma = 8.0;

bool hasPixels(const QImage& image) { return !image.isNull() && image.width() > 0 && image.height() > 0; }

// Averaging needs premultiplied colour, and the OpenCV views need 32-bit pixels.
QImage averagingFormat(const QImage& image)
{
    if (image.format() == QImage::Format_RGB32 || image.format() == QImage::Format_ARGB32_Premultiplied)
        return image;
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Area-averages src into a new image of the given pixel size.
QImage resized(const QImage& src, QSize size)
{
    QImage out(size, src.format());
    if (out.isNull())
        return {};
    const cv::Mat from = constMatOf(src);
    cv::Mat to = matOf(out);
    const bool shrinking = size.width() <= src.width() && size.height() <= src.height();
    cv::resize(from, to, to.size(), 0, 0, shrinking ? cv::INTER_AREA : cv::INTER_LINEAR);
    return out;
}

} // namespace

CardImageSource::CardImageSource(const QImage& image) : m_image(image)
{
    if (!hasPixels(image))
        return;
    const QImage pixels = averagingFormat(image);
    // The thumbnail this image gets, in pixels: its point size fitted into the holder, twice over.
    const QRectF fitted = aspectFitRect(pointSize(image), QRectF(0, 0, holderWidth, holderHeight));
    const double needW = std::max(1.0, fitted.width() * thumbnailScale);
    const double needH = std::max(1.0, fitted.height() * thumbnailScale);
    // Halved while a half is still no smaller than the thumbnail: OpenCV averages 2 x 2 blocks
    // in one vectorised pass, several times faster than one area reduction by the whole factor.
    // An odd last row or column is left out at each step, invisible at this size.
    std::vector<QSize> steps{pixels.size()};
    while (steps.back().width() / 2 >= needW && steps.back().height() / 2 >= needH)
        steps.emplace_back(steps.back().width() / 2, steps.back().height() / 2);
    if (steps.size() == 1) {
        m_reduced = pixels;
        return;
    }
    QImage reduced(steps.back(), pixels.format());
    if (reduced.isNull()) {
        m_reduced = pixels;
        return;
    }
    // A few rows of the capture at a time go down every step to their rows of the reduced copy,
    // each 2 x 2 block as the whole halving would average it. Whole halves of a 4K capture would
    // be ten megabytes of fresh memory for each card, and fresh memory costs a fault a page.
    const std::size_t levels = steps.size() - 1;
    const int bandRows = std::max(1, 64 >> levels); // rows of the reduced copy per band
    std::vector<cv::Mat> bands(levels); // the band at each step but the last
    for (std::size_t level = 1; level < levels; ++level)
        bands[level] = cv::Mat(bandRows << (levels - level), steps[level].width(), CV_8UC4);
    const cv::Mat whole = constMatOf(pixels);
    cv::Mat to = matOf(reduced);
    for (int row = 0; row < reduced.height(); row += bandRows) {
        const int rows = std::min(bandRows, reduced.height() - row);
        cv::Mat from = whole(cv::Rect(0, row << levels, steps[1].width() * 2, rows << levels));
        for (std::size_t level = 1; level <= levels; ++level) {
            const int height = rows << (levels - level);
            cv::Mat into = level == levels ? to.rowRange(row, row + rows) : bands[level].rowRange(0, height);
            cv::resize(from, into, into.size(), 0, 0, cv::INTER_AREA);
            if (level < levels)
                from = into(cv::Rect(0, 0, steps[level + 1].width() * 2, height));
        }
    }
    m_reduced = std::move(reduced);
}

std::optional<QColor> imageAccentColor(const CardImageSource& source)
{
    const QImage& reduced = source.reduced();
    if (!hasPixels(reduced))
        return std::nullopt;
    // Premultiplied channels averaged, as a 1 x 1 premultiplied bitmap would hold them.
    const cv::Scalar mean = cv::mean(constMatOf(reduced));
    const QColor rgb = QColor::fromRgbF(static_cast<float>(mean[2] / 255.0), static_cast<float>(mean[1] / 255.0),
                                        static_cast<float>(mean[0] / 255.0));
    const float hue = std::max(0.0f, rgb.hsvHueF());
    const float saturation = std::min(rgb.hsvSaturationF(), 0.5f);
    const float brightness = std::clamp(rgb.valueF(), 0.35f, 0.75f);
    return QColor::fromHsvF(hue, saturation, brightness, 1.0f);
}

std::optional<QImage> blurredBackdropImage(const CardImageSource& source)
{
    const QImage& reduced = source.reduced();
    if (!hasPixels(reduced) || !hasPixels(source.image()))
        return std::nullopt;
    // 72 pixels wide for the full image: the reduced copy has the same proportions.
    const double scale = backdropWidth / source.image().width();
    const QSize size(static_cast<int>(backdropWidth),
                     std::max(1, static_cast<int>(std::ceil(source.image().height() * scale - 1e-9))));
    QImage small = resized(reduced, size);
    if (small.isNull())
        return std::nullopt;
    cv::Mat mat = matOf(small);
    cv::GaussianBlur(mat, mat, cv::Size(0, 0), backdropSigma, backdropSigma, cv::BORDER_REPLICATE);
    return small;
}

namespace {

// The size scaled to meet the rectangle on the side the scale is taken from. That side is set to
// the rectangle's own length rather than multiplied by a rounded ratio, so a fitted side never
// lands a hair past a whole number and made integral grows by a point (400 x 0.55 is 220.00...03).
QSizeF scaledToMeet(const QSizeF& size, const QRectF& rect, bool fill)
{
    const double byWidth = rect.width() / size.width();
    const double byHeight = rect.height() / size.height();
    const bool widthDecides = fill ? byWidth >= byHeight : byWidth <= byHeight;
    if (widthDecides)
        return {rect.width(), size.height() * rect.width() / size.width()};
    return {size.width() * rect.height() / size.height(), rect.height()};
}

QRectF centredIntegral(const QSizeF& scaled, const QRectF& rect)
{
    const QPointF centre = Geometry::mid(rect);
    return Geometry::integral(
        QRectF(centre.x() - scaled.width() / 2, centre.y() - scaled.height() / 2, scaled.width(), scaled.height()));
}

} // namespace

QRectF aspectFitRect(const QSizeF& size, const QRectF& rect)
{
    if (!(size.width() > 0) || !(size.height() > 0))
        return rect;
    // Never enlarged: a size that fits already keeps its own.
    const bool fits = size.width() <= rect.width() && size.height() <= rect.height();
    return centredIntegral(fits ? size : scaledToMeet(size, rect, false), rect);
}

QRectF aspectFillRect(const QSizeF& size, const QRectF& rect)
{
    if (!(size.width() > 0) || !(size.height() > 0))
        return rect;
    return centredIntegral(scaledToMeet(size, rect, true), rect);
}

std::optional<QImage> renderedThumbnail(const CardImageSource& source, const QSizeF& pointSize)
{
    const QImage& reduced = source.reduced();
    if (!hasPixels(reduced))
        return std::nullopt;
    const QSize pixels(std::max(static_cast<int>(CardImageSource::thumbnailScale * pointSize.width()), 1),
                       std::max(static_cast<int>(CardImageSource::thumbnailScale * pointSize.height()), 1));
    QImage thumbnail = resized(reduced, pixels);
    if (thumbnail.isNull())
        return std::nullopt;
    thumbnail.setDevicePixelRatio(CardImageSource::thumbnailScale);
    return thumbnail;
}

std::optional<QSize> imagePixelSize(const QImage& image)
{
    if (!hasPixels(image))
        return std::nullopt;
    return image.size();
}

} // namespace zandrel
