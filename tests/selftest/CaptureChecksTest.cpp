// The Permissions and Capture checks against a fake screen whose every pixel is known: they pass
// on a sound capture at one and two pixels per point, and each fails with its own reason when the
// screen is denied, black, too small, or when the capture takes the wrong rectangle or the wrong
// pixel size. The clipboard check against a reader that answers as the test says.
#include "selftest/CaptureChecks.h"
#include "selftest/RegionSampling.h"
#include "selftest/ScreenCapturePermissionChecks.h"

#include "selftest/CheckRun.h"
#include "selftest/FaultyScreenSource.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace zandrel;
using namespace zandrel::SelfTest;
using platform::fake::FakeDisplay;
using platform::fake::FakeScreenSource;
using test::FaultyScreenSource;
using zandrel::test::CheckRun;

namespace {

// Builds a primary display whose frame is in points and whose pixelRect is in pixels. The mode
// pairs the point width with the pixel width. For example, scale 2 and 1920x1080 points give a
// pixelRect of 3840x2160 and a mode of {1920, 3840}.
FakeDisplay display(double scale, QSizeF points = QSizeF(1920, 1080))
{
    FakeDisplay d;
    d.display.displayID = 7;
    d.display.frame = QRectF(QPointF(0, 0), points);
    d.display.mode = platform::DisplayMode{int(points.width()), int(points.width() * scale)};
    d.display.isMain = true;
    d.display.name = QStringLiteral("DP-1");
    d.pixelRect = QRect(0, 0, int(points.width() * scale), int(points.height() * scale));
    d.scale = scale;
    return d;
}

// Copies the frame and scale of the fake display. The name defaults to the display's "DP-1", and
// the area check matches a screen to the display by that name: an empty or other name makes it
// fall back to the main screen.
ScreenInfo screenOf(const FakeDisplay& d, QString name = QStringLiteral("DP-1"))
{
    // The display is the primary one, so its bottom-left frame equals its top-left frame.
    return ScreenInfo{std::move(name), d.display.frame, d.scale};
}

// Captures screens and main by value, so every call of the returned function yields the same
// layout.
std::function<ScreenLayout()> layoutOf(std::vector<ScreenInfo> screens, std::optional<ScreenInfo> main)
{
    return [=] { return ScreenLayout{screens, main}; };
}

// A one-screen layout in which the display's own screen is also the main screen.
std::function<ScreenLayout()> layoutOf(const FakeDisplay& d) { return layoutOf({screenOf(d)}, screenOf(d)); }

// The positions the area check may choose, from its candidate fractions, as bottom-left points
// of a primary screen W x H points.
std::set<std::pair<int, int>> candidatePositions(double W, double H)
{
    // Holds the 25 fraction pairs as positions; the set drops any pairs that round to the same
    // point. The 216 is the selection height in points that these tests' details report, so y is
    // the selection's bottom edge measured from the screen's bottom. For example, fx 0.06 and fy
    // 0.08 on 1920x1080 give x = round(115.2) = 115 and y = round(1080 - 86.4 - 216) =
    // round(777.6) = 778.
    std::set<std::pair<int, int>> positions;
    for (double fx : {0.06, 0.10, 0.16, 0.22, 0.28})
        for (double fy : {0.08, 0.12, 0.18, 0.24, 0.30})
            positions.insert({int(std::round(fx * W)), int(std::round(H - fy * H - 216))});
    return positions;
}

// Matches a score with one decimal, such as "0.0" or "12.3", wherever a region score appears in a
// detail.
const QString kScore = QStringLiteral("[0-9]+\\.[0-9]");

// Answers every read with the same bytes or error, as a paste elsewhere would get them.
struct ScriptedClipboardReader final : platform::ClipboardReader {
    // The reply is fixed at construction and returned unchanged on every read, whether it is bytes
    // or an Error.
    explicit ScriptedClipboardReader(Result<QByteArray> reply) : answer(std::move(reply)) {}
    // Ignores the deadline and records the requested MIME type, so a test can check which type the
    // clipboard check asked for.
    Result<QByteArray> read(const QString& mimeType, std::chrono::steady_clock::time_point) override
    {
        askedFor = mimeType;
        return answer;
    }
    // Returned by each read.
    Result<QByteArray> answer;
    // Empty until the first read; afterwards it holds the type of the latest read.
    QString askedFor;
};

// Encodes the image as PNG into an in-memory buffer that writes straight into the returned byte
// array.
QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The detail reports the display count and the size in points of the first display only. The 2x
// display at 1512x982 points reports 1512x982, not its pixel size, and the second display adds
// only to the count.
TEST(ScreenCapturePermissionChecks, ScreenRecordingGrantedListsTheDisplaysOrSaysWhyNot)
{
    struct Case {
        const char* label;
        std::vector<FakeDisplay> displays;
        bool denied;
        bool passed;
        QString detail;
    };
    // Gets its own ID 8 so that the two displays in the second case are distinct.
    FakeDisplay second = display(1, QSizeF(1280, 1024));
    second.display.displayID = 8;
    const Case cases[] = {
        {"one display", {display(1, QSizeF(1920, 1200))}, false, true, QStringLiteral("1 display(s), 1920x1200")},
        {"the first display's size in points",
         {display(2, QSizeF(1512, 982)), second},
         false,
         true,
         QStringLiteral("2 display(s), 1512x982")},
        {"access denied", {display(1)}, true, false, QStringLiteral("The user declined screen capture access")},
        {"no display", {}, false, false, QStringLiteral("no displays reported")},
    };
    // Each case gets a fresh source and run, so denial or displays from one case cannot leak into
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto screen = std::make_shared<FakeScreenSource>();
        screen->setDisplays(c.displays);
        screen->setDenied(c.denied);
        CheckRun run;
        // Runs the check body and records its outcome, which last() then returns.
        run("Screen Recording granted", screenRecordingGranted(*screen));
        EXPECT_EQ(run.last().passed, c.passed);
        EXPECT_EQ(run.last().detail.toStdString(), c.detail.toStdString());
    }
}

