// Stitching frames cut from tall images at known offsets: the measured offsets, where a capture
// ends, and the stitched rows against the page itself (a sticky header once at the top, a footer
// once at the bottom).
#include "capture/StitchingManager.h"

#include "base/SystemLog.h"
#include "capture/FrameRegistration.h"

#include "CaptureTestSupport.h"
#include "WebPage.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <cstring>

namespace zandrel {
namespace {

using test::PageWindow;

std::uint32_t hash(std::uint32_t v)
{
    v ^= v >> 16;
    v *= 0x7feb352d;
    v ^= v >> 15;
    v *= 0x846ca68b;
    v ^= v >> 16;
    return v;
}

// A tall page of coloured blocks of varying size: no two parts of it look alike.
QImage page(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            const std::uint32_t h = hash(std::uint32_t(x / 12) * 7919u + std::uint32_t(y / 9) * 104729u);
            row[x] = 0xff000000u | (h & 0x00ffffffu);
        }
    }
    return image;
}

// Stripes that repeat every 64 rows exactly.
QImage periodicPage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            row[x] = 0xff000000u | (hash(std::uint32_t(x / 10) * 31u + std::uint32_t((y % 64) / 8)) & 0xffffffu);
    }
    return image;
}

// The self-test's page: full-width bands of one colour each, of varying heights, 5 rows of white
// between them, drawn upwards from the bottom edge.
QImage bandsPage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int i = 0, start = 0; start < height; start += (37 * i++) % 23 + 11) {
        const int bandHeight = (37 * i) % 23 + 6;
        p.fillRect(QRect(0, height - start - bandHeight, width, bandHeight),
                   QColor::fromHsvF(float((13 * i) % 100) / 100.0f, 0.8f, 0.9f));
    }
    return image;
}

QImage cut(const QImage& source, int top, int height) { return source.copy(0, top, source.width(), height); }

TEST(StitchingManager, framesAtKnownOffsetsReproduceTheSourceRows)
{
    struct Case {
        const char* name;
        QImage source;
        int step;
        int frames;
        int frameHeight = 300;
    };
    const QImage plain = page(320, 3000);
    const std::vector<Case> cases = {
        {"a wheel step", plain, 60, 8},
        {"an odd shift", plain, 37, 6},
        {"exactly five points", plain, 5, 4},
        {"0.3 of the frame", plain, 90, 6},
        {"0.6 of the frame", plain, 180, 6},
        {"0.9 of the frame", plain, 270, 6},
        {"0.9 of a small frame", plain, 162, 6, 180},
        {"periodic content", periodicPage(320, 3000), 24, 6},
        // Half of 303 x 151 is 151 x 75: transforms padded to 160 x 75, odd in one direction.
        {"an odd frame size", page(303, 3000), 23, 6, 151},
        {"the self-test's bands", bandsPage(400, 420), 120, 2},
    };
    for (const Case& c : cases) {
        const int frameHeight = c.frameHeight;
        SCOPED_TRACE(c.name);
        StitchingManager stitcher;
        stitcher.begin(cut(c.source, 0, frameHeight));
        for (int i = 1; i < c.frames; ++i) {
            const QImage previous = cut(c.source, (i - 1) * c.step, frameHeight),
                         current = cut(c.source, i * c.step, frameHeight);
            EXPECT_EQ(StitchingManager::verticalOffset(previous, current), -c.step) << "frame " << i;
            EXPECT_TRUE(stitcher.addImage(current)) << "frame " << i;
        }
        const auto stitched = stitcher.stitchedImage();
        ASSERT_TRUE(stitched.has_value());
        const int height = frameHeight + (c.frames - 1) * c.step;
        EXPECT_EQ(stitched->height(), height);
        EXPECT_EQ(test::differingRows(*stitched, cut(c.source, 0, height)), 0);
    }
}

// Scrolls a page through a window the way a scrolling capture does (frames until the stitcher
// refuses one, at most 51) and gives the page offsets of the accepted frames and the stitch.
struct Scrolled {
    std::vector<int> offsets;
    QImage stitched;
};
Scrolled scrollThrough(const QImage& page, const PageWindow& window, int step)
{
    const int end = page.height() - window.viewRows();
    Scrolled out{{0}, {}};
    StitchingManager stitcher;
    stitcher.begin(window.frame(page, 0));
    for (int added = 0; added < 50; ++added) {
        const int next = std::min(out.offsets.back() + step, end);
        if (!stitcher.addImage(window.frame(page, next)))
            break;
        out.offsets.push_back(next);
    }
    out.stitched = stitcher.stitchedImage().value_or(QImage());
    return out;
}

