#include "model/AnnotationDocument.h"

#include "base/Geometry.h"
#include "model/ImageCrop.h"

namespace zandrel {

namespace {

// Exact, unlike QRectF's fuzzy operator==: a crop a hair inside the image still crops.
bool sameRect(const QRectF& a, const QRectF& b)
{
    return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
}

} // namespace

AnnotationDocument::AnnotationDocument(ImageRef image) : baseImage(std::move(image), &changes) {}

AnnotationDocument::Snapshot AnnotationDocument::snapshot() const { return Snapshot{annotations(), baseImage()}; }

qsizetype AnnotationDocument::indexOf(const QUuid& id) const
{
    const AnnotationList& list = annotations();
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list[i].id() == id)
            return i;
    }
    return -1;
}

void AnnotationDocument::pushUndo()
{
    m_undoStack.append(snapshot());
    while (m_undoStack.size() > maxUndoLevels)
        m_undoStack.removeFirst();
    m_redoStack.clear();
}

void AnnotationDocument::add(AnyAnnotation annotation)
{
    pushUndo();
    annotation.setZIndex(nextZIndex++);
    annotations.modify([&annotation](AnnotationList& list) { list.append(std::move(annotation)); });
}

std::optional<QUuid> AnnotationDocument::select(const QPointF& point, double tolerance)
{
    const AnnotationList& list = annotations();
    for (qsizetype i = list.size() - 1; i >= 0; --i) {
        if (list[i].hitTest(point, tolerance)) {
            const QUuid id = list[i].id();
            selectedAnnotationID.set(id);
            return id;
        }
    }
    selectedAnnotationID.set(std::nullopt);
    return std::nullopt;
}

void AnnotationDocument::moveSelected(const QPointF& delta)
{
    if (!selectedAnnotationID())
        return;
    const qsizetype i = indexOf(*selectedAnnotationID());
    if (i < 0)
        return;
    annotations.modify([i, &delta](AnnotationList& list) { list[i].move(delta); });
}

void AnnotationDocument::resizeSelected(ResizeHandle handle, const QPointF& point)
{
    if (!selectedAnnotationID())
        return;
    const qsizetype i = indexOf(*selectedAnnotationID());
    if (i < 0)
        return;
    // Kinds without handles stay as they are, but the list is still written back and notified.
    annotations.modify([i, handle, &point](AnnotationList& list) { list[i].resize(handle, point); });
}

void AnnotationDocument::deleteSelected()
{
    if (!selectedAnnotationID())
        return;
    const QUuid id = *selectedAnnotationID();
    pushUndo();
    annotations.modify(
        [&id](AnnotationList& list) { list.removeIf([&id](const AnyAnnotation& a) { return a.id() == id; }); });
    selectedAnnotationID.set(std::nullopt);
}

void AnnotationDocument::removeAnnotation(const QUuid& id)
{
    if (indexOf(id) < 0)
        return;
    pushUndo();
    annotations.modify(
        [&id](AnnotationList& list) { list.removeIf([&id](const AnyAnnotation& a) { return a.id() == id; }); });
    if (selectedAnnotationID() == id)
        selectedAnnotationID.set(std::nullopt);
}

void AnnotationDocument::setText(const QUuid& id, const QString& text)
{
    const qsizetype i = indexOf(id);
    if (i < 0)
        return;
    const TextAnnotation* current = annotations()[i].as<TextAnnotation>();
    if (!current || current->text == text)
        return;
    pushUndo();
    annotations.modify([i, &text](AnnotationList& list) { list[i].as<TextAnnotation>()->text = text; });
}

void AnnotationDocument::crop(const QRectF& rect)
{
    const ImageRef image = baseImage();
    if (!image)
        return;
    const QSizeF sizePt = pointSize(*image);
    const QRectF wholePt(0, 0, sizePt.width(), sizePt.height());
    const std::optional<QRectF> clipped = Geometry::intersection(rect, wholePt);
    // Written as "not at least one point" so that a NaN rectangle is refused too.
    if (!clipped || !(clipped->width() >= 1 && clipped->height() >= 1) || sameRect(*clipped, wholePt))
        return;
    const QRectF r = *clipped;

    // The cropped image is made before anything changes: a crop that fails leaves no trace.
    std::optional<QImage> cropped = cropImage(*image, r);
    if (!cropped)
        return;

    pushUndo();
    baseImage.set(makeImageRef(std::move(*cropped)));
    AnnotationList moved = annotations();
    const QPointF delta(-r.x(), -r.y());
    for (AnyAnnotation& a : moved)
        a.move(delta);
    annotations.set(std::move(moved));
    selectedAnnotationID.set(std::nullopt);
}

void AnnotationDocument::undo() { restore(m_undoStack, m_redoStack); }

void AnnotationDocument::redo() { restore(m_redoStack, m_undoStack); }

void AnnotationDocument::restore(QList<Snapshot>& source, QList<Snapshot>& destination)
{
    if (source.isEmpty())
        return;
    const Snapshot s = source.takeLast();
    // No cap here: undo and redo only move one snapshot between the stacks, so together they
    // never hold more than a push allowed.
    destination.append(snapshot());
    apply(s);
}

void AnnotationDocument::apply(const Snapshot& s)
{
    annotations.set(s.annotations);
    // Compared by object: observers that derive data from the image (a blurred copy) keep it
    // across undo and redo of edits that left the image alone.
    if (baseImage().get() != s.baseImage.get())
        baseImage.set(s.baseImage);
    selectedAnnotationID.set(std::nullopt);
}

} // namespace zandrel
