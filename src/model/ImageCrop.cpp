#include "model/ImageCrop.h"

#include "base/Geometry.h"
#include "base/Image.h"

#include <QColorSpace>
#include <QRect>

#include <algorithm>
#include <cmath>

namespace zandrel {

namespace {

// The rectangle of the image as an image of its own that shares the image's pixels: it keeps a
// shallow copy of the image alive for as long as it or a copy of it lives, and since its pixels
// are read-only to Qt, the first write into it copies them (a drawing on a crop never reaches its
// parent). So the undo history of a run of crops holds one buffer, not one per crop. Formats
// whose pixels are not whole 32- or 64-bit words, or that carry a colour table, are copied.
QImage view(const QImage& image, const QRect& px)
{
    const int bits = image.depth();
    if ((bits != 32 && bits != 64) || !image.colorTable().isEmpty())
        return image.copy(px);
    auto* parent = new QImage(image);
    const uchar* first =
        parent->constBits() + qsizetype(px.y()) * parent->bytesPerLine() + qsizetype(px.x()) * (bits / 8);
    QImage out(
        first, px.width(), px.height(), parent->bytesPerLine(), parent->format(),
        [](void* kept) { delete static_cast<QImage*>(kept); }, parent);
    if (out.isNull()) { // Qt calls no clean-up for an image it could not make
        delete parent;
        return image.copy(px);
    }
    return out;
}

} // namespace

std::optional<QImage> cropImage(const QImage& image, const QRectF& rect)
{
    if (image.isNull())
        return std::nullopt;
    const QSizeF sizePt = pointSize(image);
    if (!(sizePt.width() > 0 && sizePt.height() > 0))
        return std::nullopt;
    const double sx = image.width() / sizePt.width();
    const double sy = image.height() / sizePt.height();

    // Each edge rounds on its own, so two crops that share an edge in points share it in pixels.
    const QRectF r = Geometry::standardized(rect);
    const double x0 = Geometry::roundHalfAway(sx * r.x());
    const double x1 = Geometry::roundHalfAway(sx * (r.x() + r.width()));
    const double y0 = Geometry::roundHalfAway(sy * r.y());
    const double y1 = Geometry::roundHalfAway(sy * (r.y() + r.height()));
    if (!(x1 - x0 >= 1 && y1 - y0 >= 1))
        return std::nullopt;

    // Only the part on the image is cut out; clamping in floating point first keeps a huge
    // rectangle from overflowing the conversion to int.
    const double cx0 = std::clamp(x0, 0.0, double(image.width()));
    const double cx1 = std::clamp(x1, 0.0, double(image.width()));
    const double cy0 = std::clamp(y0, 0.0, double(image.height()));
    const double cy1 = std::clamp(y1, 0.0, double(image.height()));
    if (!(cx1 - cx0 >= 1 && cy1 - cy0 >= 1))
        return std::nullopt;
    const QRect px(int(cx0), int(cy0), int(cx1 - cx0), int(cy1 - cy0));

    QImage out = view(image, px);
    if (out.isNull())
        return std::nullopt;
    // What QImage::copy carries over and a view made from the pixels does not: without its colour
    // space a Display P3 crop would be taken as sRGB by every reader, the exports' encoders
    // included, which embed no profile for it.
    out.setColorSpace(image.colorSpace());
    out.setDotsPerMeterX(image.dotsPerMeterX());
    out.setDotsPerMeterY(image.dotsPerMeterY());
    out.setOffset(image.offset());
    for (const QString& key : image.textKeys())
        out.setText(key, image.text(key));
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

} // namespace zandrel
