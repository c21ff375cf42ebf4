// Stitching frames cut from one tall image at known offsets: the measured offsets, and the
// stitched rows against the source (or, with a sticky header, against the composition of each
// accepted frame drawn whole at the bottom).
#include "capture/StitchingManager.h"

#include "base/SystemLog.h"

#include "CaptureTestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdint>

namespace zandrel {
namespace {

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
        {"near half the frame height", plain, 140, 5},
        {"exactly five points", plain, 5, 4},
        {"periodic content", periodicPage(320, 3000), 24, 6},
        // Half of 303 x 151 is 151 x 75: transforms padded to 160 x 75, odd in one direction.
        {"an odd frame size", page(303, 3000), 23, 6, 151},
    };
    for (const Case& c : cases) {
        const int frameHeight = c.frameHeight;
        SCOPED_TRACE(c.name);
        StitchingManager stitcher;
        stitcher.begin(cut(c.source, 0, frameHeight));
        for (int i = 1; i < c.frames; ++i) {
            const QImage previous = cut(c.source, (i - 1) * c.step, frameHeight),
                         current = cut(c.source, i * c.step, frameHeight);
            const auto offset = StitchingManager::verticalOffset(previous, current);
            ASSERT_TRUE(offset.has_value()) << "frame " << i;
            EXPECT_EQ(std::abs(*offset), c.step) << "frame " << i;
            EXPECT_TRUE(stitcher.addImage(current)) << "frame " << i;
        }
        const auto stitched = stitcher.stitchedImage();
        ASSERT_TRUE(stitched.has_value());
        const int height = frameHeight + (c.frames - 1) * c.step;
        EXPECT_EQ(stitched->height(), height);
        EXPECT_EQ(test::differingRows(*stitched, cut(c.source, 0, height)), 0);
    }
}