// The three checks run in order on one source, because the blank-frame check reads the image that
// the fullscreen capture left in slot.
TEST(CaptureChecks, ASoundCapturePassesAtOneAndTwoPixelsPerPoint)
{
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        auto screen = std::make_shared<FakeScreenSource>();
        const FakeDisplay d = display(scale);
        screen->setDisplays({d});
        ImageRef slot;
        CheckRun run;

        run("Fullscreen capture", fullscreenCapture(*screen, slot));
        // The capture is expected at the pixel size, which doubles at 2x.
        const QString pixels = scale == 1 ? QStringLiteral("1920x1080") : QStringLiteral("3840x2160");
        EXPECT_TRUE(run.last().passed);
        EXPECT_EQ(run.last().detail, pixels);
        ASSERT_TRUE(slot);
        // The same pixel coordinates are compared with the fake pattern at both scales, so the
        // capture must be neither offset nor resampled.
        EXPECT_EQ(slot->pixel(100, 50), FakeScreenSource::patternAt(int(100), int(50)));

        run("Capture is not a blank frame", captureIsNotABlankFrame(slot));
        EXPECT_TRUE(run.last().passed) << run.last().detail.toStdString();
        EXPECT_TRUE(run.last().detail.startsWith(QStringLiteral("variance "))) << run.last().detail.toStdString();

        // The area check gets the screen layout that matches the display by name.
        run("Area capture matches the selection", areaCaptureMatchesTheSelection(*screen, layoutOf(d)));
        EXPECT_TRUE(run.last().passed) << run.last().detail.toStdString();
        // The selection is 384x216 points, so its pixel size is 384x216 at 1x and 768x432 at 2x.
        const QString size = scale == 1 ? QStringLiteral("384x216 px @1x") : QStringLiteral("768x432 px @2x");
        // Captures the selection's position. On a sound capture the selected region scores exactly
        // 0.0, while the flipped, mirrored and rotated regions may score anything in kScore form.
        const QRegularExpression detail(
            QStringLiteral("^%1 at \\((\\d+),(\\d+)\\); selected=0\\.0, y-flipped=%2, x-mirrored=%2, rotated-180=%2$")
                .arg(QRegularExpression::escape(size), kScore));
        const QRegularExpressionMatch m = detail.match(run.last().detail);
        ASSERT_TRUE(m.hasMatch()) << run.last().detail.toStdString();
        // The reported position must be one of the candidate bottom-left points on a
        // 1920x1080-point screen.
        EXPECT_TRUE(candidatePositions(1920, 1080).count({m.captured(1).toInt(), m.captured(2).toInt()}))
            << "the selection lies at one of the candidate positions";
    }
}

