#include "editor/canvas/CropGesture.h"

#include "base/Geometry.h"
#include "model/AnnotationGeometry.h"
#include "model/CropGeometry.h"
#include "model/ToolState.h"

#include <algorithm>

namespace zandrel {

CropGesture::Phase CropGesture::phase() const
{
    if (std::holds_alternative<Defining>(m_state))
        return Phase::defining;
    if (std::holds_alternative<Moving>(m_state))
        return Phase::moving;
    if (std::holds_alternative<Resizing>(m_state))
        return Phase::resizing;
    return Phase::idle;
}

std::optional<ResizeHandle> CropGesture::handle() const
{
    if (const auto* resizing = std::get_if<Resizing>(&m_state))
        return resizing->handle;
    return std::nullopt;
}

void CropGesture::press(ToolState& tools, const QPointF& p, const Frame& frame)
{
    if (const std::optional<QRectF> pending = tools.cropRect()) {
        const HandleMap squares = handleRects(*pending, handleSide / frame.scale);
        // In the declared order of the handles, so that where squares overlap the earlier wins.
        for (ResizeHandle h : allResizeHandles) {
            const auto it = squares.find(h);
            if (it != squares.end() && Geometry::containsPoint(it->second, p)) {
                m_state = Resizing{h};
                return;
            }
        }
        if (Geometry::containsPoint(*pending, p)) {
            m_state = Moving{p, *pending};
            return;
        }
    }
    const QSizeF image = frame.image;
    const QPointF clamped(std::clamp(p.x(), 0.0, image.width()), std::clamp(p.y(), 0.0, image.height()));
    const QPointF anchor = snapPoint(clamped, image, snapDistance / frame.scale);
    m_state = Defining{anchor};
    tools.cropRect.set(QRectF(anchor, QSizeF(0, 0)));
}

void CropGesture::drag(ToolState& tools, const QPointF& p, const Frame& frame)
{
    const QSizeF image = frame.image;
    const double snap = snapDistance / frame.scale;

    if (const auto* defining = std::get_if<Defining>(&m_state)) {
        // Snap first; the resize clamps into the image. A new rectangle is a corner drag of an
        // empty one at the anchor: without a ratio it spans anchor and point in any direction,
        // with one the larger demand of the two axes wins and the rectangle shrinks, keeping the
        // ratio, until it fits between the anchor and the image's edges.
        const QPointF q = snapPoint(p, image, snap);
        tools.cropRect.set(
            resizeCrop(QRectF(defining->anchor, QSizeF(0, 0)), ResizeHandle::bottomRight, q, frame.ratio, image));
    } else if (const auto* moving = std::get_if<Moving>(&m_state)) {
        const QRectF moved = moving->raw.translated(p - moving->last);
        const QRectF clamped(std::clamp(moved.x(), 0.0, std::max(image.width() - moved.width(), 0.0)),
                             std::clamp(moved.y(), 0.0, std::max(image.height() - moved.height(), 0.0)), moved.width(),
                             moved.height());
        const QSizeF offset = snapOffset(clamped, image, snap);
        tools.cropRect.set(clamped.translated(offset.width(), offset.height()));
        // The next step starts from the unsnapped rectangle, so snaps never accumulate.
        m_state = Moving{p, clamped};
    } else if (const auto* resizing = std::get_if<Resizing>(&m_state)) {
        const std::optional<QRectF> pending = tools.cropRect();
        if (!pending)
            return;
        const QPointF q = snapPoint(p, image, snap);
        tools.cropRect.set(resizeCrop(*pending, resizing->handle, q, frame.ratio, image));
    }
}

void CropGesture::release(ToolState& tools)
{
    if (std::holds_alternative<Defining>(m_state)) {
        const std::optional<QRectF> pending = tools.cropRect();
        if (pending && (pending->width() < minimumDefined || pending->height() < minimumDefined))
            tools.cropRect.set(std::nullopt);
    }
    m_state = Idle{};
}

} // namespace zandrel
