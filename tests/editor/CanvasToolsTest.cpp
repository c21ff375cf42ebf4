// The canvas's mapping and its mouse tools, driven by real mouse events: every drag-out tool,
// the number tool, and select / move / resize with their undo steps, at display scales 1 and 0.5.
#include "../model/QtPrinters.h"
#include "CanvasHarness.h"
#include "model/Colors.h"
#include "support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

using namespace zandrel;
using zandrel::test::CanvasHarness;
using zandrel::test::plainImage;

namespace {

// Returns the document's one annotation as R. A wrong count is only recorded, and the last
// annotation is still used. An empty list or another kind throws, which ends the test instead of
// dereferencing null.
template <typename R>
const R& only(const AnnotationDocument& doc)
{
    EXPECT_EQ(doc.annotations().size(), 1);
    const R* r = doc.annotations().isEmpty() ? nullptr : doc.annotations().last().template as<R>();
    if (!r)
        throw std::runtime_error("the last annotation is of another kind");
    return *r;
}

// One display setting for ToolsAtScale. The scale and origin are expected values that the tests
// use to turn image points into the view points they send, so any difference in the canvas's own
// fit moves every event.
struct ScaleCase {
    const char* name;
    QSize canvas; // view points
    double scale; // expected display scale
    QPointF origin; // expected fitted image origin in the view
};

// A 400 x 300 image: in a 400 x 300 canvas at scale 1; in a 200 x 170 canvas at scale 0.5,
// 150 high and centred, 10 points below the top.
const ScaleCase scaleCases[] = {
    {"scale1", {400, 300}, 1.0, {0, 0}},
    {"scaleHalf", {200, 170}, 0.5, {0, 10}},
};

// Tools are described in image points and driven in view points, so each test runs once for every
// entry in scaleCases.
class ToolsAtScale : public ::testing::TestWithParam<ScaleCase> {
protected:
    // At scaleHalf the image point (100, 100) becomes (0 + 50, 10 + 50) = (50, 60) in the view.
    QPointF view(QPointF image) const { return GetParam().origin + image * GetParam().scale; }
};

} // namespace

// The scale is the smaller of the width and height ratios, capped at 1. For example, 1600 x 1000
// in 800 x 800 gives min(0.5, 0.8) = 0.5, so the image is 800 x 500 with (800 - 500) / 2 = 150
// above it.
TEST(CanvasMapping, FitsTheImageWithoutEverMagnifyingIt)
{
    // Each case lists the image and canvas sizes, the insets (left, top, right, bottom) and the
    // expected scale and fitted rectangle.
    struct Case {
        const char* name;
        QSize image;
        QSize canvas;
        QMarginsF insets;
        double scale;
        QRectF fitted;
    } const cases[] = {
        {"halved, centred vertically", {1600, 1000}, {800, 800}, {}, 0.5, {0, 150, 800, 500}},
        {"small image at its own size, centred", {300, 200}, {800, 800}, {}, 1.0, {250, 300, 300, 200}},
        {"insets keep their margins", {300, 200}, {420, 350}, {76, 56, 20, 72}, 1.0, {88, 67, 300, 200}},
        // 40 wide after the insets: a 50 x 50 square centred on the view's centre (60, 150).
        {"too narrow for the insets", {100, 100}, {120, 300}, {40, 0, 40, 0}, 0.5, {35, 125, 50, 50}},
    };
    // In the insets case the free area is 420 - 76 - 20 = 324 by 350 - 56 - 72 = 222. The 300 x
    // 200 image stays at scale 1 and sits at 76 + 12 = 88, 56 + 11 = 67.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasHarness h(plainImage(c.image.width(), c.image.height(), Qt::white), c.canvas, c.insets);
        EXPECT_DOUBLE_EQ(h.canvas->displayScale(), c.scale);
        EXPECT_EQ(h.canvas->fittedImageRect(), c.fitted);
        // imageRect is only recorded while painting, so a synchronous repaint has to come before
        // the comparison.
        h.canvas->repaint();
        EXPECT_EQ(h.canvas->imageRect(), c.fitted) << "the drawing records where it put the image";
    }
}

