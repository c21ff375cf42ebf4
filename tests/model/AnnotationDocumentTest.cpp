/*
 * Checks the annotation document: its published list, selection and base image, the change stream,
 * and a snapshot-based undo and redo capped at 50 levels. Adding, deleting, removing, setting
 * text, cropping and pushUndo each record a snapshot and empty the redo stack, while selecting,
 * moving and resizing record nothing. Undo and redo bring back a snapshot's list and image and
 * clear the selection. Notices subscribes to the four published streams, drops the values replayed
 * on subscription, and counts what later edits deliver once the event loop has run; tests compare
 * image pointers to tell a shared image object from a new one.
 */
#include "model/AnnotationDocument.h"
#include "QtPrinters.h"
#include "support/TestSupport.h"

#include <QObject>

#include <gtest/gtest.h>

using namespace zandrel;

namespace {

ImageRef image(int w, int h, double dpr = 1)
{
    // White, so its content never matters; the device pixel ratio makes the point size w / dpr by
    // h / dpr.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::white);
    img.setDevicePixelRatio(dpr);
    // Wrapped in a shared reference, whose raw pointer the tests compare to tell the same image
    // object from a new one.
    return makeImageRef(std::move(img));
}

AnyAnnotation rectAt(QRectF r, std::int64_t z = 0)
{
    // The z given here is the annotation's own; add replaces it with the document's next z-index.
    return RectangleAnnotation{QUuid::createUuid(), z, Qt::red, 3, r.topLeft(), r.size()};
}

AnyAnnotation textAt(QPointF p, QString s)
{
    // Always z 0 and font size 24, which the setText test checks survive an edit.
    return TextAnnotation{QUuid::createUuid(), 0, Qt::red, 3, p, std::move(s), 24};
}

// Counts the notices of each published property after the replay on subscribe.
struct Notices {
    explicit Notices(AnnotationDocument& doc)
    {
        // Each subscription is tied to context and held in subs, so it ends when this Notices
        // goes.
        subs.insert(doc.annotations.subscribe(&context, [this](const AnnotationList&) { ++annotations; }));
        subs.insert(doc.selectedAnnotationID.subscribe(&context, [this](const std::optional<QUuid>&) { ++selection; }));
        subs.insert(doc.baseImage.subscribe(&context, [this](const ImageRef&) { ++image; }));
        subs.insert(doc.changes.subscribe(&context, [this] { ++changes; }));
        // Must follow the subscriptions, so the replayed current values are delivered and then
        // discarded before counting starts.
        reset();
    }
    // Delivers what is already queued, then starts counting afresh.
    void reset()
    {
        test::spin();
        annotations = selection = image = changes = 0;
    }
    // Delivers what is queued, then reports (annotations, selection, image).
    std::tuple<int, int, int> settle()
    {
        test::spin();
        // changes is left out of the tuple; tests read it directly.
        return {annotations, selection, image};
    }

    // Members are destroyed in reverse order of declaration, so subs ends the subscriptions before
    // context goes.
    QObject context;
    SubscriptionSet subs;
    int annotations = 0, selection = 0, image = 0, changes = 0;
};

} // namespace

TEST(AnnotationDocument, StartsEmptyWithTheGivenImage)
{
    const ImageRef img = image(40, 30);
    AnnotationDocument doc(img);
    EXPECT_TRUE(doc.annotations().isEmpty());
    EXPECT_FALSE(doc.selectedAnnotationID());
    // The document holds the very object it was given, not a copy.
    EXPECT_EQ(doc.baseImage().get(), img.get());
    EXPECT_TRUE(doc.undoStack().isEmpty());
    EXPECT_TRUE(doc.redoStack().isEmpty());
    EXPECT_EQ(doc.maxUndoLevels, 50);
    EXPECT_EQ(doc.nextZIndex, 0);
    EXPECT_EQ(doc.nextNumber, 1);
}

