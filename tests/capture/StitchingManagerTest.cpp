// Stitching frames cut from one tall image at known offsets: the measured offsets, and the
// stitched rows against the source (or, with a sticky header, against the composition of each
// accepted frame drawn whole at the bottom).
#include "capture/StitchingManager.h"

#include "platform/SystemLog.h"

#include "CaptureTestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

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
    };
    const QImage plain = page(320, 3000);
    const std::vector<Case> cases = {
        {"a wheel step", plain, 60, 8},
        {"an odd shift", plain, 37, 6},
        {"near half the frame height", plain, 140, 5},
        {"exactly five points", plain, 5, 4},
        {"periodic content", periodicPage(320, 3000), 24, 6},
    };
    const int frameHeight = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StitchingManager stitcher;
        stitcher.begin(cut(c.source, 0, frameHeight));
        for (int i = 1; i < c.frames; ++i) {
            const QImage previous = cut(c.source, (i - 1) * c.step, frameHeight), current = cut(c.source, i * c.step, frameHeight);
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

} // namespace
} // namespace zandrel
