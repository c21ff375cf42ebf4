// The pen stroke being dragged out, kept between drawing passes so that a pass strokes only the
// part of the spline that is new, instead of the whole stroke on every pointer event.
//
// A pen stroke is smoothed before it is drawn (resampled every 2 points, averaged twice over 7
// neighbours, joined by a Catmull-Rom spline), so a new point moves only the last few points of
// the spline; every segment further back than that is final and never changes again. The final
// segments are stroked once into a kept ink layer, and that ink with its soft shadow is kept too.
// A pass strokes the newly final segments and the unfinished tail, and puts ink and shadow
// together again only within reach of them. A region is always stroked with every segment that
// touches it, clipped to the region, so its pixels are those of the whole stroke drawn at once:
// round caps and joins make a stroke the union of its segments' own strokes, and a segment that
// does not touch a region adds nothing there.
//
// The layers are canvas-sized device pixels in fresh pages that cost nothing until a stroke
// touches them, made when the pen is chosen (or else when a spline is first long enough to have
// final segments), kept from stroke to stroke while the pen stays chosen (wiped only where a
// stroke went), and released by release(). Short strokes and views where the layers would not land one
// to one, or where the shadow is blurred at reduced resolution, are drawn directly through the
// shared annotation drawing; so is the committed stroke, which is an annotation like any other.
#pragma once

#include "model/Annotation.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QTransform>
#include <QUuid>

class QPainter;

namespace zandrel {

class CanvasStrokeLayer {
public:
    // Draws the stroke over the painter, whose world transformation is the canvas's own
    // coordinates and whose device the canvas at the given pixel ratio (devicePx in size): the
    // pixels AnyAnnotation::draw gives for the stroke through toImage.
    void draw(QPainter& painter, const FreehandAnnotation& stroke, const QTransform& toImage, double devicePixelRatio,
              const QSize& devicePx);

    // Makes the layers for a view ahead of a stroke (address space only: their pages are
    // touched where strokes go). False without memory for them.
    bool prepare(const QTransform& toDevice, const QSize& devicePx);
    // Forgets the stroke; the layers are kept, wiped where the stroke touched them.
    void clear();
    // Forgets the stroke and frees the layers.
    void release();

    // Spline segments held in the kept layers (0 while the stroke is drawn directly).
    qsizetype keptSegments() const { return m_kept; }

    // Below this many spline segments a stroke is drawn directly: it costs less than the layers.
    static constexpr qsizetype minimumSegments = 48;

private:
    struct Spline;

    static int marginFor(const QTransform& toDevice);
    bool sameStroke(const FreehandAnnotation& stroke, const QTransform& toDevice, const QSize& devicePx) const;
    bool begin(const FreehandAnnotation& stroke, const QTransform& toDevice, const QSize& devicePx);
    void strokeRegion(QImage& ink, const QPoint& inkTopLeft, const QRect& regionPx, const Spline& spline,
                      qsizetype segments) const;
    QImage composeRegion(const QRect& regionPx, const QImage& ink, const QPoint& inkTopLeft) const;

    QUuid m_id;
    QColor m_color;
    double m_width = 0;
    QTransform m_toDevice;
    QSize m_devicePx;
    QList<QPointF> m_points; // the points the kept layers were drawn from (a copy of their own)

    int m_margin = 0; // device pixels the shadow reaches beyond the ink
    QImage m_ink; // final segments' ink, the canvas outset by the margin
    QPoint m_inkTopLeft; // device pixels of the canvas
    QRect m_inkPx; // where m_ink holds anything
    QImage m_composed; // the same ink with its shadow, canvas-sized
    QRect m_composedPx; // where m_composed holds anything
    qsizetype m_kept = 0;
    bool m_active = false; // the layers hold the stroke m_id
};

} // namespace zandrel