// Each case moves the source rectangle before capture, and the failure reason must name the
// transform.
TEST(CaptureChecks, TheAreaCheckNamesTheTransformThatATakenRectangleUnderwent)
{
    using Move = std::function<QRectF(const platform::Display&, QRectF)>;
    struct Case {
        const char* label;
        Move move;
        QString pattern; // of the failure reason
    };
    // The reason suffix shared by the three named transforms, with every score in kScore form.
    const QString tail =
        QStringLiteral(
            " \\(selection at \\(\\d+,\\d+\\) 384x216 pt; selected=%1, y-flipped=%1, x-mirrored=%1, rotated-180=%1\\)$")
            .arg(kScore);
    const Case cases[] = {
        {"read with a top-left origin",
         [](const platform::Display& d, QRectF r) {
             // Reads a bottom-left rectangle as if it were top-left. With H 1080 and a selection
             // at y 778 of height 216, the bottom is 994, so the new y is 86.
             return QRectF(r.x(), d.frame.height() - r.bottom(), r.width(), r.height());
         },
         QStringLiteral("^y-flipped: content is the y-flipped region of the screen, not the selected one — "
                        "a bottom-left-origin rect was consumed as top-left-origin") +
             tail},
        {"mirrored about the vertical centre line",
         [](const platform::Display& d, QRectF r) {
             // Mirrors about the vertical centre line. With W 1920 and a selection at x 115 of
             // width 384, the right edge is 499, so the new x is 1421.
             return QRectF(d.frame.width() - r.right(), r.y(), r.width(), r.height());
         },
         QStringLiteral("^x-mirrored: content is the x-mirrored region of the screen, not the selected one — "
                        "the x axis was mirrored about the screen centre") +
             tail},
        {"flipped in both axes",
         [](const platform::Display& d, QRectF r) {
             // Applies both reflections at once, which the check reports as rotated-180.
             return QRectF(d.frame.width() - r.right(), d.frame.height() - r.bottom(), r.width(), r.height());
         },
         QStringLiteral("^rotated-180: content is the rotated-180 region of the screen, not the selected one — "
                        "the rect was flipped in both axes") +
             tail},
        {"somewhere else", [](const platform::Display&, QRectF r) { return r.translated(517, 301); },
         QStringLiteral("^offset or unknown transform: content matches none of the tested regions \\(selection at "
                        "\\(\\d+,\\d+\\) 384x216 pt; "
                        "selected=%1, y-flipped=%1, x-mirrored=%1, rotated-180=%1\\) — either the rect went somewhere "
                        "else entirely, "
                        "or the screen changed across all three captures$")
             .arg(kScore)},
    };
    // Each case wraps a fresh fake screen, so only its own move is applied.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto screen = std::make_shared<FakeScreenSource>();
        const FakeDisplay d = display(1);
        screen->setDisplays({d});
        // The wrapper applies c.move to the source rectangle of each capture it passes through.
        auto faulty = std::make_shared<FaultyScreenSource>(screen, FaultyScreenSource::sourceRect(c.move));
        CheckRun run;
        run("Area capture matches the selection", areaCaptureMatchesTheSelection(*faulty, layoutOf(d)));
        EXPECT_FALSE(run.last().passed);
        // The pattern is matched against the whole detail, anchored at both ends.
        EXPECT_TRUE(QRegularExpression(c.pattern).match(run.last().detail).hasMatch())
            << run.last().detail.toStdString();
    }
}

// On a 2x display, the wrapper sets the output size to the selection's point size, so the content
// still matches but at half the pixels. The size check must fail on this alone.
TEST(CaptureChecks, AnAreaCaptureAtThePointSizeFailsEvenWhenItsContentMatches)
{
    auto screen = std::make_shared<FakeScreenSource>();
    const FakeDisplay d = display(2);
    screen->setDisplays({d});
    auto faulty =
        std::make_shared<FaultyScreenSource>(screen, [](const platform::Display&, platform::StreamConfiguration& c) {
            // Only area captures carry a sourceRect, so a fullscreen configuration passes through
            // unchanged.
            if (c.sourceRect) {
                c.width = int(c.sourceRect->width());
                c.height = int(c.sourceRect->height());
            }
        });
    CheckRun run;
    run("Area capture matches the selection", areaCaptureMatchesTheSelection(*faulty, layoutOf(d)));
    EXPECT_FALSE(run.last().passed);
    EXPECT_EQ(run.last().detail.toStdString(),
              "scaled: 384x216 px for a 384x216 pt selection at 2x, expected 768x432"
              " — that is the point size, the points-for-pixels lie");
}

