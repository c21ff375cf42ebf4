// The whole-pixel image crop: the document's crop cuts its base image with it. Apart from the
// compositor, which flattens documents, so that the document and the compositor do not include
// each other.
#pragma once

#include <QImage>
#include <QRectF>

#include <optional>

namespace zandrel {

// Cuts a rectangle (the image's points, origin top-left) out on whole pixels, each edge rounded
// half away from zero, keeping the pixel density. Nothing when it rounds to under a pixel.
std::optional<QImage> cropImage(const QImage& image, const QRectF& rect);

} // namespace zandrel
