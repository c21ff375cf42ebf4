// The crop gesture on a 400 x 300 image through real mouse events, at display scale 1 (snap
// distance 6, handle squares 16) and 0.5 (12 and 32 image points), and applying or cancelling.
#include "../model/QtPrinters.h"
#include "CanvasHarness.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace zandrel;
using zandrel::test::CanvasHarness;
using zandrel::test::plainImage;

namespace {

struct Scale {
    const char* name;
    QSize canvas;
    double s;
};

// The image fills the canvas, so a view point is the image point times the scale.
const Scale scales[] = {{"scale1", {400, 300}, 1.0}, {"scaleHalf", {200, 150}, 0.5}};

class CropAtScale : public ::testing::TestWithParam<Scale> {
protected:
    void SetUp() override
    {
        h = std::make_unique<CanvasHarness>(plainImage(400, 300, Qt::darkCyan), GetParam().canvas);
        h->tools->currentTool.set(ToolType::crop);
        ASSERT_DOUBLE_EQ(h->canvas->displayScale(), GetParam().s);
    }
    QPointF view(QPointF image) const { return image * GetParam().s; }
    // Events carry whole view points: at scale 0.5 image points are even numbers here.
    void drag(QPointF from, QPointF to)
    {
        h->press(view(from));
        h->drag(view((from + to) / 2));
        h->drag(view(to));
        h->release(view(to));
    }
    std::optional<QRectF> crop() const { return h->tools->cropRect(); }

    std::unique_ptr<CanvasHarness> h;
};

} // namespace

TEST_P(CropAtScale, ANewRectangleAnchorsOnTheClampedSnappedPoint)
{
    const double snap = 6 / GetParam().s;
    struct Case {
        QPointF down;
        QPointF anchor;
    } const cases[] = {
        {{4, 296}, {0, 300}}, // within the snap distance of the corner
        {{-50, 20}, {0, 20}}, // clamped into the image
        {{200 - 4, 150 + 4}, {200, 150}}, // onto both centre lines
        {{snap + 4, 100}, {snap + 4, 100}}, // beyond the snap distance: stays
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.down));
        h->press(view(c.down));
        ASSERT_TRUE(crop());
        EXPECT_EQ(crop()->topLeft(), c.anchor);
        EXPECT_EQ(crop()->size(), QSizeF(0, 0));
        h->release(view(c.down));
        EXPECT_FALSE(crop()) << "a click without a drag leaves no rectangle";
    }
}