TEST(StitchingManager, aStickyHeaderNeitherBreaksRegistrationNorLeavesTheComposition)
{
    const QImage source = page(320, 2000);
    QImage header(320, 40, QImage::Format_RGB32);
    header.fill(QColor(30, 30, 200));
    QPainter(&header).fillRect(QRect(10, 10, 120, 20), Qt::white);
    const int frameHeight = 300, step = 50, frames = 6;
    auto frame = [&](int i) {
        QImage f = cut(source, i * step, frameHeight);
        QPainter(&f).drawImage(0, 0, header);
        return f;
    };
    StitchingManager stitcher;
    stitcher.begin(frame(0));
    // The composition, built row by row: each accepted frame whole at the canvas's bottom.
    QImage expected(320, frameHeight + (frames - 1) * step, QImage::Format_RGB32);
    QPainter(&expected).drawImage(0, 0, frame(0));
    for (int i = 1; i < frames; ++i) {
        const auto offset = StitchingManager::verticalOffset(frame(i - 1), frame(i));
        ASSERT_TRUE(offset.has_value());
        EXPECT_EQ(std::abs(*offset), step) << "frame " << i;
        ASSERT_TRUE(stitcher.addImage(frame(i)));
        QPainter(&expected).drawImage(0, i * step, frame(i));
    }
    const auto stitched = stitcher.stitchedImage();
    ASSERT_TRUE(stitched.has_value());
    EXPECT_EQ(test::differingRows(*stitched, expected), 0);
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

TEST(StitchingManager, refusedFramesChangeNothingAndTheNextIsMeasuredAgainstTheLastAccepted)
{
    std::vector<QString> log;
    SystemLog::setSink([&](const QString& line) { log.push_back(line); });
    const QImage source = page(320, 2000);
    StitchingManager stitcher;
    EXPECT_FALSE(stitcher.addImage(cut(source, 0, 300))) << "before begin";
    EXPECT_FALSE(stitcher.stitchedImage().has_value());

    stitcher.begin(cut(source, 0, 300));
    EXPECT_FALSE(stitcher.addImage(cut(source, 0, 300))) << "no movement";
    EXPECT_FALSE(stitcher.addImage(cut(source, 3, 300))) << "less than five points";
    EXPECT_EQ(stitcher.stitchedImage()->height(), 300);
    EXPECT_TRUE(stitcher.addImage(cut(source, 60, 300))) << "60 from the last accepted frame";
    EXPECT_EQ(stitcher.stitchedImage()->height(), 360);
    EXPECT_EQ(test::differingRows(*stitcher.stitchedImage(), cut(source, 0, 360)), 0);
    SystemLog::setSink({});
    EXPECT_TRUE(log.empty()) << "refusals are not logged";
}

// The shift and response come from the stitcher's own transforms on kept buffers; they must be
// what OpenCV's phase correlation gives for the same half-size grey frames under a Hann window,
// including sizes whose transforms are padded and odd sizes, where the centre shift is easy to
// get wrong by a row.
TEST(StitchingManager, theCorrelationIsOpenCvsPhaseCorrelation)
{
    auto halfGrey = [](const QImage& frame) {
        const QImage argb = frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        const cv::Mat bgra(argb.height(), argb.width(), CV_8UC4, const_cast<uchar*>(argb.constBits()),
                           std::size_t(argb.bytesPerLine()));
        cv::Mat grey, half, out;
        cv::cvtColor(bgra, grey, cv::COLOR_BGRA2GRAY);
        cv::resize(grey, half, cv::Size(grey.cols / 2, grey.rows / 2), 0, 0, cv::INTER_AREA);
        half.convertTo(out, CV_32F);
        return out;
    };
    struct Case {
        int width, height, shift;
    };
    const Case cases[] = {
        {1600, 1000, 180}, // no padding
        {320, 300, -37},   {322, 302, 48}, // half 161 x 151, padded to 162 x 160
        {150, 80, 9}, // half 75 x 40: odd width
        {128, 150, -21}, // half 64 x 75: odd height
        {162, 162, 50}, // half 81 x 81: odd both ways
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " moved " << c.shift);
        const QImage source = page(c.width, c.height + 200);
        const QImage previous = cut(source, 100, c.height), current = cut(source, 100 + c.shift, c.height);
        cv::Mat a = halfGrey(previous), b = halfGrey(current), window;
        cv::createHanningWindow(window, a.size(), CV_32F);
        double response = 0;
        const cv::Point2d expected = cv::phaseCorrelate(a, b, window, &response);

        const auto shift = StitchingManager::phaseShift(previous, current);
        ASSERT_TRUE(shift.has_value());
        EXPECT_NEAR(shift->y, expected.y, 1e-6);
        EXPECT_NEAR(shift->response, response, 1e-6);
        EXPECT_GT(response, 0.1) << "a clear match";
    }
    EXPECT_FALSE(StitchingManager::phaseShift(QImage(3, 3, QImage::Format_RGB32), QImage(3, 3, QImage::Format_RGB32)))
        << "too small to correlate";
}

// stitchedImage() shares the canvas's pixels. Frames with a sticky header overwrite rows of the
// stitch so far, and growing the canvas may move its mapping: an image handed out earlier must
// keep its pixels through both, and outlive the stitcher.
TEST(StitchingManager, aHandedOutStitchKeepsItsPixels)
{
    const QImage source = page(320, 4000);
    const int frameHeight = 300, step = 100;
    auto frame = [&](int i) {
        QImage f = cut(source, i * step, frameHeight);
        QPainter(&f).fillRect(QRect(0, 0, 320, 30), QColor(200, 30, 30));
        return f;
    };
    std::optional<QImage> early, late;
    QImage earlyPixels;
    {
        StitchingManager stitcher;
        stitcher.begin(frame(0));
        ASSERT_TRUE(stitcher.addImage(frame(1)));
        early = stitcher.stitchedImage();
        ASSERT_TRUE(early.has_value());
        earlyPixels = early->copy();
        for (int i = 2; i < 30; ++i)
            ASSERT_TRUE(stitcher.addImage(frame(i))) << "frame " << i;
        late = stitcher.stitchedImage();
    }
    ASSERT_TRUE(late.has_value());
    EXPECT_EQ(early->height(), frameHeight + step);
    EXPECT_EQ(test::differingRows(*early, earlyPixels), 0);
    // The composition: each frame whole, header included, at the bottom of the canvas so far.
    QImage expected(320, frameHeight + 29 * step, QImage::Format_RGB32);
    QPainter p(&expected);
    for (int i = 0; i < 30; ++i)
        p.drawImage(0, i * step, frame(i));
    p.end();
    EXPECT_EQ(test::differingRows(*late, expected), 0);
}

} // namespace
} // namespace zandrel