// Whether the rows are all one row (blank).
bool uniform(const QImage& rows)
{
    for (int y = 1; y < rows.height(); ++y)
        if (std::memcmp(rows.constScanLine(y), rows.constScanLine(0), std::size_t(rows.bytesPerLine())) != 0)
            return false;
    return true;
}

// Where that capture must end: before the first frame equal to the one before it (the page's
// end, repeated content filling the window at the same phase, or a window of blank rows only),
// that moved less than 5, that shares fewer than 8 rows with the one before, or, on the first
// step, when nothing tells the distance, whose shared page rows are all alike (blank).
int expectedEnd(const QImage& page, const PageWindow& window, int step)
{
    const int end = page.height() - window.viewRows();
    int offset = 0;
    for (int added = 0; added < 50; ++added) {
        const int next = std::min(offset + step, end);
        const QImage shared = page.copy(0, next, page.width(), offset + window.viewRows() - next);
        if (next - offset < 5 || shared.height() < 8 || (added == 0 && uniform(shared)) ||
            window.frame(page, next) == window.frame(page, offset))
            break;
        offset = next;
    }
    return offset;
}

TEST(StitchingManager, aWebPageScrolledThroughAWindowGivesThePageWithTheHeaderOnce)
{
    const int width = 600;
    const QImage header = test::stickyHeader(width), footer = test::stickyFooter(width);
    const test::WebPage web = test::webPage(width), shortRun = test::webPage(width, 4);
    struct Case {
        const char* name;
        const test::WebPage* page;
        PageWindow window;
        int step;
        bool toTheEnd = true; // false: the capture ends early, where frames repeat or share blank rows
    };
    const Case cases[] = {
        {"wheel steps of 100", &web, {900, {}, {}}, 100},
        {"a sticky header in 900 rows", &web, {900, header, {}}, 100},
        {"a sticky header in 500 rows", &web, {500, header, {}}, 100},
        // 8 rows shared: over blank stretches between paragraphs the last step's distance holds.
        {"a sticky header in 180 rows", &web, {180, header, {}}, 100},
        {"a sticky footer", &web, {500, {}, footer}, 100},
        {"a header and a footer", &web, {500, header, footer}, 120},
        {"half a card per step", &web, {500, header, {}}, 100},
        {"one card per step, a run shorter than the window", &shortRun, {900, {}, {}}, 200},
        {"one card per step, a run longer than the window", &web, {500, {}, {}}, 200, false},
        {"one and a half cards per step", &web, {500, {}, {}}, 300},
        {"moves of 0.6 of the window", &web, {500, header, {}}, 257},
        {"moves of 0.9 of the window", &web, {500, {}, {}}, 450},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scrolled scrolled = scrollThrough(c.page->image, c.window, c.step);
        const int end = expectedEnd(c.page->image, c.window, c.step);
        EXPECT_EQ(scrolled.offsets.back(), end);
        EXPECT_EQ(
            test::differingRows(scrolled.stitched, c.window.expectedStitch(c.page->image, scrolled.offsets.back())), 0);
        EXPECT_EQ(end == c.page->image.height() - c.window.viewRows(), c.toTheEnd) << "the end is the page's";
    }
}

