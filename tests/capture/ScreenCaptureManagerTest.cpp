// ScreenCaptureManager against a fake screen: display choice, source rectangles, scales and exact
// pixels for a layout with displays left of and above the primary; window scales; the commands'
// published images and printed failure lines.
#include "capture/ScreenCaptureManager.h"

#include "platform/fake/FakeScreenSource.h"

#include "CaptureTestSupport.h"

#include <gtest/gtest.h>

namespace zandrel {
namespace {

using namespace platform;
using fake::FakeDisplay;
using fake::FakeScreenSource;

FakeDisplay display(std::uint32_t id, QRect pixels, QRectF frame, std::optional<DisplayMode> mode, double scale,
                    bool main = false)
{
    FakeDisplay d;
    d.display.displayID = id;
    d.display.frame = frame;
    d.display.mode = mode;
    d.display.isMain = main;
    d.pixelRect = pixels;
    d.scale = scale;
    return d;
}

// Primary 1000x800 at pixel (1000, 500); a scale-2 display up and to the left of it; a display
// to its right whose mode cannot be read (its pixels are at scale 2 all the same).
std::vector<FakeDisplay> layout()
{
    // Display 2's frame is 500 points square and its pixelRect is 1000 pixels square, so its scale
    // is 2. Display 3's pixelRect is twice its frame as well, but with no mode the manager
    // captures it at scale 1.
    return {display(1, QRect(1000, 500, 1000, 800), QRectF(0, 0, 1000, 800), DisplayMode{1000, 1000}, 1.0, true),
            display(2, QRect(0, 0, 1000, 1000), QRectF(-1000, -500, 500, 500), DisplayMode{500, 1000}, 2.0),
            display(3, QRect(2000, 500, 800, 800), QRectF(1000, 0, 400, 400), std::nullopt, 2.0)};
}

// A top-left rectangle as ScreenCaptureManager takes it: bottom-left origin, main display 800 points high.
QRectF bottomLeft(QRectF topLeft)
{
    // QRectF::bottom() is y + height, so (10, 20, 300, 200) becomes (10, 580, 300, 200).
    return QRectF(topLeft.x(), 800 - topLeft.bottom(), topLeft.width(), topLeft.height());
}

// SetUp gives every test a fresh fake holding the three-display layout.
class ScreenCaptureManagerTest : public ::testing::Test {
protected:
    void SetUp() override { source.setDisplays(layout()); }
    // The fake lives in a shared_ptr, and the tests reach it through the `source` reference.
    std::shared_ptr<FakeScreenSource> owner = std::make_shared<FakeScreenSource>();
    FakeScreenSource& source = *owner;
};

// Each case selects a rectangle in top-left points and expects the display, the rectangle in that
// display's own points, the output size in pixels and the frame-buffer pixel at the image's
// origin. For example, (-900, -400) on display 2, whose frame starts at (-1000, -500), gives a
// source rectangle at (100, 100); at scale 2 that rectangle starts at pixel (200, 200) and is
// 400.5 × 200 pixels, taken as 401 × 200.
TEST_F(ScreenCaptureManagerTest, rectanglesAreCapturedFromTheirDisplayAtItsScale)
{
    struct Case {
        const char* name;
        QRectF topLeft;
        std::uint32_t display;
        QRectF sourceRect;
        QSize output;
        QPoint firstPixel; // frame-buffer pixel that lands at (0, 0)
    };
    const std::vector<Case> cases = {
        {"wholly on the primary", QRectF(10, 20, 300, 200), 1, QRectF(10, 20, 300, 200), QSize(300, 200),
         QPoint(1010, 520)},
        {"wholly on the scale-2 display above-left, 200.25 wide", QRectF(-900, -400, 200.25, 100), 2,
         QRectF(100, 100, 200.25, 100), QSize(401, 200), QPoint(200, 200)},
        {"spanning two displays: the first display", QRectF(900, 100, 200, 100), 1, QRectF(900, 100, 200, 100),
         QSize(200, 100), QPoint(1900, 600)},
        {"on a display whose mode is unreadable: scale 1", QRectF(1050, 50, 100, 80), 3, QRectF(50, 50, 100, 80),
         QSize(100, 80), QPoint(2100, 600)},
        {"touching the primary's far edges is contained", QRectF(0, 0, 1000, 800), 1, QRectF(0, 0, 1000, 800),
         QSize(1000, 800), QPoint(1000, 500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The count before each capture lets the test check that this case added exactly one
        // request.
        const std::size_t before = source.captureRequests().size();
        Result<ImageRef> r = *test::await(ScreenCaptureManager::captureImage(source, bottomLeft(c.topLeft)));
        ASSERT_TRUE(r.ok()) << r.description().toStdString();
        const auto requests = source.captureRequests();
        ASSERT_EQ(requests.size(), before + 1);
        const auto& request = requests.back();
        // std::get throws if the filter does not hold a DisplayContent, so a capture of any other
        // kind fails the test.
        EXPECT_EQ(std::get<DisplayContent>(request.filter).displayID, c.display);
        EXPECT_EQ(request.configuration.sourceRect, c.sourceRect);
        EXPECT_EQ(QSize(request.configuration.width, request.configuration.height), c.output);
        // No showsCursor callback is set here, and the request still asks for the cursor.
        EXPECT_TRUE(request.configuration.showsCursor);
        const QImage& image = *r.value();
        EXPECT_EQ(image.size(), c.output);
        // The image's device pixel ratio is 1 even when it was captured at scale 2.
        EXPECT_EQ(image.devicePixelRatio(), 1.0);
        if (c.display == 3)
            continue; // the unreadable mode rescales the frame: its pixels are not 1:1
        // The test checks the first corner, the far corner and an inside point against the fake's
        // pattern, offset by firstPixel. In the first case, (37, 23) must match the pattern at
        // (1047, 543).
        for (QPoint p : {QPoint(0, 0), QPoint(c.output.width() - 1, c.output.height() - 1), QPoint(37, 23)})
            EXPECT_EQ(image.pixel(p), FakeScreenSource::patternAt(c.firstPixel.x() + p.x(), c.firstPixel.y() + p.y()))
                << p.x() << "," << p.y();
    }
}

// With no displays, capture fails with the description "streamStartFailed" instead of producing an
// image.
TEST_F(ScreenCaptureManagerTest, noDisplayFailsWithStreamStartFailed)
{
    source.setDisplays({});
    Result<ImageRef> r = *test::await(ScreenCaptureManager::captureImage(source, QRectF(0, 0, 10, 10)));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.description(), QStringLiteral("streamStartFailed"));
}

// The third argument is returned when the window overlaps no display. A window from x 900 to 1200
// covers 100 points of a and 200 points of b, so it takes b's scale of 2. A window from 950 to
// 1050 covers 50 points of each, and the tie goes to a, listed first. With no overlap and no
// fallback the expected result is 2.0. Empty content gives the fallback.
TEST(ScreenCaptureManagerScale, aWindowTakesTheScaleOfTheDisplayItOverlapsMost)
{
    ShareableContent content;
    Display a, b;
    a.frame = QRectF(0, 0, 1000, 800);
    a.mode = DisplayMode{1000, 1000};
    b.frame = QRectF(1000, 0, 1000, 800);
    b.mode = DisplayMode{1000, 2000};
    content.displays = {a, b};
    auto window = [](QRectF frame) {
        Window w;
        w.frame = frame;
        return w;
    };
    EXPECT_EQ(ScreenCaptureManager::backingScale(window(QRectF(900, 100, 300, 100)), content, 1.0), 2.0) << "more on b";
    EXPECT_EQ(ScreenCaptureManager::backingScale(window(QRectF(950, 100, 100, 100)), content, 3.0), 1.0)
        << "tie: the earlier";
    EXPECT_EQ(ScreenCaptureManager::backingScale(window(QRectF(5000, 0, 100, 100)), content, 1.5), 1.5) << "on none";
    EXPECT_EQ(ScreenCaptureManager::backingScale(window(QRectF(5000, 0, 100, 100)), content, std::nullopt), 2.0);
    EXPECT_EQ(ScreenCaptureManager::backingScale(window(QRectF(0, 0, 10, 10)), ShareableContent{}, 1.25), 1.25);
}

// A 120.5 × 60 point window on the scale-2 display yields 241 × 120 pixels. Its pixels are the
// window's fill, not the screen pattern under it. An id that is not listed (78) fails with
// streamStartFailed.
TEST_F(ScreenCaptureManagerTest, windowCapturesAreOfTheListedWindowOnly)
{
    fake::FakeWindow w;
    w.window.windowID = 77;
    w.window.frame = QRectF(-900, -400, 120.5, 60); // on the scale-2 display
    w.fill = Qt::darkCyan;
    source.setWindows({w});
    Result<ImageRef> r = *test::await(ScreenCaptureManager::captureWindowImage(source, 77));
    ASSERT_TRUE(r.ok()) << r.description().toStdString();
    EXPECT_EQ(r.value()->size(), QSize(241, 120));
    EXPECT_EQ(r.value()->pixel(5, 5), QColor(Qt::darkCyan).rgb());
    EXPECT_FALSE(source.captureRequests().back().configuration.showsCursor);

    Result<ImageRef> gone = *test::await(ScreenCaptureManager::captureWindowImage(source, 78));
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.description(), QStringLiteral("streamStartFailed"));
}

TEST_F(ScreenCaptureManagerTest, fullscreenPublishesTheFirstDisplayWithThePointer)
{
    // Primary pixels start at (1000, 500), so this pointer falls at (500, 400) of the primary's
    // image, where the fake draws it white.
    source.setPointer(QPoint(1500, 900)); // on the primary
    ScreenCaptureManager captureManager(source);
    QObject context;
    int published = 0;
    // `published` counts only non-null images, and the subscription is held in `s` for the length
    // of the test.
    Subscription s =
        captureManager.capturedImage.subscribe(&context, [&](const ImageRef& image) { published += image != nullptr; });
    test::await(captureManager.captureFullscreen());
    ASSERT_TRUE(captureManager.capturedImage());
    const QImage& image = *captureManager.capturedImage();
    EXPECT_EQ(image.size(), QSize(1000, 800));
    EXPECT_EQ(image.pixel(500, 400), qRgb(255, 255, 255)) << "the pointer";
    EXPECT_EQ(image.pixel(0, 0), FakeScreenSource::patternAt(1000, 500));
    // A fullscreen capture leaves previousRect empty.
    EXPECT_FALSE(captureManager.previousRect.has_value());
    // The test waits for the count to reach 1, so exactly one non-null image was published.
    EXPECT_TRUE(test::waitUntil([&] { return published == 1; }));
}

// "Show Cursor in Captures" off: display and area captures leave the pointer out, asked anew at
// every capture; a window capture never has it either way.
TEST_F(ScreenCaptureManagerTest, theCursorSettingDecidesWhetherDisplayAndAreaCapturesShowThePointer)
{
    source.setPointer(QPoint(1500, 900)); // on the primary: (500, 400) of its frame
    ScreenCaptureManager captureManager(source);
    bool shown = false;
    // The setting is read through this callback, and the loop changes it between captures.
    captureManager.showsCursor = [&] { return shown; };
    const QRgb pointer = qRgb(255, 255, 255);
    // The off, on, off order checks that the setting takes effect in both directions.
    for (const bool setting : {false, true, false}) {
        SCOPED_TRACE(setting);
        shown = setting;
        test::await(captureManager.captureFullscreen());
        ASSERT_TRUE(captureManager.capturedImage());
        EXPECT_EQ(captureManager.capturedImage()->pixel(500, 400) == pointer, setting);
        EXPECT_EQ(source.captureRequests().back().configuration.showsCursor, setting);

        // The 40 × 40 area starts at (480, 380), so the pointer at (500, 400) lands at (20, 20) of
        // the area image.
        captureManager.previousRect = bottomLeft(QRectF(480, 380, 40, 40));
        test::await(captureManager.capturePreviousArea());
        ASSERT_TRUE(captureManager.capturedImage());
        EXPECT_EQ(captureManager.capturedImage()->pixel(20, 20) == pointer, setting);
    }
}

TEST_F(ScreenCaptureManagerTest, failedCommandsPrintOneLineAndKeepTheLastImage)
{
    // A first successful capture supplies an image that later failures must not replace.
    ScreenCaptureManager captureManager(source);
    test::await(captureManager.captureFullscreen());
    const ImageRef first = captureManager.capturedImage();
    ASSERT_TRUE(first);

    // A denied source puts the platform's description after the command's name on one line of
    // standard output.
    source.setDenied(true);
    testing::internal::CaptureStdout();
    test::await(captureManager.captureFullscreen());
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Fullscreen capture failed: The user declined screen capture access\n");

    source.setDenied(false);
    // With no displays, the previous-area command fails with streamStartFailed. Both the published
    // image and previousRect remain as they were.
    source.setDisplays({});
    captureManager.previousRect = QRectF(10, 10, 50, 50);
    testing::internal::CaptureStdout();
    test::await(captureManager.capturePreviousArea());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Previous area capture failed: streamStartFailed\n");
    EXPECT_EQ(captureManager.capturedImage(), first);
    EXPECT_EQ(captureManager.previousRect, QRectF(10, 10, 50, 50));
}

// previousRect (10, 20, 30, 40) in top-left points lies on the primary, so the result is 30 × 40
// and starts at pixel (1010, 520).
TEST_F(ScreenCaptureManagerTest, thePreviousAreaIsCapturedAgainUnchanged)
{
    ScreenCaptureManager captureManager(source);
    captureManager.previousRect = bottomLeft(QRectF(10, 20, 30, 40));
    test::await(captureManager.capturePreviousArea());
    ASSERT_TRUE(captureManager.capturedImage());
    EXPECT_EQ(captureManager.capturedImage()->size(), QSize(30, 40));
    EXPECT_EQ(captureManager.capturedImage()->pixel(0, 0), FakeScreenSource::patternAt(1010, 520));
}

} // namespace
} // namespace zandrel
