// The editing document of one editor window: the base image, the annotations drawn over it, the
// selection, and snapshot undo/redo.
//
// A plain observable model confined to the main thread; it knows nothing of views or files.
// Undo snapshots hold the annotation list and the image by value-sharing: the list is an
// implicitly shared QList and the image an immutable shared reference, so a snapshot costs a
// reference count until something is edited, and a crop is the only operation that makes
// pixels. Every assignment of a published property notifies, equal values included; the
// subscribers hear it on a later turn of the main loop.
#pragma once

#include "base/Image.h"
#include "base/Observable.h"
#include "model/Annotation.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace zandrel {

class AnnotationDocument {
public:
    // One state to return to: the annotation list as it was and the image object it was drawn on.
    // Neither the selection nor the counters are part of it, so undo never rewinds them.
    struct Snapshot {
        AnnotationList annotations;
        ImageRef baseImage;
    };

    explicit AnnotationDocument(ImageRef baseImage);
    AnnotationDocument(const AnnotationDocument&) = delete;
    AnnotationDocument& operator=(const AnnotationDocument&) = delete;

    // Hears every assignment of the three published properties.
    ChangeNotifier changes;
    Published<AnnotationList> annotations{{}, &changes};
    Published<std::optional<QUuid>> selectedAnnotationID{std::nullopt, &changes};
    Published<ImageRef> baseImage;

    static constexpr std::int64_t maxUndoLevels = 50;

    // The zIndex the next added annotation receives; undo never lowers it.
    std::int64_t nextZIndex = 0;
    // The number the next badge shows: the number tool reads and advances it, the document never does.
    std::int64_t nextNumber = 1;

    // The most recent snapshot is last. Changed only by the operations below; not published:
    // readers re-read them when annotations or baseImage notify.
    const QList<Snapshot>& undoStack() const { return m_undoStack; }
    const QList<Snapshot>& redoStack() const { return m_redoStack; }

    // Records the current state as an undo step (dropping the oldest beyond 50) and forgets the
    // redo history. Notifies nothing.
    void pushUndo();

    // Records an undo step, gives the annotation the next zIndex and appends it.
    void add(AnyAnnotation annotation);

    // Selects the topmost annotation (the last in the list) hit at the point, or clears the
    // selection; returns the selected id.
    std::optional<QUuid> select(const QPointF& point, double tolerance);

    // Drag steps on the selected annotation: no undo step (the caller records one when the drag
    // starts).
    void moveSelected(const QPointF& delta);
    void resizeSelected(ResizeHandle handle, const QPointF& point);

    void deleteSelected();
    void removeAnnotation(const QUuid& id);
    // Replaces the text of a text annotation; an unchanged text records nothing.
    void setText(const QUuid& id, const QString& text);

    // Cuts the image to the rectangle clipped to it and moves every annotation with it. A
    // rectangle under a point on either axis, the whole image, or a crop that cannot be made
    // changes nothing at all.
    void crop(const QRectF& rect);

    void undo();
    void redo();

private:
    Snapshot snapshot() const;
    void restore(QList<Snapshot>& source, QList<Snapshot>& destination);
    void apply(const Snapshot& s);
    qsizetype indexOf(const QUuid& id) const;

    QList<Snapshot> m_undoStack;
    QList<Snapshot> m_redoStack;
};

} // namespace zandrel
