// The pixels the canvas keeps between drawing passes so that a redraw during a drag does not
// redo work whose inputs did not change.
//
// Two levels. The scaled base: the base image resampled once to the device size it is shown at,
// per (image, size); resampling a 5K capture costs tens of milliseconds, a blit of the result
// one. The scene: everything the canvas draws below the gesture in progress (background, the
// image's shadow, the image, its border, the annotations), per (view size, density, fitted
// rectangle, image, annotation list, hidden text, blurred copy, colours). The annotation list is
// recognised by its shared storage: the scene keeps a copy of the list, so any later edit of the
// document's list detaches it and the storage it points to differs.
//
// Also the on-screen blurred copy of the base image: made at reduced resolution (area-averaged
// down so that the gaussian is four pixels wide, blurred, drawn back up), which at any zoom looks
// like the full-resolution blur it stands for. Exports never use it.
#pragma once

#include "model/Annotation.h"
#include "model/Image.h"

#include <QColor>
#include <QImage>
#include <QRectF>
#include <QSize>
#include <QUuid>

#include <optional>

namespace zandrel {

class CanvasImageCache {
public:
    struct SceneKey {
        QSize devicePx;
        double devicePixelRatio = 1;
        QRectF fittedImageRect;
        const QImage* image = nullptr;
        const void* annotations = nullptr;
        std::optional<QUuid> hiddenAnnotation;
        qint64 blurredBase = 0;
        QRgb background = 0;
        QRgb border = 0;

        bool operator==(const SceneKey& other) const;
    };

    // The image resampled to a size in device pixels; kept until the image or the size changes.
    const QImage& scaledBase(const ImageRef& image, const QSize& devicePx);

    // The scene drawn for this key, or null.
    const QImage* scene(const SceneKey& key) const;
    void storeScene(const SceneKey& key, QImage scene, const AnnotationList& annotations, const ImageRef& image);

    void clear();

    // Area-averaged when shrinking, bilinear when growing; same format family as the source
    // (32-bit), device pixel ratio 1. A null image when it cannot be made.
    static QImage resampled(const QImage& source, const QSize& size);

    // The base image blurred by a gaussian of 12 image points, at reduced resolution, with the
    // same size in points as the base image. Nothing when it cannot be made.
    static std::optional<QImage> blurredCopy(const QImage& base);

    // A soft shadow of a filled rectangle (device pixels), a gaussian of sigma device pixels:
    // premultiplied colour with its alpha scaled by the blurred coverage. The image spans the
    // rectangle outset by margin() on every side.
    static QImage rectangleShadow(const QSizeF& rectPx, double sigmaPx, const QColor& color);
    static int shadowMargin(double sigmaPx);

private:
    ImageRef m_scaledSource;
    QSize m_scaledSize;
    QImage m_scaled;

    std::optional<SceneKey> m_sceneKey;
    QImage m_scene;
    AnnotationList m_sceneAnnotations;
    ImageRef m_sceneImage;
};

} // namespace zandrel
