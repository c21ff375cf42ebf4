// The whole-pixel image crop of the compositor's namespace; the document's crop is its caller.
#include "base/Geometry.h"
#include "base/Image.h"
#include "model/ImageCompositor.h"

#include <QRect>

#include <algorithm>
#include <cmath>

namespace zandrel::ImageCompositor {

std::optional<QImage> crop(const QImage& image, const QRectF& rect)
{
    if (image.isNull())
        return std::nullopt;
    const QSizeF sizePt = pointSize(image);
    if (!(sizePt.width() > 0 && sizePt.height() > 0))
        return std::nullopt;
    const double sx = image.width() / sizePt.width();
    const double sy = image.height() / sizePt.height();

    // Each edge rounds on its own, so two crops that share an edge in points share it in pixels.
    const QRectF r = geom::standardized(rect);
    const double x0 = geom::roundHalfAway(sx * r.x());
    const double x1 = geom::roundHalfAway(sx * (r.x() + r.width()));
    const double y0 = geom::roundHalfAway(sy * r.y());
    const double y1 = geom::roundHalfAway(sy * (r.y() + r.height()));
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

    QImage out = image.copy(px);
    if (out.isNull())
        return std::nullopt;
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

} // namespace zandrel::ImageCompositor
