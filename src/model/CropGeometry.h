// The pure geometry of the interactive crop, in image space (points, y down) over an image of
// the given point size: snapping a point or a moving rectangle to the image's edges and centre
// lines, resizing the crop rectangle by a handle inside the image while keeping a ratio, and
// reshaping a rectangle to a newly chosen ratio.
//
// A ratio (width / height) is usable when present, finite and greater than 0; anything else
// means freeform.
#pragma once

#include "model/Annotation.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace zandrel {

// Each coordinate snaps to the nearest of 0, the centre line and the far edge within the
// threshold (inclusive); on a tie the later of those wins.
QPointF snapPoint(const QPointF& point, const QSizeF& imageSize, double threshold);

// The offset to add to the rectangle's origin so that its near edge, far edge or centre lands on
// the image's matching line, per axis: the smallest correction within the threshold (inclusive),
// on a tie centre over far edge over near edge; 0 when none is close enough.
QSizeF snapOffset(const QRectF& rect, const QSizeF& imageSize, double threshold);

// The crop rectangle after dragging a handle to the point (clamped into the image first). With
// a ratio, corners keep the opposite corner fixed and edges the opposite edge, and the result
// shrinks to stay inside the image rather than leave it or lose the ratio.
QRectF resizeCrop(const QRectF& rect, ResizeHandle handle, const QPointF& point, std::optional<double> ratio,
                  const QSizeF& imageSize);

// The rectangle reshaped to the ratio at the same area and centre, scaled down to fit the image
// and pushed inside it; unchanged without a ratio or when the rectangle has no area.
QRectF aspectFitCropRect(std::optional<double> ratio, const QRectF& rect, const QSizeF& imageSize);

} // namespace zandrel