TEST(AnnotationDocument, UndoHistoryIsCappedAtFiftyAndDropsTheOldest)
{
    AnnotationDocument doc(image(40, 30));
    // Each add records a snapshot of the state before it: 51 snapshots, of which the cap keeps the
    // latest 50.
    for (int i = 0; i < 51; ++i)
        doc.add(rectAt({double(i), 0, 5, 5}));
    EXPECT_EQ(doc.undoStack().size(), 50);

    for (int i = 0; i < 50; ++i)
        doc.undo();
    // Undo can reach back only to the state after the first add, the rectangle at x 0.
    ASSERT_EQ(doc.annotations().size(), 1) << "the snapshot of the empty document was dropped";
    EXPECT_EQ(doc.annotations()[0].bounds(), QRectF(0, 0, 5, 5));
    EXPECT_EQ(doc.redoStack().size(), 50);
    EXPECT_EQ(doc.undoStack().size(), 0);

    Notices n(doc);
    // The undo stack is empty here, so this undo is a no-op.
    doc.undo();
    EXPECT_EQ(doc.annotations().size(), 1);
    EXPECT_EQ(n.settle(), std::make_tuple(0, 0, 0)) << "undo on an empty stack notifies nothing";

    // Redo walks all the way back.
    for (int i = 0; i < 50; ++i)
        doc.redo();
    EXPECT_EQ(doc.annotations().size(), 51);
    EXPECT_EQ(doc.undoStack().size() + doc.redoStack().size(), 50);
}

TEST(AnnotationDocument, EveryRecordedStepEmptiesTheRedoStack)
{
    // Each step runs on a document whose redo stack holds one entry.
    const std::pair<const char*, std::function<void(AnnotationDocument&, const QUuid&)>> steps[] = {
        {"add",
         [](AnnotationDocument& d, const QUuid&) {
             d.add(rectAt({50, 50, 5, 5}));
         }},
        {"crop",
         [](AnnotationDocument& d, const QUuid&) {
             d.crop({0, 0, 20, 20});
         }},
        {"delete",
         [](AnnotationDocument& d, const QUuid&) {
             // After the undo below only the text annotation at (10, 20) is left, and this point
             // is 2 away from it, within the tolerance of 3.
             d.select({10, 18}, 3);
             ASSERT_TRUE(d.selectedAnnotationID());
             d.deleteSelected();
         }},
        {"setText", [](AnnotationDocument& d, const QUuid& textId) { d.setText(textId, QStringLiteral("changed")); }},
        {"pushUndo", [](AnnotationDocument& d, const QUuid&) { d.pushUndo(); }},
    };
    for (const auto& [name, step] : steps) {
        SCOPED_TRACE(name);
        AnnotationDocument doc(image(40, 30));
        const AnyAnnotation t = textAt({10, 20}, QStringLiteral("t"));
        doc.add(t);
        doc.add(rectAt({0, 0, 10, 10}));
        // Undo, redo, undo leaves the text annotation alone in the list and one entry to redo.
        doc.undo();
        doc.redo();
        doc.undo();
        ASSERT_EQ(doc.redoStack().size(), 1);
        step(doc, t.id());
        EXPECT_TRUE(doc.redoStack().isEmpty());
    }
}

TEST(AnnotationDocument, UndoRedoRestoreTheListAndClearTheSelection)
{
    AnnotationDocument doc(image(200, 200));
    const AnyAnnotation a = rectAt({10, 10, 50, 50});
    doc.add(a);
    doc.select({10, 30}, 3);
    ASSERT_EQ(doc.selectedAnnotationID(), a.id());
    doc.undo();
    EXPECT_TRUE(doc.annotations().isEmpty());
    EXPECT_FALSE(doc.selectedAnnotationID());
    // The list is empty here, so this selection misses.
    doc.select({0, 0}, 3);
    doc.redo();
    ASSERT_EQ(doc.annotations().size(), 1);
    EXPECT_EQ(doc.annotations()[0].id(), a.id());
    EXPECT_EQ(doc.annotations()[0].bounds(), QRectF(10, 10, 50, 50));
    // Redo brings the rectangle back unselected.
    EXPECT_FALSE(doc.selectedAnnotationID());
}

