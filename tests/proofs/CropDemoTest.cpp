// The crop demo's own steps, off screen: the dragged and moved rectangles against the numbers
// worked out by hand, and which picture the demo starts from.
#include "proofs/CropDemo.h"
#include "platform/fake/FakeScreenSource.h"
#include "proofs/DemoScene.h"
#include "support/Awaited.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace zandrel;
using namespace zandrel::proofs;
using platform::fake::FakeScreenSource;
using zandrel::test::awaited;

namespace {

// Removes ZANDREL_PROOF_BASE after each test so a value one test sets cannot change which scene a
// later test in the same process gets.
class CropDemoScene : public testing::Test {
protected:
    void TearDown() override { qunsetenv("ZANDREL_PROOF_BASE"); }
};

} // namespace

TEST(CropDemo, TheDraggedRectangleKeeps16To9WithinTheRoom)
{
    struct Case {
        const char* name;
        QPointF pointer;
        QRectF rect;
    };
    // In these numbers, whichever side gives the larger 16:9 fit wins. At (480, 330) the travel
    // from the anchor (140, 120) is 340 × 210, and 210 high needs 373.33 wide, past 340, which the
    // expected rectangle keeps. Up and left, 100 wide gives 56.25 high, which beats 20 high.
    const Case cases[] = {
        {"drag frame 13, half way", {480, 330}, {140, 120, 210 * 16.0 / 9, 210}},
        {"the last drag frame, limited by the vertical travel", {820, 540}, {140, 120, 420 * 16.0 / 9, 420}},
        {"up and to the left of the anchor", {40, 100}, {40, 120 - 56.25, 100, 56.25}},
        // Clamped to (960, 600): 853.33 × 480 would leave the 820 points of room, so both shrink.
        {"past the image's corner", {2000, 900}, {140, 120, 820, 461.25}},
        {"on the anchor", {140, 120}, {140, 120, 0, 0}},
    };
    // The tolerance is 1e-9 rather than exact equality because the widths come from 16/9 products,
    // which are not exact in binary.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF r = CropDemo::dragRect(c.pointer);
        EXPECT_NEAR(r.x(), c.rect.x(), 1e-9);
        EXPECT_NEAR(r.y(), c.rect.y(), 1e-9);
        EXPECT_NEAR(r.width(), c.rect.width(), 1e-9);
        EXPECT_NEAR(r.height(), c.rect.height(), 1e-9);
    }
}

TEST(CropDemo, TheMovedRectangleSnapsToTheCentreLineThenFlushLeft)
{
    // The last drag frame's rectangle, 746.67 × 420. The travel of −137 would move its left edge
    // from 140 to 3 if nothing snapped.
    const QRectF dragged(140, 120, 420 * 16.0 / 9, 420);
    const double travel = 3 - 140.0;
    // This is the quadratic ease-in-out, so frame f of 20 has moved e(f/20) of the travel. For
    // example, e(0.35) = 0.245, which puts frame 7 at 140 − 33.57 = 106.43.
    auto e = [](double t) { return t < 0.5 ? 2 * t * t : 1 - (2 - 2 * t) * (2 - 2 * t) / 2; };
    struct Case {
        int frame;
        double x;
    };
    // The middle position is (960 − 746.67) / 2 = 106.67. Frame 6 at 115.34 stays free, so the
    // snap reaches less than 8.67. Frame 18 at 5.74 goes flush, so the edge snap reaches at least
    // that far.
    const double centred = (960 - dragged.width()) / 2;
    const Case cases[] = {
        {6, 140 + travel * e(0.30)}, // 115.34: too far from every line
        {7, centred}, // 106.43 unsnapped, centre 0.23 left of the middle
        {8, 140 + travel * e(0.40)},
        {17, 140 + travel * e(0.85)}, // 9.17
        {18, 0}, // 5.74
        {19, 0}, // 3.69
        {20, 0}, // 3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        const QRectF r = CropDemo::movedRect(dragged, e(c.frame / 20.0) * travel);
        EXPECT_NEAR(r.x(), c.x, 1e-9);
        EXPECT_DOUBLE_EQ(r.y(), 120);
        EXPECT_DOUBLE_EQ(r.width(), dragged.width());
    }
    // Checked with EXPECT_EQ: the full travel ends at 3, and the snap must give exactly 0.
    EXPECT_EQ(CropDemo::movedRect(dragged, travel).x(), 0.0) << "exactly flush";
}

TEST_F(CropDemoScene, TheCropDemoTakesTheEmailSceneWheneverTheVariableIsPresent)
{
    auto owner = std::make_shared<FakeScreenSource>();
    FakeScreenSource& screen = *owner;
    const QImage email = DemoScene::emailWindowImage(960, 600);
    // A path to a missing file and an empty value both give the e-mail scene. Only the variable's
    // presence decides the scene, not whether it names a usable file.
    for (const char* value : {"/no/such/file.png", ""}) {
        SCOPED_TRACE(value);
        qputenv("ZANDREL_PROOF_BASE", QByteArray(value));
        const Result<platform::Display> display = screen.shareableContent()->displays.front();
        const Result<QImage> scene = awaited(CropDemo::makeScene(screen, *display));
        ASSERT_TRUE(scene.ok()) << scene.description().toStdString();
        EXPECT_TRUE(*scene == email);
    }

    // Unset: the screenshot's region at 45 % across and 35 % down of the 1920 × 1080 display.
    qunsetenv("ZANDREL_PROOF_BASE");
    // The fake display is 1920 wide, so 45 % across is 864, and 35 % of 1080 down is 378. The
    // scene's pixel (21, 21) at device ratio 2 is near point (10, 10), so it should match the
    // pattern 10 past that corner.
    const Result<QImage> scene = awaited(CropDemo::makeScene(screen, screen.shareableContent()->displays.front()));
    ASSERT_TRUE(scene.ok()) << scene.description().toStdString();
    EXPECT_EQ(scene->size(), QSize(1920, 1200));
    EXPECT_DOUBLE_EQ(scene->devicePixelRatio(), 2.0);
    EXPECT_LE(test::colorDistance(test::pixel(*scene, 21, 21), QColor(FakeScreenSource::patternAt(864 + 10, 378 + 10))),
              3);

    // Without a display the mode fails, with the variable set or not.
    qputenv("ZANDREL_PROOF_BASE", QByteArray());
    // With the variable present but no displays, makeMovie fails with the display error.
    screen.setDisplays({});
    const Result<QString> movie = awaited(CropDemo::makeMovie(screen));
    ASSERT_FALSE(movie.ok());
    EXPECT_EQ(movie.description(), QStringLiteral("no displays reported"));
}