// Pages whose text ends well above a dark footer, under a 72-row sticky header: the last screens
// share only blank rows with the one before, yet the capture goes on to the page's last frame,
// moving as the steps before it moved, and the stitch is the page. A window that fits in the
// blank run shows the same blank frame twice, which still ends the capture, there. Where the
// page's end cut the last step short and that frame shares only blank rows with the one before,
// no pixel tells how far it moved: the footer is still captured once, whole, at the bottom, under
// every row of text, and only the length of the blank run is a guess.
TEST(StitchingManager, aPageWhoseLastScreensAreBlankIsCapturedToItsFooter)
{
    const int width = 400;
    const QImage header = test::stickyHeader(width);
    int footers = 0, blankEnds = 0, guessed = 0;
    for (const int blank : {300, 450, 600}) {
        const QImage page = test::blankBeforeFooterPage(width, blank);
        for (const int view : {180, 300, 500, 700, 900}) {
            const PageWindow window{view, header, {}};
            for (const int step : {50, 100, 250, 400, 600}) {
                if (step > window.viewRows() - 8)
                    continue; // the frames would share fewer rows than any shift is judged on
                SCOPED_TRACE(testing::Message() << "blank " << blank << ", view " << view << ", step " << step);
                const Scrolled scrolled = scrollThrough(page, window, step);
                const int end = expectedEnd(page, window, step);
                ASSERT_EQ(scrolled.offsets.back(), end);
                if (end != page.height() - window.viewRows()) {
                    ++blankEnds;
                    EXPECT_EQ(window.frame(page, end), window.frame(page, end + step)) << "ended on a blank window";
                }
                footers += end == page.height() - window.viewRows();
                const int before = scrolled.offsets.size() > 1 ? scrolled.offsets[scrolled.offsets.size() - 2] : 0;
                if (end - before == step || !uniform(page.copy(0, end, width, before + window.viewRows() - end))) {
                    EXPECT_EQ(test::differingRows(scrolled.stitched, window.expectedStitch(page, end)), 0);
                    continue;
                }
                ++guessed;
                // Every page row down to the frame before, then the last frame whole.
                const QImage top = window.expectedStitch(page, before);
                ASSERT_GE(scrolled.stitched.height(), top.height());
                EXPECT_EQ(test::differingRows(scrolled.stitched.copy(0, 0, width, top.height()), top), 0);
                const int rows = window.viewRows();
                EXPECT_EQ(test::differingRows(scrolled.stitched.copy(0, scrolled.stitched.height() - rows, width, rows),
                                              page.copy(0, end, width, rows)),
                          0);
            }
        }
    }
    EXPECT_GT(footers, 2 * (blankEnds + guessed)) << footers << " footers reached";
    EXPECT_GT(blankEnds, 0);
    EXPECT_GT(guessed, 0);
}

// A frame identical to the one before still ends a capture, among blank screens as anywhere:
// each step to the page's end is followed by the same frame again, which is refused.
TEST(StitchingManager, anIdenticalFrameStillEndsTheCaptureAmongBlankScreens)
{
    const int width = 400;
    const QImage page = test::blankBeforeFooterPage(width, 450);
    const PageWindow window{500, test::stickyHeader(width), {}};
    const int end = page.height() - window.viewRows(), start = end - 900;
    StitchingManager stitcher;
    stitcher.begin(window.frame(page, start));
    for (int offset = start + 100; offset <= end; offset += 100) {
        ASSERT_TRUE(stitcher.addImage(window.frame(page, offset))) << offset;
        EXPECT_FALSE(stitcher.addImage(window.frame(page, offset))) << offset;
    }
    QImage expected = window.frame(page, start);
    expected = expected.copy(0, 0, width, window.header.height() + end + window.viewRows() - start);
    QPainter(&expected).drawImage(QPoint(0, window.header.height()), page,
                                  QRect(0, start, width, end + window.viewRows() - start));
    EXPECT_EQ(test::differingRows(*stitcher.stitchedImage(), expected), 0);
}

// Fine stripes of barely differing greys under a header: every row of a frame is one grey, so
// no row is rare enough to vote, and the correlation's peaks must carry the measurement.
TEST(StitchingManager, lowContrastStripesUnderAHeaderAreMeasuredExactly)
{
    const test::WebPage web = test::webPage(600);
    const PageWindow window{300, test::stickyHeader(600), {}};
    for (const int step : {60, 100, 140}) {
        SCOPED_TRACE(step);
        const int at = web.stripesTop + 20;
        EXPECT_EQ(StitchingManager::verticalOffset(window.frame(web.image, at), window.frame(web.image, at + step)),
                  -step);
    }
}

// One card per step as the window leaves a run of identical cards: the top of both frames shows
// cards at the same phase, identical at the same place like a sticky header, yet the lower of
// those rows lie below everything stitched so far and must be drawn.
TEST(StitchingManager, rowsAlikeAtTheSamePlaceAreDrawnWhereTheCanvasHadNothing)
{
    const test::WebPage web = test::webPage(600);
    const PageWindow window{500, {}, {}};
    const int at = web.cardsTop + 1000; // the run holds 8 cards: the first frame lies inside it
    StitchingManager stitcher;
    stitcher.begin(window.frame(web.image, at));
    ASSERT_TRUE(stitcher.addImage(window.frame(web.image, at + 200)));
    EXPECT_EQ(test::differingRows(*stitcher.stitchedImage(), cut(web.image, at, 700)), 0);
}

