/*
 * Decides whether the pixels under an image-space rectangle are dark. The rectangle is scaled from
 * points to pixels, snapped to whole pixels and cut to the image, then sampled on a coarse grid;
 * the mean luma of the samples is compared with one half. Degenerate rectangles, unusable images
 * and regions outside the image give nothing rather than a guess.
 */
#include "model/DarkBackdrop.h"

#include "base/Geometry.h"
#include "base/Image.h"

#include <QColorSpace>
#include <QColorTransform>

#include <algorithm>
#include <cmath>

namespace zandrel {

std::optional<bool> isDarkBackdrop(const QImage& image, const QRectF& rect)
{
    const QRectF r = Geometry::standardized(rect);
    if (!(r.width() >= 1) || !(r.height() >= 1) || image.isNull())
        return std::nullopt;

    const QSizeF pt = pointSize(image);
    if (!(pt.width() > 0) || !(pt.height() > 0))
        return std::nullopt;
    // Pixels per point on each axis; e.g. an image 2880 pixels wide and 1440 points wide gives 2.
    const double sx = image.width() / pt.width();
    const double sy = image.height() / pt.height();
    const QRectF scaled(r.x() * sx, r.y() * sy, r.width() * sx, r.height() * sy);
    // Cutting to the image lets a rectangle that is partly outside still sample the overlap.
    const std::optional<QRectF> px =
        Geometry::intersection(Geometry::integral(scaled), QRectF(0, 0, image.width(), image.height()));
    if (!px || px->width() < 1 || px->height() < 1)
        return std::nullopt;

    const int x0 = static_cast<int>(px->x());
    const int y0 = static_cast<int>(px->y());
    const int w = static_cast<int>(px->width());
    const int h = static_cast<int>(px->height());
    const int m = std::min(w, h);
    // About 16 steps across the shorter side: 100 pixels gives step 6, hence 17 samples along that
    // side. Below 16 pixels every pixel is read.
    const int step = m >= 16 ? m / 16 : 1;

    // Pixels of an image tagged with another colour space are brought to sRGB one sample at a
    // time; untagged images are taken as sRGB.
    const QColorSpace space = image.colorSpace();
    const bool convert = space.isValid() && space != QColorSpace(QColorSpace::SRgb);
    const QColorTransform toSrgb = convert ? space.transformationToColorSpace(QColorSpace::SRgb) : QColorTransform();

    double sum = 0;
    long count = 0;
    for (int x = 0; x < w; x += step) {
        for (int y = 0; y < h; y += step) {
            QRgb rgb = image.pixel(x0 + x, y0 + y); // unpremultiplied
            if (convert)
                rgb = toSrgb.map(rgb);
            sum += 0.2126 * qRed(rgb) / 255.0 + 0.7152 * qGreen(rgb) / 255.0 + 0.0722 * qBlue(rgb) / 255.0;
            ++count;
        }
    }
    if (count == 0)
        return std::nullopt;
    // Only a mean strictly below one half counts as dark, so exactly 0.5 is light.
    return sum / static_cast<double>(count) < 0.5;
}

} // namespace zandrel