// With no document, or a document whose image reference is null, the canvas keeps scale 1 and fits
// to its whole 300 x 200 area.
TEST(CanvasMapping, WithoutAnImageTheScaleIsOneAndTheBoundsAreTheImage)
{
    AnnotationCanvasView canvas;
    canvas.resize(300, 200);
    EXPECT_EQ(canvas.displayScale(), 1.0);
    EXPECT_EQ(canvas.fittedImageRect(), QRectF(0, 0, 300, 200));
    // A document built from a null image reference still has no image to fit.
    canvas.setDocument(std::make_shared<AnnotationDocument>(nullptr));
    EXPECT_EQ(canvas.displayScale(), 1.0);
    EXPECT_EQ(canvas.fittedImageRect(), QRectF(0, 0, 300, 200));
    // No tool state: the mouse does nothing.
    canvas.handleMouseDown(CanvasMouseEvent::at(&canvas, {10, 10}));
    // The down and up at one point would make a shape if any tool were active, so the empty list
    // shows the mouse is ignored.
    canvas.handleMouseUp(CanvasMouseEvent::at(&canvas, {10, 10}));
    EXPECT_TRUE(canvas.document()->annotations().isEmpty());
}

// The harness places the canvas 30 across and 20 down inside its window, so the window position is
// the canvas point plus (30, 20): (100, 50) becomes (130, 70).
TEST(CanvasMapping, SynthesizedEventsUseTheWindowPositionOfACanvasInsideAWindow)
{
    CanvasHarness h(plainImage(400, 300, Qt::white), {400, 300}, {}, {30, 20});
    h.tools->currentTool.set(ToolType::rectangle);
    const QPointF inCanvas(100, 50);
    const CanvasMouseEvent down = CanvasMouseEvent::at(h.canvas, inCanvas);
    EXPECT_EQ(down.locationInWindow, QPointF(130, 70));
    // The handlers are called directly with the synthesized events. At scale 1 a drag from (100,
    // 50) to (150, 90) must give a 50 x 40 rectangle.
    h.canvas->handleMouseDown(down);
    h.canvas->handleMouseDragged(CanvasMouseEvent::at(h.canvas, {150, 90}));
    h.canvas->handleMouseUp(CanvasMouseEvent::at(h.canvas, {150, 90}));
    const auto& r = only<RectangleAnnotation>(*h.doc);
    EXPECT_EQ(r.origin, QPointF(100, 50));
    EXPECT_EQ(r.size, QSizeF(50, 40));

    // The same gesture as mouse events delivered to the canvas.
    h.doc->annotations.set({});
    h.dragFromTo({100, 50}, {150, 90});
    const auto& e = only<RectangleAnnotation>(*h.doc);
    EXPECT_EQ(QRectF(e.origin, e.size), QRectF(100, 50, 50, 40));
}

