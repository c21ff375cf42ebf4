// The blur demo's own steps, off screen: the scene and its frames (the blur where the secret
// values are and nowhere else, the pointer on the blur's edge, the zoom that keeps its focus and
// never bares an edge).
#include "proofs/BlurDemo.h"
#include "support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace zandrel;
using namespace zandrel::proofs;

namespace {

// Colour runs one way across and another way down, so every point has its own colour.
QImage gradient(QSize size, double dpr = 1)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x)
            image.setPixel(x, y, qRgb(x * 255 / size.width(), y * 255 / size.height(), 128));
    image.setDevicePixelRatio(dpr);
    return image;
}

// The spread of the luminance over a rectangle of a 960 × 600 frame.
double spread(const QImage& frame, const QRectF& r)
{
    double sum = 0, squares = 0;
    int n = 0;
    for (int y = int(r.top()); y < int(r.bottom()); ++y)
        for (int x = int(r.left()); x < int(r.right()); ++x) {
            const QColor c = test::pixel(frame, x, y);
            const double l = 0.299 * c.red() + 0.587 * c.green() + 0.114 * c.blue();
            sum += l, squares += l * l, ++n;
        }
    const double mean = sum / n;
    return std::sqrt(std::max(0.0, squares / n - mean * mean));
}

} // namespace

TEST(BlurDemo, TheBlurCoversTheSecretValuesAndTheSweepCarriesThePointer)
{
    const QImage base = gradient(QSize(1920, 1200));
    const Result<BlurDemo::Scene> scene = BlurDemo::makeScene(base);
    ASSERT_TRUE(scene.ok()) << scene.description().toStdString();
    EXPECT_EQ(scene->image.size(), QSize(1920, 1200));
    EXPECT_DOUBLE_EQ(scene->image.devicePixelRatio(), 2.0);
    const QRectF R = scene->secret;
    EXPECT_DOUBLE_EQ(R.top(), 290);
    EXPECT_DOUBLE_EQ(R.bottom(), 426);
    // The backdrop is the base's region at 28 % across and 22 % down.
    EXPECT_LE(test::colorDistance(test::pixel(scene->image, 10, 10), test::pixel(base, 538 + 5, 264 + 5)), 3);

    const Result<QImage> clear = BlurDemo::blurFrame(scene->image, 0, R);
    const Result<QImage> underOnePoint = BlurDemo::blurFrame(scene->image, 0.9, R);
    const Result<QImage> blurred = BlurDemo::blurFrame(scene->image, R.width(), R);
    ASSERT_TRUE(clear.ok() && underOnePoint.ok() && blurred.ok());
    EXPECT_EQ(clear->size(), QSize(960, 600));
    EXPECT_TRUE(*underOnePoint == *clear) << "no blur under one point";

    // Inside the rectangle the text is smoothed away; outside it nothing changes.
    const QRectF values = R.adjusted(12, 6, -12, -6);
    EXPECT_GT(spread(*clear, values), 20);
    EXPECT_LT(spread(*blurred, values), 8);
    for (const QRectF& outside : {QRectF(180, 200, 300, 40), QRectF(R.left() - 70, 300, 55, 120),
                                  QRectF(R.right() + 2, 290, 60, 136), QRectF(180, 490, 200, 30)}) {
        bool same = true;
        for (int y = int(outside.top()); y < int(outside.bottom()); ++y)
            for (int x = int(outside.left()); x < int(outside.right()); ++x)
                same = same && clear->pixel(x, y) == blurred->pixel(x, y);
        EXPECT_TRUE(same) << outside.x() << "," << outside.y();
    }

    // The pointer's tip rides the leading edge, 8 points above the rectangle's bottom; its
    // black body lies below and right of the tip.
    const double width = R.width() / 2;
    const Result<QImage> half = BlurDemo::blurFrame(scene->image, width, R);
    const Result<QImage> sweep = BlurDemo::sweepFrame(*half, width, R);
    ASSERT_TRUE(sweep.ok());
    const QPointF tip(R.left() + width, R.bottom() - 8);
    int dark = 0;
    for (int y = 2; y < 12; ++y)
        for (int x = 0; x < 5; ++x)
            dark += test::pixel(*sweep, int(tip.x()) + x, int(tip.y()) + y).lightness() < 40 ? 1 : 0;
    EXPECT_GT(dark, 10);
    EXPECT_EQ(test::pixel(*sweep, 100, 100), test::pixel(*half, 100, 100));
}

TEST(BlurDemo, ZoomKeepsItsFocusAndNeverBaresAnEdge)
{
    const QImage source = gradient(QSize(960, 600));
    const Result<QImage> unzoomed = BlurDemo::zoomFrame(source, 1, QPointF(480, 300));
    ASSERT_TRUE(unzoomed.ok());
    EXPECT_TRUE(unzoomed->convertToFormat(source.format()) == source);

    struct Case {
        const char* name;
        QPointF focus;
        QPoint framePixel;
        QPointF sourcePoint;
    };
    const Case cases[] = {
        {"the focus stays put", {480, 300}, {480, 300}, {480, 300}},
        {"a focus near the top-left corner pins the origin at 0", {5, 5}, {210, 126}, {100, 60}},
        // 2016 × 1260 points clamped to the origin (−1056, −660).
        {"a focus near the bottom-right corner pins the far edges", {955, 595}, {958, 598}, {958.9, 598.9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<QImage> zoomed = BlurDemo::zoomFrame(source, 2.1, c.focus);
        ASSERT_TRUE(zoomed.ok());
        EXPECT_LE(test::colorDistance(test::pixel(*zoomed, c.framePixel.x(), c.framePixel.y()),
                                      test::pixel(source, int(c.sourcePoint.x()), int(c.sourcePoint.y()))),
                  3);
        for (QPoint corner : {QPoint(0, 0), QPoint(959, 0), QPoint(0, 599), QPoint(959, 599)})
            EXPECT_EQ(test::pixel(*zoomed, corner.x(), corner.y()).alpha(), 255) << "bare corner";
    }
}