TEST(StitchingManager, contentMovingTheOtherWayGrowsTheCanvasAndGoesToTheBottom)
{
    const QImage source = page(320, 2000);
    StitchingManager stitcher;
    stitcher.begin(cut(source, 500, 300));
    ASSERT_TRUE(stitcher.addImage(cut(source, 380, 300)));
    QImage expected(320, 420, QImage::Format_RGB32);
    QPainter p(&expected);
    p.drawImage(0, 0, cut(source, 500, 300));
    p.drawImage(0, 120, cut(source, 380, 300));
    p.end();
    EXPECT_EQ(test::differingRows(*stitcher.stitchedImage(), expected), 0);
}

// A caret that blinked and a small animation that changed between two frames: the rows they
// cover differ at every shift, and the rest must still decide.
TEST(StitchingManager, aBlinkingCaretOrASmallAnimationDoesNotStopTheMeasurement)
{
    const test::WebPage web = test::webPage(600);
    const PageWindow window{500, {}, {}};
    const int at = 400;
    const QImage previous = window.frame(web.image, at);
    QImage caret = window.frame(web.image, at + 100), spinner = caret;
    QPainter(&caret).fillRect(QRect(300, 200, 2, 18), Qt::black);
    QPainter(&spinner).fillRect(QRect(500, 300, 32, 32), QColor(40, 120, 250));
    EXPECT_EQ(StitchingManager::verticalOffset(previous, caret), -100);
    EXPECT_EQ(StitchingManager::verticalOffset(previous, spinner), -100);
}

// A refusal says why: a page that stopped moving ends a scrolling capture as it should, frames
// that no shift explains (a window standing over a corner while the page moves) do not.
TEST(StitchingManager, refusedFramesChangeNothingAndTheNextIsMeasuredAgainstTheLastAccepted)
{
    using Added = StitchingManager::Added;
    std::vector<QString> log;
    SystemLog::setSink([&](const QString& line) { log.push_back(line); });
    const QImage source = page(320, 2000);
    StitchingManager stitcher;
    EXPECT_EQ(stitcher.addFrame(cut(source, 0, 300)), Added::failed) << "before begin";
    EXPECT_FALSE(stitcher.stitchedImage().has_value());

    stitcher.begin(cut(source, 0, 300));
    EXPECT_EQ(stitcher.addFrame(cut(source, 0, 300)), Added::still) << "no movement";
    EXPECT_EQ(stitcher.addFrame(cut(source, 3, 300)), Added::still) << "less than five points";
    QImage covered = cut(source, 60, 300);
    QPainter(&covered).fillRect(220, 10, 90, 90, QColor(40, 90, 160));
    EXPECT_EQ(stitcher.addFrame(covered), Added::unmatched) << "a window over a corner, the page moved under it";
    EXPECT_EQ(stitcher.stitchedImage()->height(), 300);
    EXPECT_TRUE(stitcher.addImage(cut(source, 60, 300))) << "60 from the last accepted frame";
    EXPECT_EQ(stitcher.stitchedImage()->height(), 360);
    EXPECT_EQ(test::differingRows(*stitcher.stitchedImage(), cut(source, 0, 360)), 0);
    SystemLog::setSink({});
    EXPECT_TRUE(log.empty()) << "refusals are not logged";
}

// Frames whose shared rows are all blank fit every shift: refused rather than guessed, also when
// the new rows below them are not blank.
TEST(StitchingManager, aBlankOverlapIsRefused)
{
    QImage blankPage(400, 1200, QImage::Format_RGB32);
    blankPage.fill(Qt::white);
    QPainter p(&blankPage);
    p.fillRect(QRect(20, 30, 300, 40), QColor(200, 40, 40));
    p.fillRect(QRect(20, 700, 300, 40), QColor(40, 40, 200));
    p.end();
    StitchingManager stitcher;
    stitcher.begin(cut(blankPage, 0, 400));
    EXPECT_EQ(StitchingManager::verticalOffset(cut(blankPage, 0, 400), cut(blankPage, 100, 400)), std::nullopt);
    EXPECT_FALSE(stitcher.addImage(cut(blankPage, 100, 400))) << "the block went out of view, nothing else";
    EXPECT_FALSE(stitcher.addImage(cut(blankPage, 400, 400))) << "a block came into view under blank rows";
    EXPECT_EQ(stitcher.stitchedImage()->height(), 400);
}