// The drag runs from a up and left to b. Box-shaped tools keep the normalized span: left 60, top
// 68, width 100 - 60 = 40, height 100 - 68 = 32. Arrow and line keep the direction, from a to b.
TEST_P(ToolsAtScale, EveryDragOutToolMakesItsAnnotationOnMouseUpOnly)
{
    CanvasHarness h(plainImage(400, 300, Qt::white), GetParam().canvas);
    h.tools->strokeColor.set(SystemColors::green());
    h.tools->strokeWidth.set(5);
    const QPointF a(100, 100), b(60, 68); // dragged up and to the left
    const QRectF spanned(60, 68, 40, 32);

    // One harness serves every tool, so the list is cleared and the tool is set at the start of
    // each round.
    for (ToolType tool : {ToolType::rectangle, ToolType::ellipse, ToolType::arrow, ToolType::line, ToolType::pen,
                          ToolType::highlight, ToolType::blur}) {
        SCOPED_TRACE(rawValue(tool).toStdString());
        h.doc->annotations.set({});
        h.tools->currentTool.set(tool);
        h.press(view(a));
        h.drag(view((a + b) / 2));
        h.drag(view(b));
        // The shape lives only as the canvas's in-progress annotation until the release.
        EXPECT_TRUE(h.doc->annotations().isEmpty()) << "nothing reaches the document while dragging";
        // ASSERT stops this round if nothing is in progress, because the release checks below
        // would mean nothing without one.
        ASSERT_TRUE(h.canvas->inProgressAnnotation());
        h.release(view(b));
        EXPECT_FALSE(h.canvas->inProgressAnnotation());
        ASSERT_EQ(h.doc->annotations().size(), 1);
        const AnyAnnotation& made = h.doc->annotations().first();
        switch (tool) {
        case ToolType::rectangle: {
            const auto* r = made.as<RectangleAnnotation>();
            ASSERT_TRUE(r);
            EXPECT_EQ(QRectF(r->origin, r->size), spanned);
            break;
        }
        case ToolType::ellipse: {
            const auto* e = made.as<EllipseAnnotation>();
            ASSERT_TRUE(e);
            EXPECT_EQ(QRectF(e->origin, e->size), spanned);
            break;
        }
        case ToolType::arrow: {
            const auto* r = made.as<ArrowAnnotation>();
            ASSERT_TRUE(r);
            EXPECT_EQ(r->startPoint, a);
            EXPECT_EQ(r->endPoint, b);
            break;
        }
        case ToolType::line: {
            const auto* r = made.as<LineAnnotation>();
            ASSERT_TRUE(r);
            EXPECT_EQ(r->startPoint, a);
            EXPECT_EQ(r->endPoint, b);
            break;
        }
        // The pen keeps each event point (press, middle drag, last drag). The release at the same
        // point as the last drag adds no fourth point.
        case ToolType::pen: {
            const auto* r = made.as<FreehandAnnotation>();
            ASSERT_TRUE(r);
            EXPECT_EQ(r->points, (QList<QPointF>{a, (a + b) / 2, b}));
            break;
        }
        case ToolType::highlight: {
            const auto* r = made.as<HighlightAnnotation>();
            ASSERT_TRUE(r);
            EXPECT_EQ(QRectF(r->origin, r->size), spanned);
            break;
        }
        case ToolType::blur: {
            const auto* r = made.as<BlurAnnotation>();
            ASSERT_TRUE(r);
            EXPECT_EQ(QRectF(r->origin, r->size), spanned);
            break;
        }
        default:
            FAIL();
        }
        // Highlights are yellow and blurs grey, both at width 3, whatever the chosen style.
        const bool fixedStyle = tool == ToolType::highlight || tool == ToolType::blur;
        // Highlight and blur ignore the chosen green and width 5. Colours are compared within a
        // distance of 1 rather than exactly.
        const QColor expected = tool == ToolType::highlight ? SystemColors::yellow()
            : tool == ToolType::blur                        ? QColor(128, 128, 128)
                                                            : SystemColors::green();
        EXPECT_LE(test::colorDistance(made.strokeColor(), expected), 1);
        EXPECT_EQ(made.strokeWidth(), fixedStyle ? 3.0 : 5.0);
    }
}

// A press and release at one point still adds a shape: a zero-size rectangle, or a one-point pen
// stroke at the press point.
TEST_P(ToolsAtScale, AClickWithoutADragStillAddsAShape)
{
    CanvasHarness h(plainImage(400, 300, Qt::white), GetParam().canvas);
    h.tools->currentTool.set(ToolType::rectangle);
    h.click(view({120, 80}));
    const auto& r = only<RectangleAnnotation>(*h.doc);
    EXPECT_EQ(r.origin, QPointF(120, 80));
    EXPECT_EQ(r.size, QSizeF(0, 0));

    h.doc->annotations.set({});
    h.tools->currentTool.set(ToolType::pen);
    h.click(view({120, 80}));
    EXPECT_EQ(only<FreehandAnnotation>(*h.doc).points, QList<QPointF>{QPointF(120, 80)});
}

// Each badge is its own undo step and is numbered in order. After undoing badge 3, the next badge
// is 4, not 3, so undo does not wind the counter back.
TEST_P(ToolsAtScale, NumberBadgesCountOnAcrossUndo)
{
    CanvasHarness h(plainImage(400, 300, Qt::white), GetParam().canvas);
    h.tools->currentTool.set(ToolType::number);
    h.tools->strokeColor.set(SystemColors::blue());
    const QPointF at[] = {{40, 40}, {80, 40}, {120, 40}};
    for (const QPointF& p : at)
        h.click(view(p));
    ASSERT_EQ(h.doc->annotations().size(), 3);
    EXPECT_EQ(h.doc->undoStack().size(), 3);
    for (int i = 0; i < 3; ++i) {
        const auto* badge = h.doc->annotations()[i].as<NumberAnnotation>();
        ASSERT_TRUE(badge);
        EXPECT_EQ(badge->number, i + 1);
        EXPECT_EQ(badge->center, at[i]);
        // The radius and stroke width are fixed values here. Only the colour follows the tool
        // state.
        EXPECT_EQ(badge->radius, 16);
        EXPECT_EQ(badge->strokeWidth, 3);
        EXPECT_EQ(badge->strokeColor, SystemColors::blue());
    }
    h.doc->undo();
    EXPECT_EQ(h.doc->annotations().size(), 2);
    h.click(view({160, 40}));
    EXPECT_EQ(h.doc->annotations().last().as<NumberAnnotation>()->number, 4);
}

