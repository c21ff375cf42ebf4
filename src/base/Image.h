// The image convention shared by every subsystem.
//
// An image is a QImage whose size in points is its pixel size divided by its devicePixelRatio;
// a captured image has ratio 1 (one point per pixel), other images keep their own density, and
// exports keep the base image's. Models hold images as ImageRef: immutable, shared by reference
// and compared by identity, so undo snapshots never copy pixels.
#pragma once

#include <QImage>
#include <QSizeF>

#include <memory>

namespace zandrel {

using ImageRef = std::shared_ptr<const QImage>;

inline ImageRef makeImageRef(QImage image) { return std::make_shared<const QImage>(std::move(image)); }

// Size in points: pixels divided by the device pixel ratio.
inline QSizeF pointSize(const QImage& image)
{
    const double dpr = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    return {image.width() / dpr, image.height() / dpr};
}

inline QSizeF pointSize(const ImageRef& image) { return image ? pointSize(*image) : QSizeF(); }

// Pixels per point of an image: pixel width over point width, the point width counted as at least 1.
inline double pixelsPerPoint(const QImage& image)
{
    const double w = pointSize(image).width();
    return w > 0 ? image.width() / std::max(w, 1.0) : 1.0;
}

} // namespace zandrel