TEST(AnnotationDocument, AddAssignsTheNextZIndexAndUndoNeverLowersIt)
{
    AnnotationDocument doc(image(40, 30));
    Notices n(doc);
    // The 99 given is ignored; the first add gets z 0.
    doc.add(rectAt({0, 0, 5, 5}, 99));
    EXPECT_EQ(n.settle(), std::make_tuple(1, 0, 0)) << "one notice of the list, the selection untouched";
    EXPECT_EQ(doc.annotations()[0].zIndex(), 0);
    doc.add(rectAt({0, 0, 5, 5}, 99));
    EXPECT_EQ(doc.annotations()[1].zIndex(), 1);
    doc.undo();
    // The undo took back the second annotation but not the counter, so the next one gets 2, not 1.
    doc.add(rectAt({0, 0, 5, 5}, -7));
    EXPECT_EQ(doc.annotations()[1].zIndex(), 2);
    EXPECT_EQ(doc.nextZIndex, 3);
    EXPECT_EQ(doc.nextNumber, 1) << "the document never advances the badge number";
}

TEST(AnnotationDocument, SelectPicksTheLastHitAndAMissClears)
{
    AnnotationDocument doc(image(200, 200));
    const AnyAnnotation under = BlurAnnotation{QUuid::createUuid(), 0, Qt::red, 3, {0, 0}, {100, 100}};
    const AnyAnnotation over = BlurAnnotation{QUuid::createUuid(), 0, Qt::red, 3, {50, 50}, {100, 100}};
    doc.add(under);
    doc.add(over);
    // (60, 60) lies in both blurs; the one added later wins. (10, 10) lies only in the first.
    EXPECT_EQ(doc.select({60, 60}, 3), over.id());
    EXPECT_EQ(doc.select({10, 10}, 3), under.id());
    EXPECT_EQ(doc.selectedAnnotationID(), under.id());

    Notices n(doc);
    EXPECT_EQ(doc.select({190, 10}, 3), std::nullopt);
    EXPECT_FALSE(doc.selectedAnnotationID());
    EXPECT_EQ(doc.select({190, 10}, 3), std::nullopt);
    // Two misses in a row still give two selection notices.
    EXPECT_EQ(n.settle(), std::make_tuple(0, 2, 0)) << "a miss assigns none even when none was selected";
    // Selecting added nothing to the two snapshots from the adds.
    EXPECT_TRUE(doc.undoStack().size() == 2);
}

TEST(AnnotationDocument, DragStepsChangeTheSelectedAnnotationButRecordNothing)
{
    AnnotationDocument doc(image(200, 200));
    const AnyAnnotation r = rectAt({10, 10, 50, 50});
    const AnyAnnotation badge = NumberAnnotation{QUuid::createUuid(), 0, Qt::red, 3, {150, 150}, 1, 16};
    doc.add(r);
    doc.add(badge);

    Notices n(doc);
    doc.moveSelected({5, 5});
    doc.resizeSelected(ResizeHandle::bottomRight, {99, 99});
    EXPECT_EQ(n.settle(), std::make_tuple(0, 0, 0)) << "no selection, nothing happens";

    doc.select({10, 30}, 3);
    n.reset();
    // Moving by (5, -5) takes the rectangle from (10, 10) to (15, 5).
    doc.moveSelected({5, -5});
    EXPECT_EQ(doc.annotations()[0].bounds(), QRectF(15, 5, 50, 50));
    // The bottom-right handle goes to (100, 80): the width becomes 100 - 15 = 85 and the height 80
    // - 5 = 75.
    doc.resizeSelected(ResizeHandle::bottomRight, {100, 80});
    EXPECT_EQ(doc.annotations()[0].bounds(), QRectF(15, 5, 85, 75));
    EXPECT_EQ(doc.annotations()[1].bounds(), badge.bounds());
    EXPECT_EQ(doc.undoStack().size(), 2);
    EXPECT_TRUE(doc.redoStack().isEmpty());

    // A kind without handles stays as it is, but the list is written back and notified.
    doc.select({150, 150}, 3);
    doc.resizeSelected(ResizeHandle::topLeft, {0, 0});
    EXPECT_EQ(doc.annotations()[1].bounds(), badge.bounds());
    // Three list notices for the move, the resize and the badge's resize, and one selection notice
    // from the select after the reset.
    EXPECT_EQ(n.settle(), std::make_tuple(3, 1, 0));

    // Earlier snapshots keep their own values.
    doc.undo();
    EXPECT_EQ(doc.annotations().size(), 1);
    EXPECT_EQ(doc.annotations()[0].bounds(), QRectF(10, 10, 50, 50));
}