// The rectangle drawn from (100, 100) to (200, 180) is 100 x 80. Its drawing is the first undo
// step.
TEST_P(ToolsAtScale, ResizeRecordsOneUndoStepAndMoveNone)
{
    CanvasHarness h(plainImage(400, 300, Qt::white), GetParam().canvas);
    h.tools->currentTool.set(ToolType::rectangle);
    h.dragFromTo(view({100, 100}), view({200, 180}));
    ASSERT_EQ(h.doc->undoStack().size(), 1);
    h.tools->currentTool.set(ToolType::select);

    // A press on the body selects and moves; no undo step.
    h.press(view({100, 140}));
    ASSERT_TRUE(h.doc->selectedAnnotationID());
    for (int i = 1; i <= 5; ++i)
        h.drag(view({100.0 + 4 * i, 140.0 + 2 * i}));
    h.release(view({120, 150}));
    auto r = only<RectangleAnnotation>(*h.doc);
    EXPECT_EQ(QRectF(r.origin, r.size), QRectF(120, 110, 100, 80));
    EXPECT_EQ(h.doc->undoStack().size(), 1);

    // A press inside the bottom-right handle square (8 view points, centred on the corner)
    // resizes with one undo step however many drag events follow.
    const QPointF corner(220, 190);
    // The offset (2, 2) is in view points, inside a square that reaches 4 points from the corner
    // at any scale.
    h.press(view(corner) + QPointF(2, 2));
    for (int i = 1; i <= 6; ++i)
        h.drag(view(corner + QPointF(10.0 * i, 5.0 * i)));
    // The corner moves from (220, 190) to (280, 220) while the origin stays at (120, 110), giving
    // 160 x 110. The six drags still add only one step.
    h.release(view(corner + QPointF(60, 30)));
    r = only<RectangleAnnotation>(*h.doc);
    EXPECT_EQ(QRectF(r.origin, r.size), QRectF(120, 110, 160, 110));
    EXPECT_EQ(h.doc->undoStack().size(), 2);

    h.doc->undo();
    r = only<RectangleAnnotation>(*h.doc);
    EXPECT_EQ(QRectF(r.origin, r.size), QRectF(120, 110, 100, 80)) << "undo restores the size before the resize";
    // The second undo removes the rectangle itself: it goes back to before the drawing step, so
    // the move was never recorded.
    h.doc->undo();
    EXPECT_TRUE(h.doc->annotations().isEmpty()) << "the move had no step of its own";
}

// The first click on the edge selects the rectangle. A later drag over empty space clears the
// selection and must neither move nor add anything.
TEST_P(ToolsAtScale, AClickOnEmptyCanvasClearsTheSelectionAndTheDragDoesNothing)
{
    CanvasHarness h(plainImage(400, 300, Qt::white), GetParam().canvas);
    h.tools->currentTool.set(ToolType::rectangle);
    h.dragFromTo(view({100, 100}), view({200, 180}));
    h.tools->currentTool.set(ToolType::select);
    h.click(view({100, 140}));
    ASSERT_TRUE(h.doc->selectedAnnotationID());
    const AnnotationList before = h.doc->annotations();
    h.dragFromTo(view({300, 40}), view({340, 60}));
    EXPECT_FALSE(h.doc->selectedAnnotationID());
    const auto& r = only<RectangleAnnotation>(*h.doc);
    EXPECT_EQ(QRectF(r.origin, r.size), QRectF(100, 100, 100, 80));
}

