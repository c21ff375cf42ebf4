// Whether the content under a highlight is dark, so that the highlight lifts it (screen) instead
// of tinting it (multiply). A coarse grid of at most ~31 samples across the shorter side keeps
// the test cheap on a 5K capture; it runs once per finished highlight, not per frame.
#pragma once

#include <QImage>
#include <QRectF>

#include <optional>

namespace zandrel {

// True when the mean luma (Rec. 709 weights over the sRGB components, alpha ignored) of the
// samples under rect (image points) is below one half, false otherwise; nothing for a region
// under a point or a pixel, or one wholly outside the image.
std::optional<bool> isDarkBackdrop(const QImage& image, const QRectF& rect);

} // namespace zandrel
