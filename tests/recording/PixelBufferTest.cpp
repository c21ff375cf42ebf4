// Frames as the writer encodes them: colours survive the conversion, a frame of another size is
// scaled into place, odd sides are padded by repeating the last column and row.
#include "recording/PixelBuffer.h"

#include <QPainter>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

int distance(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

TEST(PixelBuffer, keepsColoursScalesIntoPlaceAndPadsOddSides)
{
    // Four quadrants of saturated colours, given at twice the frame's size and in a format
    // that needs converting first.
    QImage image(202, 102, QImage::Format_ARGB32_Premultiplied);
    const QRgb colours[4] = {qRgb(230, 40, 40), qRgb(40, 200, 60), qRgb(30, 60, 220), qRgb(250, 250, 250)};
    {
        QPainter p(&image);
        p.fillRect(0, 0, 101, 51, QColor(colours[0]));
        p.fillRect(101, 0, 101, 51, QColor(colours[1]));
        p.fillRect(0, 51, 101, 51, QColor(colours[2]));
        p.fillRect(101, 51, 101, 51, QColor(colours[3]));
    }
    for (const QImage& source : {image, image.convertToFormat(QImage::Format_RGB888)}) {
        SCOPED_TRACE(int(source.format()));
        const auto pool = std::make_shared<PixelBuffer::Pool>(QSize(101, 51));
        const auto buffer = PixelBuffer::fromImage(source, QSize(101, 51), pool);
        ASSERT_TRUE(buffer.ok()) << buffer.description().toStdString();
        EXPECT_EQ(buffer->width(), 102);
        EXPECT_EQ(buffer->height(), 52);
        // Quadrant centres, then the padding column and row beside the last real ones.
        EXPECT_LE(distance(buffer->rgbAt(25, 12), colours[0]), 4);
        EXPECT_LE(distance(buffer->rgbAt(75, 12), colours[1]), 4);
        EXPECT_LE(distance(buffer->rgbAt(25, 38), colours[2]), 4);
        EXPECT_LE(distance(buffer->rgbAt(75, 38), colours[3]), 4);
        EXPECT_LE(distance(buffer->rgbAt(101, 12), buffer->rgbAt(100, 12)), 2);
        EXPECT_LE(distance(buffer->rgbAt(25, 51), buffer->rgbAt(25, 50)), 2);
    }
    EXPECT_FALSE(PixelBuffer::fromImage(QImage(), QSize(10, 10)).ok());
    EXPECT_FALSE(PixelBuffer::fromImage(image, QSize(0, 10)).ok());
}

TEST(PixelBuffer, aPoolHandsReleasedPlanesToTheNextFrame)
{
    const auto pool = std::make_shared<PixelBuffer::Pool>(QSize(64, 64));
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::red);
    const std::uint8_t* first = nullptr;
    {
        const auto a = PixelBuffer::fromImage(image, QSize(64, 64), pool);
        ASSERT_TRUE(a.ok());
        first = a->plane(0);
    }
    const auto b = PixelBuffer::fromImage(image, QSize(64, 64), pool);
    ASSERT_TRUE(b.ok());
    EXPECT_EQ(b->plane(0), first);
    // A frame may outlive its pool.
    auto kept = PixelBuffer::fromImage(image, QSize(64, 64), std::make_shared<PixelBuffer::Pool>(QSize(64, 64)));
    ASSERT_TRUE(kept.ok());
    EXPECT_LE(distance(kept->rgbAt(3, 3), qRgb(255, 0, 0)), 4);
}

} // namespace
} // namespace zandrel