TEST_P(ToolsAtScale, HighlightLearnsWhetherItsBackdropIsDark)
{
    // Left half black, right half white.
    QImage image = plainImage(400, 300, Qt::white);
    // The temporary painter fills the black half and is destroyed at the end of the statement, so
    // painting is finished before the harness gets the image.
    QPainter(&image).fillRect(0, 0, 200, 300, Qt::black);
    CanvasHarness h(image, GetParam().canvas);
    h.tools->strokeColor.set(SystemColors::red());
    h.tools->currentTool.set(ToolType::highlight);
    // The first highlight spans x 20 to 120, all on black. The second spans x 260 to 360, all on
    // white.
    h.dragFromTo(view({20, 20}), view({120, 60}));
    h.dragFromTo(view({260, 20}), view({360, 60}));
    ASSERT_EQ(h.doc->annotations().size(), 2);
    EXPECT_TRUE(h.doc->annotations()[0].as<HighlightAnnotation>()->backdropIsDark);
    EXPECT_FALSE(h.doc->annotations()[1].as<HighlightAnnotation>()->backdropIsDark);
}

// Each instance is named after its case's name field, so the tests appear as scale1 and scaleHalf.
INSTANTIATE_TEST_SUITE_P(Canvas, ToolsAtScale, ::testing::ValuesIn(scaleCases),
                         [](const auto& test) { return std::string(test.param.name); });

// Select tool at scale 1, with a rectangle (origin 20, 20) and a text whose position is (200,
// 200).
TEST(CanvasSelect, ADoubleClickOpensTextButActsAsAClickOnOtherKinds)
{
    CanvasHarness h(plainImage(400, 300, Qt::white), {400, 300});
    h.doc->add(RectangleAnnotation{QUuid::createUuid(), 0, Qt::red, 3, {20, 20}, {100, 60}});
    h.doc->add(TextAnnotation{QUuid::createUuid(), 0, Qt::blue, 3, {200, 200}, QStringLiteral("Note"), 24});
    h.tools->currentTool.set(ToolType::select);

    // The point (20, 50) is on the rectangle's left edge. A double click there behaves like a
    // single click: it selects and opens no editor.
    h.doubleClick({20, 50});
    EXPECT_EQ(h.doc->selectedAnnotationID(), h.doc->annotations()[0].id());
    EXPECT_FALSE(h.canvas->textEditor());

    // The point is just above the text's position (200, 200). It lands inside the text's bounds
    // and opens an edit of that annotation, showing its current text.
    h.doubleClick({210, 195});
    ASSERT_TRUE(h.canvas->textEditor());
    EXPECT_EQ(h.canvas->textEditor()->toPlainText(), QStringLiteral("Note"));
    EXPECT_EQ(h.canvas->textSession()->annotationID, h.doc->annotations()[1].id());
    EXPECT_FALSE(h.doc->selectedAnnotationID()) << "opening an edit clears the selection";
}

// Events carry whole view points, so the clicks are rounded. If the right edge has fraction f,
// floor(right) + 5 is 5 - f beyond it (between 4 and 5), and ceil(right) + 7 is 8 - f beyond it
// (between 7 and 8).
TEST(CanvasText, TheTextToolReopensTextWithinSixViewPointsOfItsBounds)
{
    CanvasHarness h(plainImage(400, 300, Qt::white), {400, 300});
    h.doc->add(TextAnnotation{QUuid::createUuid(), 0, Qt::blue, 3, {100, 150}, QStringLiteral("Note"), 24});
    const QRectF bounds = h.doc->annotations()[0].bounds();
    h.tools->currentTool.set(ToolType::text);

    // Whole view points, as the events carry them: 4 to 5 and 7 to 8 points beside the bounds.
    const double y = std::round(bounds.center().y());
    h.click({std::floor(bounds.right()) + 5, y});
    ASSERT_TRUE(h.canvas->textEditor());
    EXPECT_EQ(h.canvas->textSession()->annotationID, h.doc->annotations()[0].id());
    // The click at (10, 10) only closes the open edit. The assertion shows no new editor takes its
    // place.
    h.click({10, 10}); // ends the edit only
    ASSERT_FALSE(h.canvas->textEditor());

    h.click({std::ceil(bounds.right()) + 7, y});
    ASSERT_TRUE(h.canvas->textEditor());
    // Beyond the 6-point reach, the text tool starts a new text whose baseline is the clicked
    // point.
    EXPECT_FALSE(h.canvas->textSession()->annotationID) << "7 points beside starts a new text";
    EXPECT_EQ(h.canvas->textSession()->baseline, QPointF(std::ceil(bounds.right()) + 7, y));
}