TEST(AnnotationDocument, DeleteAndRemoveRecordOnlyWhenThereIsATarget)
{
    AnnotationDocument doc(image(200, 200));
    const AnyAnnotation a = rectAt({10, 10, 20, 20});
    const AnyAnnotation b = rectAt({100, 100, 20, 20});
    const AnyAnnotation c = rectAt({150, 10, 20, 20});
    doc.add(a);
    doc.add(b);
    doc.add(c);

    // With no selection and an unknown id, neither call records a snapshot, so the three from the
    // adds remain.
    doc.deleteSelected();
    doc.removeAnnotation(QUuid::createUuid());
    EXPECT_EQ(doc.undoStack().size(), 3);

    doc.select({100, 110}, 3);
    doc.removeAnnotation(a.id());
    EXPECT_EQ(doc.selectedAnnotationID(), b.id()) << "removing another annotation keeps the selection";
    EXPECT_EQ(doc.undoStack().size(), 4);
    doc.removeAnnotation(b.id());
    EXPECT_FALSE(doc.selectedAnnotationID()) << "removing the selected one clears it";
    ASSERT_EQ(doc.annotations().size(), 1);
    EXPECT_EQ(doc.annotations()[0].id(), c.id());

    doc.select({150, 20}, 3);
    doc.deleteSelected();
    EXPECT_TRUE(doc.annotations().isEmpty());
    EXPECT_FALSE(doc.selectedAnnotationID());
    EXPECT_EQ(doc.undoStack().size(), 6);
    doc.undo();
    // The two undos take back the deletion of c, then the removal of b; a's removal, one snapshot
    // further back, stays.
    doc.undo();
    ASSERT_EQ(doc.annotations().size(), 2);
    EXPECT_EQ(doc.annotations()[0].id(), b.id());
    EXPECT_EQ(doc.annotations()[1].id(), c.id());
}

TEST(AnnotationDocument, SetTextRecordsOnlyARealChangeOfATextAnnotation)
{
    AnnotationDocument doc(image(200, 200));
    const AnyAnnotation t = textAt({20, 40}, QStringLiteral("Hello"));
    const AnyAnnotation r = rectAt({100, 100, 20, 20});
    doc.add(t);
    doc.add(r);
    doc.select({20, 30}, 3);
    const auto selected = doc.selectedAnnotationID();

    doc.setText(t.id(), QStringLiteral("Hello"));
    doc.setText(r.id(), QStringLiteral("x"));
    doc.setText(QUuid::createUuid(), QStringLiteral("x"));
    // An unchanged text, a non-text annotation and an unknown id each record nothing.
    EXPECT_EQ(doc.undoStack().size(), 2);

    Notices n(doc);
    doc.setText(t.id(), QStringLiteral("Hello\nworld"));
    EXPECT_EQ(n.settle(), std::make_tuple(1, 0, 0));
    EXPECT_EQ(doc.undoStack().size(), 3);
    const TextAnnotation* after = doc.annotations()[0].as<TextAnnotation>();
    ASSERT_NE(after, nullptr);
    EXPECT_EQ(after->text, QStringLiteral("Hello\nworld"));
    EXPECT_EQ(after->position, QPointF(20, 40));
    EXPECT_EQ(after->fontSize, 24);
    EXPECT_EQ(after->zIndex, 0);
    EXPECT_EQ(doc.annotations()[0].id(), t.id());
    EXPECT_EQ(doc.selectedAnnotationID(), selected);
}