TEST_P(CropAtScale, DefiningKeepsThePresetRatioInsideTheImage)
{
    struct Case {
        const char* name;
        CropAspect aspect;
        QPointF to;
        QRectF expected;
    } const cases[] = {
        {"freeform, dragged up and left", CropAspect::freeform, {40, 60}, {40, 60, 60, 40}},
        {"square", CropAspect::square, {300, 150}, {100, 100, 200, 200}},
        {"square, shrunk to the room below", CropAspect::square, {390, 150}, {100, 100, 200, 200}},
        {"16:9, width wins", CropAspect::wide, {260, 120}, {100, 100, 160, 90}},
        {"original 4:3, height wins", CropAspect::original, {130, 172}, {100, 100, 96, 72}},
        {"3:2 up and left", CropAspect::classic, {40, 80}, {40, 60, 60, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h->tools->cropAspect.set(c.aspect);
        h->tools->cropRect.set(std::nullopt);
        drag({100, 100}, c.to);
        ASSERT_TRUE(crop());
        EXPECT_NEAR(crop()->x(), c.expected.x(), 1e-9);
        EXPECT_NEAR(crop()->y(), c.expected.y(), 1e-9);
        EXPECT_NEAR(crop()->width(), c.expected.width(), 1e-9);
        EXPECT_NEAR(crop()->height(), c.expected.height(), 1e-9);
    }
}

TEST_P(CropAtScale, NewRectanglesUnderFourPointsAreDropped)
{
    drag({100, 100}, {102, 150}); // 2 x 50: snapping is out of reach here
    EXPECT_FALSE(crop());
    drag({100, 100}, {104, 104});
    ASSERT_TRUE(crop());
    EXPECT_EQ(*crop(), QRectF(100, 100, 4, 4));
}

TEST_P(CropAtScale, MovingClampsIntoTheImageAndSnapsWithoutAccumulating)
{
    h->tools->cropRect.set(QRectF(50, 50, 100, 100));
    h->press(view({100, 100}));
    h->drag(view({20, 100})); // by (-80, 0): clamped at x = 0
    EXPECT_EQ(*crop(), QRectF(0, 50, 100, 100));
    // Back by more than the snap distance: the clamped position moves on at once.
    const double far = 6 / GetParam().s + 2;
    h->drag(view({20 + far, 100}));
    EXPECT_EQ(*crop(), QRectF(far, 50, 100, 100));
    h->release(view({20 + far, 100}));

    h->tools->cropRect.set(QRectF(50, 50, 100, 100));
    h->press(view({100, 100}));
    // The press is at the rectangle's centre, so the centre follows the mouse.
    h->drag(view({56, 100})); // left edge at 6: snaps to 0
    EXPECT_EQ(crop()->x(), 0);
    h->drag(view({50 + far, 100}));
    EXPECT_EQ(crop()->x(), far) << "the snap lets go as the mouse moves on";
    h->drag(view({204, 100})); // centre at 204: within the snap distance of 200
    EXPECT_EQ(crop()->center().x(), 200);
    h->release(view({204, 100}));
    EXPECT_TRUE(crop()) << "moved rectangles are never dropped";
}

TEST_P(CropAtScale, HandlesWinOverTheInsideAndAreSixteenViewPoints)
{
    const double halfSquare = 8 / GetParam().s; // image points
    h->tools->cropRect.set(QRectF(100, 100, 120, 100));
    // Inside the rectangle and inside the top-left square: resizes from that corner.
    const QPointF grab = QPointF(100, 100) + QPointF(halfSquare - 2, halfSquare - 2);
    h->press(view(grab));
    h->drag(view({60, 80}));
    h->release(view({60, 80}));
    EXPECT_EQ(*crop(), QRectF(60, 80, 160, 120));

    // Just outside the bottom-right square (and outside the rectangle): a new rectangle.
    const QPointF outside = QPointF(220, 200) + QPointF(halfSquare + 2, 0);
    h->press(view(outside));
    EXPECT_EQ(crop()->size(), QSizeF(0, 0));
    h->release(view(outside));
}

TEST_P(CropAtScale, ReturnAppliesAndEscapeCancelsInTwoSteps)
{
    h->doc->add(RectangleAnnotation{QUuid::createUuid(), 0, Qt::red, 3, {60, 50}, {10, 10}});
    const int steps = int(h->doc->undoStack().size());

    h->tools->cropRect.set(QRectF(10, 10, 0.5, 100));
    h->key(Qt::Key_Return);
    EXPECT_TRUE(crop()) << "under a point wide: nothing happens";
    EXPECT_EQ(h->tools->currentTool(), ToolType::crop);

    h->tools->cropRect.set(QRectF(0, 0, 400, 300));
    h->key(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_FALSE(crop());
    EXPECT_EQ(h->tools->currentTool(), ToolType::select);
    EXPECT_EQ(pointSize(h->doc->baseImage()), QSizeF(400, 300));
    EXPECT_EQ(int(h->doc->undoStack().size()), steps) << "the whole image: the document is unchanged";

    h->tools->currentTool.set(ToolType::crop);
    drag({40, 30}, {140, 130});
    ASSERT_EQ(*crop(), QRectF(40, 30, 100, 100));
    h->key(Qt::Key_Return);
    EXPECT_EQ(pointSize(h->doc->baseImage()), QSizeF(100, 100));
    EXPECT_EQ(h->doc->annotations()[0].as<RectangleAnnotation>()->origin, QPointF(20, 20));
    EXPECT_EQ(int(h->doc->undoStack().size()), steps + 1);
    EXPECT_EQ(h->tools->currentTool(), ToolType::select);

    h->tools->currentTool.set(ToolType::crop);
    h->tools->cropRect.set(QRectF(10, 10, 50, 50));
    h->key(Qt::Key_Escape);
    EXPECT_FALSE(crop());
    EXPECT_EQ(h->tools->currentTool(), ToolType::crop);
    h->key(Qt::Key_Escape);
    EXPECT_EQ(h->tools->currentTool(), ToolType::select);
}

INSTANTIATE_TEST_SUITE_P(Canvas, CropAtScale, ::testing::ValuesIn(scales),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(CanvasCrop, EveryOperationIsANoOpWithoutAnImage)
{
    AnnotationCanvasView canvas;
    canvas.resize(200, 200);
    auto doc = std::make_shared<AnnotationDocument>(nullptr);
    auto tools = std::make_shared<ToolState>();
    canvas.setDocument(doc);
    canvas.setToolState(tools);
    tools->currentTool.set(ToolType::crop);
    canvas.crop().mouseDown({10, 10});
    canvas.crop().mouseDragged({80, 80});
    canvas.crop().mouseUp();
    EXPECT_FALSE(tools->cropRect());
    EXPECT_FALSE(canvas.crop().aspectRatio());
}