TEST(CanvasText, WhileAnEditIsOpenAPressWithAnyToolOnlyEndsIt)
{
    CanvasHarness h(plainImage(400, 300, Qt::white), {400, 300});
    h.doc->add(RectangleAnnotation{QUuid::createUuid(), 0, Qt::red, 3, {20, 20}, {100, 60}});
    for (ToolType tool : {ToolType::select, ToolType::rectangle, ToolType::number, ToolType::text, ToolType::crop}) {
        SCOPED_TRACE(rawValue(tool).toStdString());
        // The session opens on a new text with an empty string, so ending it adds nothing to the
        // document.
        h.canvas->beginTextSession(TextSession{std::nullopt, {300, 250}, 24, Qt::black}, QString());
        h.tools->currentTool.set(tool);
        // The tool change would also end the edit, on a later turn; the press comes first.
        h.press({20, 50});
        h.drag({60, 90});
        h.release({60, 90});
        EXPECT_FALSE(h.canvas->textEditor());
        EXPECT_EQ(h.doc->annotations().size(), 1);
        EXPECT_FALSE(h.doc->selectedAnnotationID());
        EXPECT_FALSE(h.tools->cropRect());
        // The spin lets the tool change's later-turn commit run before the next round opens
        // another session.
        test::spin();
    }
}

TEST(CanvasText, ChoosingAnyToolEvenTheCurrentOneCommitsOnALaterTurn)
{
    CanvasHarness h(plainImage(400, 300, Qt::white), {400, 300});
    h.tools->currentTool.set(ToolType::text);
    // Setting the tool commits on a later turn, so this spin settles that turn before the click
    // opens the editor.
    test::spin();
    h.click({50, 100});
    ASSERT_TRUE(h.canvas->textEditor());
    h.canvas->textEditor()->insertText(QStringLiteral("Hi"));
    // The tool is set to its current value. That still schedules a commit, but the editor survives
    // until the loop turns.
    h.tools->currentTool.set(ToolType::text);
    EXPECT_TRUE(h.canvas->textEditor()) << "not inside the assignment";
    test::spin();
    EXPECT_FALSE(h.canvas->textEditor());
    ASSERT_EQ(h.doc->annotations().size(), 1);
    EXPECT_EQ(h.doc->annotations()[0].as<TextAnnotation>()->text, QStringLiteral("Hi"));
}

// blurredBase is the canvas's cached blurred copy of the image. It exists once a blur annotation
// has been rendered.
TEST(CanvasBinding, RebindingMovesTheSubscriptionsAndDropsTheBlurredCopy)
{
    CanvasHarness h(plainImage(400, 300, Qt::white), {400, 300});
    h.doc->add(BlurAnnotation{QUuid::createUuid(), 0, Qt::gray, 3, {10, 10}, {50, 50}});
    h.render();
    ASSERT_TRUE(h.canvas->blurredBase());
    // The shown canvas repaints whenever the loop turns, so a dropped copy may already be
    // remade: a drop shows as a copy of another identity.
    auto copyKey = [&] { return h.canvas->blurredBase() ? h.canvas->blurredBase()->cacheKey() : 0; };
    auto other = std::make_shared<AnnotationDocument>(makeImageRef(plainImage(200, 100, Qt::black)));
    // Binding another document drops the copy straight away, before any event loop turn.
    h.canvas->setDocument(other);
    EXPECT_FALSE(h.canvas->blurredBase());
    // Rebinding the same object leaves the subscriptions as they are.
    h.canvas->setDocument(other); // the same object: nothing happens
    test::spin(); // the new subscriptions replay their values

    // The old document no longer reaches the canvas; the new one does.
    other->add(BlurAnnotation{QUuid::createUuid(), 0, Qt::gray, 3, {10, 10}, {50, 50}});
    h.render();
    ASSERT_TRUE(h.canvas->blurredBase());
    const qint64 made = copyKey();
    // The image of the first document is replaced. After the spin the copy keeps its key, which
    // shows that document is no longer subscribed.
    h.doc->baseImage.set(makeImageRef(plainImage(400, 300, Qt::red)));
    test::spin();
    EXPECT_EQ(copyKey(), made) << "the old document's image is none of the canvas's business";
    // The same image is set again. That publication alone drops the copy, so the key changes even
    // though the image is the same.
    other->baseImage.set(other->baseImage());
    test::spin();
    EXPECT_NE(copyKey(), made) << "every publication of the image drops the copy";
}
