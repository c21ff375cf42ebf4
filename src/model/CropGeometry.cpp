#include "model/CropGeometry.h"

#include "base/Geometry.h"
#include "model/AnnotationGeometry.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>

namespace zandrel {

namespace {

std::optional<double> usable(std::optional<double> ratio)
{
    if (ratio && std::isfinite(*ratio) && *ratio > 0)
        return ratio;
    return std::nullopt;
}

// The later candidate wins ties: "<=" against the best so far.
double snapCoordinate(double v, double extent, double threshold)
{
    double best = threshold, result = v;
    for (double c : {0.0, extent / 2, extent}) {
        if (std::abs(c - v) <= best) {
            result = c;
            best = std::abs(c - v);
        }
    }
    return result;
}

double snapAxis(double minV, double maxV, double extent, double threshold)
{
    double best = threshold, result = 0;
    for (double c : {-minV, extent - maxV, extent / 2 - (minV + maxV) / 2}) {
        if (std::abs(c) <= best) {
            result = c;
            best = std::abs(c);
        }
    }
    return result;
}

// An edge handle dragged with a ratio, on the axis it moves ("along") and the other ("across"):
// the new extent along is the distance from the fixed edge, the extent across follows from the
// ratio and stays centred on the old centre line. Both shrink together so that the rectangle
// fits across the image and, along, in the room on its side of the fixed edge: the drag's
// distance is mirrored onto that side, where the room may be shorter than the drag (a top
// handle dragged far below the bottom edge must not put the rectangle above the image).
std::pair<double, double> fitEdgeDrag(double along, double acrossPerAlong, double acrossMid, double acrossExtent,
                                      double roomAlong)
{
    const double across = along * acrossPerAlong;
    double s = 1;
    if (across > 0)
        s = std::clamp(2 * std::min(acrossMid, acrossExtent - acrossMid) / across, 0.0, 1.0);
    if (along > 0)
        s = std::min(s, std::max(roomAlong, 0.0) / along);
    return {along * s, across * s};
}

bool isCorner(ResizeHandle h)
{
    return h == ResizeHandle::topLeft || h == ResizeHandle::topRight || h == ResizeHandle::bottomLeft ||
        h == ResizeHandle::bottomRight;
}

} // namespace

QPointF snapPoint(const QPointF& p, const QSizeF& size, double threshold)
{
    return {snapCoordinate(p.x(), size.width(), threshold), snapCoordinate(p.y(), size.height(), threshold)};
}

QSizeF snapOffset(const QRectF& rect, const QSizeF& size, double threshold)
{
    const QRectF r = Geometry::standardized(rect);
    return {snapAxis(r.x(), r.x() + r.width(), size.width(), threshold),
            snapAxis(r.y(), r.y() + r.height(), size.height(), threshold)};
}

QRectF resizeCrop(const QRectF& rect, ResizeHandle handle, const QPointF& p, std::optional<double> ratioIn,
                  const QSizeF& size)
{
    const double W = size.width(), H = size.height();
    const QRectF r = Geometry::standardized(rect);
    const double minX = r.x(), minY = r.y(), maxX = r.x() + r.width(), maxY = r.y() + r.height();
    const double midX = Geometry::midX(r), midY = Geometry::midY(r);
    const double cx = std::min(std::max(p.x(), 0.0), W);
    const double cy = std::min(std::max(p.y(), 0.0), H);
    const std::optional<double> ratio = usable(ratioIn);

    if (isCorner(handle)) {
        QPointF anchor;
        switch (handle) {
        case ResizeHandle::topLeft:
            anchor = {maxX, maxY};
            break;
        case ResizeHandle::topRight:
            anchor = {minX, maxY};
            break;
        case ResizeHandle::bottomLeft:
            anchor = {maxX, minY};
            break;
        default:
            anchor = {minX, minY};
            break;
        }
        const double dx = cx - anchor.x(), dy = cy - anchor.y();
        if (!ratio)
            return Geometry::standardized(QRectF(anchor.x(), anchor.y(), dx, dy));

        const double k = *ratio;
        double h = std::max(std::abs(dx) / k, std::abs(dy));
        double w = h * k;
        // The room is never negative, so an anchor left outside the image collapses the
        // rectangle instead of turning it inside out.
        const double roomX = std::max(dx < 0 ? anchor.x() : W - anchor.x(), 0.0);
        const double roomY = std::max(dy < 0 ? anchor.y() : H - anchor.y(), 0.0);
        double s = 1;
        if (w > 0)
            s = std::min(s, roomX / w);
        if (h > 0)
            s = std::min(s, roomY / h);
        w *= s;
        h *= s;
        return {dx < 0 ? anchor.x() - w : anchor.x(), dy < 0 ? anchor.y() - h : anchor.y(), w, h};
    }

    if (!ratio)
        return resizedRect(rect, handle, {cx, cy});

    const double k = *ratio;
    if (handle == ResizeHandle::topCenter || handle == ResizeHandle::bottomCenter) {
        const bool top = handle == ResizeHandle::topCenter;
        const double edge = top ? maxY : minY;
        const auto [h, w] = fitEdgeDrag(std::abs(cy - edge), k, midX, W, top ? edge : H - edge);
        return {midX - w / 2, top ? edge - h : minY, w, h};
    }
    const bool left = handle == ResizeHandle::leftCenter;
    const double edge = left ? maxX : minX;
    const auto [w, h] = fitEdgeDrag(std::abs(cx - edge), 1 / k, midY, H, left ? edge : W - edge);
    return {left ? edge - w : minX, midY - h / 2, w, h};
}

QRectF aspectFitCropRect(std::optional<double> ratioIn, const QRectF& rect, const QSizeF& size)
{
    const std::optional<double> ratio = usable(ratioIn);
    if (!ratio || !(rect.width() > 0) || !(rect.height() > 0))
        return rect;
    const double W = size.width(), H = size.height();
    double w = std::sqrt(rect.width() * rect.height() * *ratio);
    double h = w / *ratio;
    const double s = std::min({1.0, W / w, H / h});
    w *= s;
    h *= s;
    double x = Geometry::midX(rect) - w / 2;
    double y = Geometry::midY(rect) - h / 2;
    x = std::min(std::max(x, 0.0), std::max(W - w, 0.0));
    y = std::min(std::max(y, 0.0), std::max(H - h, 0.0));
    return {x, y, w, h};
}

} // namespace zandrel
