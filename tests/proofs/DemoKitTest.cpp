// The demos' drawing kit: frames and their size rules, crops that take the region the caller
// named (top rows from the top, stretched onto the whole output, nothing past the image's edge),
// the caption card, the pointer images and the easing and number forms the movies use.
#include "proofs/DemoDraw.h"
#include "proofs/DemoMath.h"
#include "proofs/DemoPointer.h"
#include "support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace zandrel;
using namespace zandrel::proofs;

namespace {

const QColor kRed(255, 0, 0);
const QColor kBlue(0, 0, 255);

// 480 × 300 pixels: red above row 100, blue below, one green column at x 200..209.
QImage stripes(double dpr)
{
    QImage image(480, 300, QImage::Format_ARGB32_Premultiplied);
    image.fill(kBlue);
    QPainter p(&image);
    p.fillRect(0, 0, 480, 100, kRed);
    p.fillRect(200, 0, 10, 300, Qt::green);
    p.end();
    image.setDevicePixelRatio(dpr);
    return image;
}

} // namespace

TEST(DemoKit, FramesHaveTheirWholePixelsOrNoContext)
{
    Result<DemoDraw::Frame> frame = DemoDraw::Frame::make(1280, 800);
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(frame->image().size(), QSize(1280, 800));
    EXPECT_EQ(test::pixel(frame->image(), 640, 400).alpha(), 0) << "starts transparent";
    EXPECT_EQ(DemoDraw::Frame::make(10.9, 3.99)->image().size(), QSize(10, 3));

    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (auto [w, h] : {std::pair{0.0, 600.0}, std::pair{960.0, 0.5}, std::pair{-960.0, 600.0}, std::pair{nan, 600.0},
                        std::pair{960.0, inf}, std::pair{1e12, 600.0}, std::pair{9.3e18, 9.3e18}}) {
        const Result<DemoDraw::Frame> refused = DemoDraw::Frame::make(w, h);
        ASSERT_FALSE(refused.ok()) << w << " x " << h;
        EXPECT_EQ(refused.description(), QStringLiteral("no frame context"));
    }
}

TEST(DemoKit, CropMapsTheRegionOntoTheWholeOutput)
{
    // Region (0, 0) at two pixels per point: the top rows, red, not the bottom ones.
    const Result<QImage> top = DemoDraw::crop(stripes(2), QRectF(0, 0, 90, 40), 90, 40);
    ASSERT_TRUE(top.ok());
    EXPECT_EQ(top->size(), QSize(90, 40));
    EXPECT_EQ(test::pixel(*top, 2, 2), kRed);
    EXPECT_EQ(test::pixel(*top, 80, 38), kRed);

    // 480 × 300 points into 960 × 600 pixels: everything doubles.
    const Result<QImage> doubled = DemoDraw::crop(stripes(1), QRectF(0, 0, 480, 300), 960, 600);
    ASSERT_TRUE(doubled.ok());
    EXPECT_EQ(doubled->size(), QSize(960, 600));
    EXPECT_EQ(test::pixel(*doubled, 100, 190), kRed);
    EXPECT_EQ(test::pixel(*doubled, 100, 210), kBlue);
    EXPECT_EQ(test::pixel(*doubled, 405, 500), QColor(Qt::green));
    EXPECT_EQ(test::pixel(*doubled, 415, 500), QColor(Qt::green));
    EXPECT_EQ(test::pixel(*doubled, 395, 500), kBlue);
    EXPECT_EQ(test::pixel(*doubled, 425, 500), kBlue);

    // Another aspect ratio is stretched, not letterboxed: 480 × 300 into 240 × 600.
    const Result<QImage> stretched = DemoDraw::crop(stripes(1), QRectF(0, 0, 480, 300), 240, 600);
    ASSERT_TRUE(stretched.ok());
    EXPECT_EQ(test::pixel(*stretched, 1, 1), kRed);
    EXPECT_EQ(test::pixel(*stretched, 238, 598), kBlue);
    EXPECT_EQ(test::pixel(*stretched, 102, 300), QColor(Qt::green)) << "column 200..209 lands at 100..104";

    // Past the image's left edge the output stays transparent; the rest is the image.
    const Result<QImage> past = DemoDraw::crop(stripes(1), QRectF(-100, 150, 200, 100), 200, 100);
    ASSERT_TRUE(past.ok());
    EXPECT_EQ(test::pixel(*past, 50, 50).alpha(), 0);
    EXPECT_EQ(test::pixel(*past, 150, 50), kBlue);

    const Result<QImage> none = DemoDraw::crop(stripes(1), QRectF(0, 0, 10, 10), 0, 10);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.description(), QStringLiteral("no crop context"));
}

