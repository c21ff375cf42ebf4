// The canvas's two plain state machines on their own: the crop gesture on a tool state and an
// image size, and the text-edit session on a document. Image points; expectations worked out by
// hand from the snap distance (6 view points), the handle squares (16 view points) and the
// 4-point minimum of a new crop rectangle.
#include "editor/canvas/CropGesture.h"
#include "editor/canvas/TextEditSession.h"
#include "model/AnnotationDocument.h"
#include "model/ToolState.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace zandrel;

namespace {

const CropGesture::Frame frame400x300{QSizeF(400, 300), 1.0, std::nullopt};

} // namespace

TEST(CropGesture, definesMovesAndResizesThePendingRectangle)
{
    ToolState tools;
    CropGesture gesture;
    EXPECT_EQ(gesture.phase(), CropGesture::Phase::idle);

    // A press away from any pending rectangle defines a new one from the press point.
    gesture.press(tools, {100, 100}, frame400x300);
    EXPECT_EQ(gesture.phase(), CropGesture::Phase::defining);
    EXPECT_EQ(tools.cropRect(), QRectF(100, 100, 0, 0));
    // A rectangle under 4 points on a side is a click: the release drops it.
    gesture.drag(tools, {103, 140}, frame400x300);
    EXPECT_EQ(tools.cropRect(), QRectF(100, 100, 3, 40));
    gesture.release(tools);
    EXPECT_EQ(gesture.phase(), CropGesture::Phase::idle);
    EXPECT_EQ(tools.cropRect(), std::nullopt);

    gesture.press(tools, {100, 100}, frame400x300);
    gesture.drag(tools, {250, 210}, frame400x300);
    gesture.release(tools);
    ASSERT_EQ(tools.cropRect(), QRectF(100, 100, 150, 110));

    // Inside, clear of the handle squares (8 points around each corner and edge middle): moves,
    // kept inside the image.
    gesture.press(tools, {150, 120}, frame400x300);
    EXPECT_EQ(gesture.phase(), CropGesture::Phase::moving);
    gesture.drag(tools, {160, 130}, frame400x300);
    EXPECT_EQ(tools.cropRect(), QRectF(110, 110, 150, 110));
    // 10 more to the right puts its middle 5 from the image's: it snaps there (x 125, not 120).
    gesture.drag(tools, {170, 130}, frame400x300);
    EXPECT_EQ(tools.cropRect(), QRectF(125, 110, 150, 110));
    gesture.drag(tools, {1000, 130}, frame400x300);
    EXPECT_EQ(tools.cropRect(), QRectF(250, 110, 150, 110)) << "stops at the image's right edge";
    gesture.release(tools);
    EXPECT_EQ(tools.cropRect(), QRectF(250, 110, 150, 110)) << "a moved rectangle stays, whatever its size";

    // On the bottom-right corner's square: resizes from that corner.
    gesture.press(tools, {395, 215}, frame400x300);
    EXPECT_EQ(gesture.phase(), CropGesture::Phase::resizing);
    EXPECT_EQ(gesture.handle(), ResizeHandle::bottomRight);
    gesture.drag(tools, {330, 260}, frame400x300);
    EXPECT_EQ(tools.cropRect(), QRectF(250, 110, 80, 150));
    gesture.release(tools);
    EXPECT_EQ(gesture.handle(), std::nullopt);
}

TEST(CropGesture, snapsWithinSixViewPointsAndClampsThePressIntoTheImage)
{
    const struct {
        const char* name;
        QPointF press;
        double scale;
        QRectF anchor;
    } cases[] = {
        {"near the centre lines", {203, 146}, 1.0, QRectF(200, 150, 0, 0)},
        {"4 image points at scale 2 are 8 view points", {204, 100}, 2.0, QRectF(204, 100, 0, 0)},
        {"2 image points at scale 2 snap", {202, 100}, 2.0, QRectF(200, 100, 0, 0)},
        {"near the left and bottom edges", {5, 296}, 1.0, QRectF(0, 300, 0, 0)},
        {"outside the image", {-40, 500}, 1.0, QRectF(0, 300, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ToolState tools;
        CropGesture gesture;
        gesture.press(tools, c.press, {QSizeF(400, 300), c.scale, std::nullopt});
        EXPECT_EQ(tools.cropRect(), c.anchor);
    }
}

TEST(CropGesture, aRatioHoldsTheNewRectangle)
{
    ToolState tools;
    CropGesture gesture;
    gesture.press(tools, {0, 0}, frame400x300);
    // 1:1, the larger demand of the two axes wins (120 across against 60 down).
    gesture.drag(tools, {120, 60}, {QSizeF(400, 300), 1.0, 1.0});
    EXPECT_EQ(tools.cropRect(), QRectF(0, 0, 120, 120));
}

TEST(TextEditSession, opensOnOneTextAndCommitsWhatWasTyped)
{
    QImage image(200, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    AnnotationDocument document(makeImageRef(image));
    TextEditSession session;

    // Closed: a commit changes nothing.
    EXPECT_FALSE(session.commit(QStringLiteral("lost"), &document));
    EXPECT_TRUE(document.annotations().isEmpty());

    // A new text: blank adds nothing, anything else is added as typed at the session's baseline.
    const QUuid other = QUuid::createUuid();
    document.selectedAnnotationID.set(other);
    session.begin(TextSession{std::nullopt, {40, 60}, 24, Qt::red}, &document);
    EXPECT_TRUE(session.isOpen());
    EXPECT_EQ(document.selectedAnnotationID(), std::nullopt) << "opening clears the selection";
    EXPECT_FALSE(session.isEditing(other));
    EXPECT_TRUE(session.commit(QStringLiteral(" \n\t"), &document));
    EXPECT_FALSE(session.isOpen());
    EXPECT_TRUE(document.annotations().isEmpty());

    session.begin(TextSession{std::nullopt, {40, 60}, 24, Qt::red}, &document);
    EXPECT_TRUE(session.commit(QStringLiteral(" Hi\n"), &document));
    ASSERT_EQ(document.annotations().size(), 1);
    const TextAnnotation* added = document.annotations()[0].as<TextAnnotation>();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->text, QStringLiteral(" Hi\n"));
    EXPECT_EQ(added->position, QPointF(40, 60));
    EXPECT_EQ(added->fontSize, 24);
    EXPECT_EQ(added->strokeColor, QColor(Qt::red));

    // An existing text: hidden while edited, re-texted, and removed once blank.
    const QUuid id = added->id;
    session.begin(TextSession{id, {40, 60}, 24, Qt::red}, &document);
    EXPECT_TRUE(session.isEditing(id));
    session.commit(QStringLiteral("Bye"), &document);
    EXPECT_FALSE(session.isEditing(id));
    ASSERT_EQ(document.annotations().size(), 1);
    EXPECT_EQ(document.annotations()[0].as<TextAnnotation>()->text, QStringLiteral("Bye"));
    session.begin(TextSession{id, {40, 60}, 24, Qt::red}, &document);
    session.commit(QString(), &document);
    EXPECT_TRUE(document.annotations().isEmpty());
}
