// The pixels the canvas keeps between drawing passes, so that a redraw during a drag redoes only
// the work whose inputs changed.
//
// The scaled base: the base image resampled once to the device size it is shown at, per (image,
// size); resampling a 5K capture costs tens of milliseconds, a blit of the result one.
// Two layers: the lower one holds the background, the image's shadow, the image, its border and
// the annotations below the one being moved or resized (all of them when nothing is); the upper
// one the annotations above it. Each is kept with the exact values it was drawn from, per (view
// size, density, fitted rectangle, image, colours, blurred copy), reused while they are
// unchanged, and the lower one is extended when the new list only adds annotations on top. The
// upper layer composites source-over, which equals drawing its annotations directly, except for
// highlights' blend modes: an upper layer holding a highlight is never kept.
// Under the layers, the finished ink of each annotation (CanvasInkCache): a layer is put
// together from kept inks, and an upper run that holds a highlight is composited from them on
// every pass, each highlight blending with what lies beneath it at that point. And the pen
// stroke being dragged out, of which a pass strokes only what is new (CanvasStrokeLayer).
//
// Also the on-screen blurred copy of the base image: made at reduced resolution (area-averaged
// down so that the gaussian is at least four pixels wide, blurred, drawn back up), which at any
// zoom looks like the full-resolution blur it stands for. Exports never use it.
#pragma once

#include "base/Image.h"
#include "editor/canvas/CanvasInkCache.h"
#include "editor/canvas/CanvasStrokeLayer.h"
#include "model/Annotation.h"

#include <QColor>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>

#include <optional>

namespace zandrel {

class CanvasImageCache {
public:
    struct BaseKey {
        QSize devicePx;
        double devicePixelRatio = 1;
        QRectF fittedImageRect;
        const QImage* image = nullptr;
        QRgb background = 0;
        QRgb border = 0;

        bool operator==(const BaseKey& other) const;
    };

    // Annotations drawn over a transparent or base layer, and the values they were drawn from.
    struct AnnotationLayer {
        BaseKey base;
        ImageRef baseImage; // keeps the key's image address from being reused
        qint64 blurredBase = 0;
        AnnotationList annotations;
        QImage image;
        QRect inkPx; // device pixels holding anything; empty for a layer with nothing drawn
    };

    // The image resampled to a size in device pixels; kept until the image or the size changes.
    const QImage& scaledBase(const ImageRef& image, const QSize& devicePx);

    std::optional<AnnotationLayer> below;
    std::optional<AnnotationLayer> above;
    CanvasInkCache inks;
    CanvasStrokeLayer stroke;

    void clear();

    // Area-averaged when shrinking, bilinear when growing; 32-bit, device pixel ratio 1. A null
    // image when it cannot be made.
    static QImage resampled(const QImage& source, const QSize& size);

    // The base image blurred by a gaussian of 12 image points, at reduced resolution, with the
    // same size in points as the base image. Nothing when it cannot be made.
    static std::optional<QImage> blurredCopy(const QImage& base);

    // Darkens a premultiplied image with the black soft shadow of a filled rectangle (device
    // pixels), a gaussian of sigma device pixels at the given alpha; pixels inside `keepPx` are
    // left alone (what casts the shadow covers them).
    static void paintRectangleShadow(QImage& target, const QRectF& rectPx, double sigmaPx, double alpha,
                                     const QRect& keepPx);

private:
    ImageRef m_scaledSource;
    QSize m_scaledSize;
    QImage m_scaled;
};

} // namespace zandrel
