// Flattening a document into one image at the base image's full pixel density, and the blur of
// blur regions. Every export of the editor (copy, save, pin), the self-test and the proofs
// flatten through render(); nothing else draws an export. The crop is ImageCrop's.
#pragma once

#include <QImage>
#include <QRectF>

#include <optional>

class QPainter;

namespace zandrel {

class AnnotationDocument;

namespace ImageCompositor {

// The document's base image with every annotation drawn over it in ascending z order, blur
// regions really blurred; same point size and pixel density as the base image. Nothing when
// there is no base image, a size is empty, or a blur region that covers a pixel of the image
// cannot be blurred (a blur is redaction: an export must never show what it should hide).
std::optional<QImage> render(const AnnotationDocument& document);

// Blurs one region (image space) of what the painter's image device holds; the painter's
// transformation maps image space to the device's pixels. Returns false only when a region
// that covers at least one pixel could not be blurred; regions under a point or wholly
// outside the image are no-ops that succeed.
bool drawBlur(const QRectF& rect, QPainter& painter);

// The image blurred with a gaussian of the given sigma in pixels, edges replicated, same
// pixel size; nothing on failure.
std::optional<QImage> blurred(const QImage& image, double sigmaPx);

} // namespace ImageCompositor
} // namespace zandrel