TEST(AnnotationDocument, CropClipsToTheImageAndMovesEveryAnnotation)
{
    {
        AnnotationDocument doc(image(400, 300));
        const AnyAnnotation r = rectAt({100, 100, 10, 10});
        doc.add(r);
        // Clipped to the image, this crop is (0, 0, 80, 90); its origin is unchanged, so no
        // annotation moves.
        doc.crop({-20, -10, 100, 100});
        EXPECT_EQ(pointSize(doc.baseImage()), QSizeF(80, 90));
        EXPECT_EQ(doc.annotations()[0].bounds(), QRectF(100, 100, 10, 10)) << "a crop at the origin moves nothing";
    }

    const ImageRef original = image(400, 300);
    AnnotationDocument doc(original);
    const AnyAnnotation r = rectAt({100, 100, 10, 10});
    const AnyAnnotation a = ArrowAnnotation{QUuid::createUuid(), 0, Qt::red, 3, {50, 50}, {300, 200}};
    const AnyAnnotation badge = NumberAnnotation{QUuid::createUuid(), 0, Qt::red, 3, {390, 290}, 1, 16};
    doc.add(r);
    doc.add(a);
    doc.add(badge);
    doc.select({390, 290}, 3);

    Notices n(doc);
    // Every annotation moves by (-40, -30): the rectangle from (100, 100) to (60, 70), the arrow's
    // ends to (10, 20) and (260, 170), the badge to (350, 260).
    doc.crop({40, 30, 100, 100});
    // One notice each of the list, the selection (cleared) and the image.
    EXPECT_EQ(n.settle(), std::make_tuple(1, 1, 1));
    EXPECT_EQ(pointSize(doc.baseImage()), QSizeF(100, 100));
    ASSERT_EQ(doc.annotations().size(), 3) << "nothing is dropped, even outside the new image";
    EXPECT_EQ(doc.annotations()[0].as<RectangleAnnotation>()->origin, QPointF(60, 70));
    EXPECT_EQ(doc.annotations()[1].as<ArrowAnnotation>()->startPoint, QPointF(10, 20));
    EXPECT_EQ(doc.annotations()[1].as<ArrowAnnotation>()->endPoint, QPointF(260, 170));
    EXPECT_EQ(doc.annotations()[2].as<NumberAnnotation>()->center, QPointF(350, 260));
    EXPECT_EQ(doc.annotations()[2].zIndex(), 2);
    EXPECT_FALSE(doc.selectedAnnotationID());
    // Three adds and the crop.
    EXPECT_EQ(doc.undoStack().size(), 4);
    EXPECT_EQ(doc.undoStack().last().baseImage.get(), original.get()) << "the snapshot shares the image";

    // Undoing the crop brings back the very image object and the old positions.
    n.reset();
    doc.undo();
    EXPECT_EQ(n.settle(), std::make_tuple(1, 1, 1));
    EXPECT_EQ(doc.baseImage().get(), original.get());
    EXPECT_EQ(doc.annotations()[0].as<RectangleAnnotation>()->origin, QPointF(100, 100));
}