// Every frame is replaced by a black image of the same size, while the default Reconfigure leaves
// the capture configuration as it is.
TEST(CaptureChecks, ABlackScreenFailsTheBlankFrameAndAreaChecks)
{
    auto screen = std::make_shared<FakeScreenSource>();
    const FakeDisplay d = display(1);
    screen->setDisplays({d});
    auto black =
        std::make_shared<FaultyScreenSource>(screen, FaultyScreenSource::Reconfigure{}, [](const QImage& frame) {
            QImage out(frame.size(), QImage::Format_RGB32);
            out.fill(Qt::black);
            return out;
        });
    ImageRef slot;
    CheckRun run;
    run("Fullscreen capture", fullscreenCapture(*black, slot));
    // The fullscreen check only needs an image, so it passes even when the image is black.
    EXPECT_TRUE(run.last().passed) << "a black frame is still a frame";
    run("Capture is not a blank frame", captureIsNotABlankFrame(slot));
    EXPECT_FALSE(run.last().passed);
    // An all-black frame has variance 0.0, which the check reports as uniform.
    EXPECT_EQ(run.last().detail.toStdString(),
              "uniform image (variance 0.0) — this is what a permission-less capture looks like");
    run("Area capture matches the selection", areaCaptureMatchesTheSelection(*black, layoutOf(d)));
    EXPECT_FALSE(run.last().passed);
    // On a uniform screen every region scores the same as its counterparts, so the best margin is
    // 0.0 and no candidate can be used.
    EXPECT_EQ(run.last().detail.toStdString(),
              "no candidate region of this screen differs from its flipped, mirrored and rotated counterparts (best "
              "margin 0.0)"
              " — a blank desktop cannot prove selection accuracy; put content on screen and rerun");
}

// With access denied, the capture leaves slot empty. The clipboard reader would return a valid
// PNG, yet the clipboard check fails with "no image", so it looks at the slot before reading.
TEST(CaptureChecks, WithoutAccessTheSlotStaysEmptyAndTheChecksAfterItSaySo)
{
    auto screen = std::make_shared<FakeScreenSource>();
    screen->setDenied(true);
    ImageRef slot;
    CheckRun run;
    run("Fullscreen capture", fullscreenCapture(*screen, slot));
    run("Capture is not a blank frame", captureIsNotABlankFrame(slot));
    run("Capture reaches the clipboard",
        captureReachesTheClipboard(std::make_shared<ScriptedClipboardReader>(pngOf(QImage(4, 4, QImage::Format_RGB32))),
                                   slot));
    run("Area capture matches the selection", areaCaptureMatchesTheSelection(*screen, layoutOf(display(1))));
    EXPECT_FALSE(slot);
    const std::vector<std::string> reasons = {"The user declined screen capture access",
                                              "no image from the previous check", "no image",
                                              "The user declined screen capture access"};
    // Asserted first so that the indexing in the loop below stays in range.
    ASSERT_EQ(run.report.outcomes().size(), reasons.size());
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        EXPECT_FALSE(run.report.outcomes()[i].passed);
        EXPECT_EQ(run.report.outcomes()[i].detail.toStdString(), reasons[i]);
    }
}