TEST(DemoKit, CaptionCardFramesItsText)
{
    const std::optional<QImage> card = DemoDraw::captionCard(QStringLiteral("Drag out to share"));
    ASSERT_TRUE(card.has_value());
    const double dpr = card->devicePixelRatio();
    const QSizeF points(card->width() / dpr, card->height() / dpr);
    // 17 characters of a monospaced face at 15 points: about 9 points each, plus 28.
    EXPECT_GT(points.width(), 17 * 8 + 28);
    EXPECT_LT(points.width(), 17 * 10 + 28);
    EXPECT_EQ(test::pixel(*card, 0, 0).alpha(), 0) << "rounded corner";
    const QColor fill = test::pixel(*card, static_cast<int>(6 * dpr), card->height() / 2);
    EXPECT_NEAR(fill.alpha(), 0.82 * 255, 3);
    EXPECT_LT(fill.red(), 30);
    int light = 0;
    for (int y = 0; y < card->height(); ++y)
        for (int x = 0; x < card->width(); ++x)
            light += test::pixel(*card, x, y).red() > 200 ? 1 : 0;
    EXPECT_GT(light, 50) << "the text";
}

TEST(DemoKit, PointerImagesLoadWithTheirHotSpots)
{
    struct Case {
        const char* name;
        const DemoPointer& pointer;
    };
    for (const Case& c : {Case{"arrow", DemoPointer::arrow()}, Case{"crosshair", DemoPointer::crosshair()}}) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.pointer.image.isNull());
        EXPECT_GE(c.pointer.size().width(), 12);
        EXPECT_LE(c.pointer.size().width(), 32);
        // The hot spot lies on the pointer's own ink: dark or its white rim, never bare.
        const double dpr = c.pointer.image.devicePixelRatio();
        const QColor hot = test::pixel(c.pointer.image, static_cast<int>(c.pointer.hotSpot.x() * dpr),
                                       static_cast<int>(c.pointer.hotSpot.y() * dpr));
        EXPECT_GT(hot.alpha(), 128);
        EXPECT_EQ(c.pointer.rectAt({100, 50}).topLeft(), QPointF(100, 50) - c.pointer.hotSpot);
        EXPECT_EQ(c.pointer.rectAt({100, 50}).size(), c.pointer.size());
    }
    // The arrow points up and to the left: its ink lies below and right of the tip.
    const DemoPointer& arrow = DemoPointer::arrow();
    const double dpr = arrow.image.devicePixelRatio();
    EXPECT_LT(test::pixel(arrow.image, static_cast<int>((arrow.hotSpot.x() + 3) * dpr),
                          static_cast<int>((arrow.hotSpot.y() + 8) * dpr))
                  .red(),
              60);
    EXPECT_EQ(test::pixel(arrow.image, 0, arrow.image.height() - 1).alpha(), 0);
}

TEST(DemoKit, EasingAndNumberForms)
{
    using namespace DemoMath;
    EXPECT_DOUBLE_EQ(easeInOut(0), 0);
    EXPECT_DOUBLE_EQ(easeInOut(0.25), 0.125);
    EXPECT_DOUBLE_EQ(easeInOut(0.5), 0.5);
    EXPECT_DOUBLE_EQ(easeInOut(0.75), 0.875);
    EXPECT_DOUBLE_EQ(easeInOut(1), 1);
    EXPECT_DOUBLE_EQ(easeOutCubic(0.5), 0.875);
    EXPECT_DOUBLE_EQ(easeOutCubic(1), 1);
    EXPECT_DOUBLE_EQ(easeInCubic(0.5), 0.125);

    struct Case {
        double value;
        const char* text;
    };
    for (const Case& c :
         {Case{0, "0.0"}, Case{3, "3.0"}, Case{7, "7.0"}, Case{-2, "-2.0"}, Case{0.1 + 0.2, "0.30000000000000004"},
          Case{106.66666666666667, "106.66666666666667"}, Case{1e21, "1e+21"}})
        EXPECT_EQ(shortestDecimal(c.value), QString::fromLatin1(c.text)) << c.value;
}