TEST(AnnotationDocument, CropThatCannotTakePlaceChangesNothing)
{
    const std::pair<const char*, QRectF> cases[] = {
        {"whole_image", {0, 0, 400, 300}},
        {"covers_more_than_the_image", {-10, -10, 500, 400}},
        {"under_a_point_wide", {10, 10, 0.5, 50}},
        {"wholly_outside", {500, 500, 50, 50}},
        {"touching_the_far_edge", {400, 0, 50, 50}},
        {"nan", {qQNaN(), 0, 10, 10}},
        {"zero_size", {10, 10, 0, 0}},
    };
    for (const auto& [name, rect] : cases) {
        SCOPED_TRACE(name);
        const ImageRef original = image(400, 300);
        AnnotationDocument doc(original);
        doc.add(rectAt({100, 100, 10, 10}));
        doc.select({100, 105}, 3);
        Notices n(doc);
        doc.crop(rect);
        EXPECT_EQ(n.settle(), std::make_tuple(0, 0, 0));
        EXPECT_EQ(doc.baseImage().get(), original.get());
        EXPECT_EQ(doc.undoStack().size(), 1);
        EXPECT_TRUE(doc.selectedAnnotationID());
    }

    // A low-density image (2 points per pixel): a point-wide crop can round to no pixel at all.
    const ImageRef coarse = image(100, 100, 0.5);
    AnnotationDocument lowDensity(coarse);
    // At 0.5 the rectangle spans pixels 4.9 to 5.4, which the test expects to give no whole pixel.
    lowDensity.crop({9.8, 0, 1, 10});
    EXPECT_EQ(lowDensity.baseImage().get(), coarse.get());
    EXPECT_TRUE(lowDensity.undoStack().isEmpty());

    // A document with no image: the crop neither records nor makes an image.
    AnnotationDocument none(nullptr);
    none.crop({0, 0, 10, 10});
    EXPECT_TRUE(none.undoStack().isEmpty());
    EXPECT_FALSE(none.baseImage());
}

TEST(AnnotationDocument, CropOfAHighDensityImageKeepsItsDensity)
{
    AnnotationDocument doc(image(200, 100, 2)); // 100 x 50 points
    doc.crop({10, 5, 30, 20});
    ASSERT_TRUE(doc.baseImage());
    // 30x20 points at ratio 2 are 60x40 pixels.
    EXPECT_EQ(doc.baseImage()->size(), QSize(60, 40));
    EXPECT_EQ(doc.baseImage()->devicePixelRatio(), 2);
    EXPECT_EQ(pointSize(doc.baseImage()), QSizeF(30, 20));
}

TEST(AnnotationDocument, UndoOfAnEditThatKeptTheImageDoesNotRepublishTheImage)
{
    AnnotationDocument doc(image(400, 300));
    const AnyAnnotation t = textAt({20, 40}, QStringLiteral("a"));
    doc.add(t);
    doc.crop({10, 10, 200, 200});
    doc.setText(t.id(), QStringLiteral("b"));

    Notices n(doc);
    doc.undo();
    // The snapshot undone to holds the same cropped image object, so no image notice.
    EXPECT_EQ(n.settle(), std::make_tuple(1, 1, 0));
    EXPECT_EQ(doc.annotations()[0].as<TextAnnotation>()->text, QStringLiteral("a"));
    doc.redo();
    // The counts carry on from before, with no reset: one more list notice and one more selection
    // notice, still no image notice.
    EXPECT_EQ(n.settle(), std::make_tuple(2, 2, 0));
    EXPECT_EQ(doc.annotations()[0].as<TextAnnotation>()->text, QStringLiteral("b"));
}

TEST(AnnotationDocument, PushUndoNotifiesNothingAndModelWideStreamHearsEachAssignment)
{
    AnnotationDocument doc(image(400, 300));
    Notices n(doc);
    // Records the current state without changing it, so nothing is published.
    doc.pushUndo();
    EXPECT_EQ(n.settle(), std::make_tuple(0, 0, 0));
    EXPECT_EQ(n.changes, 0);
    EXPECT_EQ(doc.undoStack().size(), 1);

    doc.add(rectAt({100, 100, 10, 10}));
    doc.crop({10, 10, 200, 200});
    n.settle();
    EXPECT_EQ(n.changes, 4); // add: list; crop: image, list, selection
}