TEST(CaptureChecks, TheAreaCheckUsesTheScreenThatShowsTheDisplay)
{
    const FakeDisplay d = display(1);
    const ScreenInfo matching = screenOf(d);
    // An empty name matches no display, which forces the fallback to the main screen.
    const ScreenInfo unnamed = screenOf(d, QString());
    // Too small to hold a candidate region in its top-left quarter: 872 x 514 points.
    const ScreenInfo small{QStringLiteral("HDMI-1"), QRectF(0, 0, 872, 514), 1.0};
    const QString blank =
        QStringLiteral("no candidate region of this screen differs from its flipped, mirrored and rotated "
                       "counterparts (best margin 0.0) — a blank desktop cannot prove selection accuracy; "
                       "put content on screen and rerun");
    struct Case {
        const char* label;
        std::function<ScreenLayout()> screens;
        bool passed;
        QString reason;
    };
    // In the first case the small screen is main, but the screen named after the display wins. In
    // the second no name matches, so the small main screen is used, and it fails with the
    // blank-desktop reason because no candidate fits. In the third there is neither a match nor a
    // main screen.
    const Case cases[] = {
        {"the matching screen, not the main one", layoutOf({small, matching}, small), true, {}},
        {"no screen carries the name: the main screen", layoutOf({unnamed}, small), false, blank},
        {"no match and no main screen", layoutOf({small}, std::nullopt), false,
         QStringLiteral("no NSScreen matches the display")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto screen = std::make_shared<FakeScreenSource>();
        screen->setDisplays({d});
        CheckRun run;
        run("Area capture matches the selection", areaCaptureMatchesTheSelection(*screen, c.screens));
        EXPECT_EQ(run.last().passed, c.passed) << run.last().detail.toStdString();
        // The reason is compared only for failing cases, since a pass has a variable detail.
        if (!c.passed) {
            EXPECT_EQ(run.last().detail.toStdString(), c.reason.toStdString());
        }
    }
}

TEST(RegionSampling, ReadsTheGridColumnByColumnAtTruncatedCellCentres)
{
    // Pixel (x, y) has red x and green y.
    QImage image(48, 96, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            image.setPixel(x, y, qRgb(x, y, 0));

    // The grid is 24 by 24, 576 samples in all, stored column by column, so column i and row j sit
    // at index i * 24 + j.
    const auto whole = sampleImage(image);
    ASSERT_EQ(whole.size(), 576u);
    // Column i, row j: pixel ((i + 0.5) / 24 * 48, (j + 0.5) / 24 * 96) = (2i + 1, 4j + 2).
    for (int i : {0, 5, 23})
        for (int j : {0, 17, 23}) {
            const ColorSample s = whole[std::size_t(i * 24 + j)];
            // Channels come back as fractions of 255, so rounding the product back to an integer
            // recovers the pixel coordinate.
            EXPECT_EQ(std::lround(s.red * 255), 2 * i + 1);
            EXPECT_EQ(std::lround(s.green * 255), 4 * j + 2);
        }

    // A region reaching past the right edge reads (-1, -1, -1) there.
    const auto past = sampleRegion(image, 0.75, 0, 0.5, 1);
    EXPECT_EQ(std::lround(past[0].red * 255), 36); // (0.75 + 0.5 * 0.5 / 24) * 48 = 36.5
    // Column 23, row 0 centres at x fraction 0.75 + 23.5 / 24 * 0.5 ≈ 1.2396, that is pixel 59.5
    // of a 48-wide image, so all three channels are -1.
    EXPECT_EQ(past[23 * 24].red, -1);
    EXPECT_EQ(past[23 * 24].green, -1);
    EXPECT_EQ(past[23 * 24].blue, -1);
}

TEST(CaptureChecks, TheClipboardCheckPassesOnAnImageThatCameBackAndLeavesTheCaptureOnTheClipboard)
{
    QImage capture(48, 32, QImage::Format_RGB32);
    capture.fill(Qt::darkCyan);
    // The capture is 48x32, unlike the 30x20 PNG the reader returns, so the detail shows which
    // image it reports.
    const ImageRef slot = makeImageRef(capture);
    struct Case {
        const char* label;
        Result<QByteArray> answer;
        bool passed;
        std::string detail;
    };
    const Case cases[] = {
        // The detail gives what came back, not what was put there.
        {"a PNG comes back", pngOf(QImage(30, 20, QImage::Format_RGB32)), true, "read back 30x20"},
        {"the read fails", Error{QStringLiteral("nobody owns the clipboard")}, false,
         "nothing usable came back off the pasteboard"},
        {"bytes that are no image", QByteArray("not a picture"), false, "nothing usable came back off the pasteboard"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Cleared before each case, so the last expectation proves that this run of the check put
        // the capture there.
        QGuiApplication::clipboard()->clear();
        // A fresh reader per case, so askedFor reflects only this run.
        auto reader = std::make_shared<ScriptedClipboardReader>(c.answer);
        CheckRun run;
        run("Capture reaches the clipboard", captureReachesTheClipboard(reader, slot));
        EXPECT_EQ(run.last().passed, c.passed);
        EXPECT_EQ(run.last().detail.toStdString(), c.detail);
        EXPECT_EQ(reader->askedFor.toStdString(), "image/png");
        // Whatever the read returns, the clipboard must still hold the capture itself, compared in
        // RGB32.
        EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), capture);
    }
}
