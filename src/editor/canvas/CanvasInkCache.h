// The finished ink of each annotation on the canvas, kept as a device-pixel image between
// drawing passes, so that a scene is put together from blits instead of stroking paths and
// blurring shadows again.
//
// An annotation's ink is drawn once, through the shared annotation drawing, into a transparent
// image bounded to the device pixels it can touch (its shadow included) and cut to the canvas.
// The kinds kept all cast the soft shadow, so their drawing is one transparency layer
// composited source-over: the kept image, composited at the same device pixel, gives exactly the
// pixels the annotation would have drawn there itself. Highlights blend with what lies beneath
// them (multiply or screen), text blends differently over transparent pixels than over opaque
// ones, and a blur region's clip may round the other way under another translation: these are
// a fill or a glyph blit each, always drawn directly.
//
// An ink is kept per annotation id with the value it was drawn from, for one view: the image's
// mapping into the canvas (scale and where the image sits), the pixel ratio, the canvas's
// device size and the base image; a change of any of these drops every ink. A changed value
// draws the ink again, except that a value only moved by a whole number of device pixels (a drag
// with the pointer on whole pixels) reuses the ink at its new offset. Inks of annotations that
// left the document are dropped, those outside the canvas hold no pixels, and the least recently
// used go once the kept pixels pass a cap.
//
// Positions are device pixels of the canvas itself (its top-left corner at 0, 0); a painter
// whose device holds the canvas elsewhere (a window's backing store) is met at its offset.
#pragma once

#include "base/Image.h"
#include "model/Annotation.h"

#include <QHash>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QTransform>
#include <QUuid>

#include <functional>
#include <optional>

class QPainter;

namespace zandrel {

class CanvasInkCache {
public:
    struct View {
        QTransform toImage; // image points to the canvas's coordinates
        double devicePixelRatio = 1;
        QSize devicePx; // the canvas's size in device pixels
        ImageRef image; // kept, so that its address is not reused while it keys the inks

        QTransform toDevice() const;
        QRect framePx() const { return QRect(QPoint(0, 0), devicePx); }
        bool operator==(const View& other) const;
    };

    // Draws one annotation in image space through the painter's transformation; false when it
    // could not be drawn completely (a blur region before its blurred copy exists), which keeps
    // nothing.
    using Draw = std::function<bool(QPainter&, const AnyAnnotation&)>;

    // Starts a pass over a view: a view other than the last drops every kept ink.
    void setView(const View& view);
    const std::optional<View>& view() const { return m_view; }

    // Composites the annotation over the painter's device, whose world transformation must be
    // the canvas's own coordinates and whose device transformation the view's pixel ratio with
    // at most a whole-pixel offset (otherwise the annotation is drawn directly). False when the
    // annotation could not be drawn completely.
    bool composite(QPainter& painter, const AnyAnnotation& annotation, const Draw& draw);

    // Drops the inks of annotations that are not in the list.
    void retain(const AnnotationList& annotations);
    void clear();

    qsizetype count() const { return m_entries.size(); }
    qsizetype bytes() const { return m_bytes; }
    // The most pixels kept at once, in bytes: room for two canvases' worth of ink at the
    // current size, never less than 64 MiB.
    qsizetype capBytes() const;

    // Where the ink of an annotation would lie, in device pixels of the view, before it is cut
    // to the canvas: the ink's reach in image space (stroke widths, arrowheads, glyph overhang),
    // through the transformation, outset by the soft shadow's offset and blur. `grow` widens the
    // allowance for ink the estimate missed.
    static std::optional<QRect> reachPx(const AnyAnnotation& annotation, const QTransform& toDevice, double grow = 0);

    // The offset of a painter's device from the canvas's own device pixels, when its device
    // transformation is the pixel ratio followed by a whole-pixel shift (a backing store holding
    // the canvas at a window position); nothing for any other transformation.
    static std::optional<QPoint> deviceOffset(const QPainter& painter, double devicePixelRatio);

    // The whole device pixels a rectangle of device coordinates touches; the caller keeps it
    // within the range of int.
    static QRect pixelsTouched(const QRectF& rectPx);

    // DevicePixels::drawImage with the smooth-pixmap hint off for the call: with it on, even an
    // image that lands one to one goes through the resampling path, many times slower for the
    // same pixels.
    static void blit(QPainter& painter, const QImage& image, const QPoint& topLeft);

    // Value equality of annotations (shared point lists compare in constant time).
    static bool sameAnnotation(const AnyAnnotation& a, const AnyAnnotation& b);
    static bool sameAnnotations(const AnnotationList& a, const AnnotationList& b, qsizetype count);

    // The smallest rectangle holding every pixel with any alpha.
    static QRect inkBounds(const QImage& layer);

    // The vector by which `to` is `from` moved, when nothing else differs (positions compared
    // to a millionth of a point); nothing otherwise.
    static std::optional<QPointF> translation(const AnyAnnotation& from, const AnyAnnotation& to);

private:
    struct Entry {
        AnyAnnotation value;
        QImage image; // premultiplied, pixel ratio 1; null when the ink covers nothing
        QPoint topLeft; // device pixels of the view
        bool whole = false; // nothing of the ink was cut off at the canvas's edges
        quint64 used = 0;
    };

    // The ink drawn into a new image; nothing without memory for it. `complete` as Draw says.
    std::optional<Entry> render(const AnyAnnotation& annotation, const Draw& draw, bool& complete) const;
    void store(const QUuid& id, Entry entry);

    std::optional<View> m_view;
    QHash<QUuid, Entry> m_entries;
    qsizetype m_bytes = 0;
    quint64 m_pass = 0;
};

} // namespace zandrel