// The correlation behind the proposals comes from the registration's own transforms on kept
// buffers; it must be what OpenCV's phase correlation gives for the same reduced grey frames
// under a Hann window, including sizes whose transforms are padded and odd sizes, where the
// centre shift is easy to get wrong by a row.
TEST(StitchingManager, theCorrelationIsOpenCvsPhaseCorrelation)
{
    auto reducedGrey = [](const QImage& frame) {
        const QImage argb = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const cv::Mat bgra(argb.height(), argb.width(), CV_8UC4, const_cast<uchar*>(argb.constBits()),
                           std::size_t(argb.bytesPerLine()));
        const QSize size = FrameRegistration::reducedSize(frame.size());
        cv::Mat grey, reduced, out;
        cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
        cv::resize(grey, reduced, cv::Size(size.width(), size.height()), 0, 0, cv::INTER_AREA);
        reduced.convertTo(out, CV_32F);
        return out;
    };
    struct Case {
        int width, height, shift;
    };
    const Case cases[] = {
        {1600, 1000, 180}, // reduced 400 x 500: no padding
        {3200, 2000, -360}, // reduced 400 x 500
        {320, 300, -37},    {322, 302, 48}, // reduced 161 x 151, padded to 162 x 160
        {150, 80, 9}, // reduced 75 x 40: odd width
        {128, 150, -21}, // reduced 64 x 75: odd height
        {162, 162, 50}, // reduced 81 x 81: odd both ways
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " moved " << c.shift);
        const QImage source = page(c.width, c.height + 200);
        const QImage previous = cut(source, 100, c.height), current = cut(source, 100 + c.shift, c.height);
        cv::Mat a = reducedGrey(previous), b = reducedGrey(current), window;
        cv::createHanningWindow(window, a.size(), CV_32F);
        double response = 0;
        const cv::Point2d expected = cv::phaseCorrelate(a, b, window, &response);

        const auto shift = FrameRegistration::phaseShift(previous, current);
        ASSERT_TRUE(shift.has_value());
        EXPECT_NEAR(shift->y, expected.y, 1e-6);
        EXPECT_NEAR(shift->response, response, 1e-6);
    }
    EXPECT_FALSE(FrameRegistration::phaseShift(QImage(3, 3, QImage::Format_RGB32), QImage(3, 3, QImage::Format_RGB32)))
        << "too small to correlate";
}

// The correlation's peaks point the way measure() counts: a move of the content up by m reads
// as -m, and a move of more than half the frame wraps around to the frame's height less m.
TEST(StitchingManager, theCorrelationPeaksReadMovesAndTheirWrapAround)
{
    const QImage source = page(400, 2000);
    auto near = [](const std::vector<int>& peaks, int offset) {
        return std::any_of(peaks.begin(), peaks.end(), [&](int p) { return std::abs(p - offset) <= 2; });
    };
    const auto small = FrameRegistration::correlationPeaks(cut(source, 0, 400), cut(source, 120, 400));
    ASSERT_FALSE(small.empty());
    EXPECT_NEAR(small.front(), -120, 2);
    const auto large = FrameRegistration::correlationPeaks(cut(source, 0, 400), cut(source, 240, 400));
    EXPECT_TRUE(near(large, -240) || near(large, 400 - 240)) << "the move or its wrap-around";
}

// stitchedImage() shares the canvas's pixels. Frames overwrite the rows they share with the
// stitch so far, and growing the canvas may move its mapping: an image handed out earlier must
// keep its pixels through both, and outlive the stitcher.
TEST(StitchingManager, aHandedOutStitchKeepsItsPixels)
{
    const QImage source = page(320, 4000);
    const PageWindow window{300, test::stickyHeader(320, 30), {}};
    std::optional<QImage> early, late;
    QImage earlyPixels;
    {
        StitchingManager stitcher;
        stitcher.begin(window.frame(source, 0));
        ASSERT_TRUE(stitcher.addImage(window.frame(source, 100)));
        early = stitcher.stitchedImage();
        ASSERT_TRUE(early.has_value());
        earlyPixels = early->copy();
        for (int i = 2; i < 30; ++i)
            ASSERT_TRUE(stitcher.addImage(window.frame(source, i * 100))) << "frame " << i;
        late = stitcher.stitchedImage();
    }
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(early->height(), 300 + 100);
    EXPECT_EQ(test::differingRows(*early, earlyPixels), 0);
    EXPECT_EQ(test::differingRows(*late, window.expectedStitch(source, 29 * 100)), 0);
}

} // namespace
} // namespace zandrel
