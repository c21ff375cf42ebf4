// Flattening on real renders: point size and pixel density kept, z order, blur regions really
// blurred (edge profile at densities 1 and 2, replicated image edges, regions partly outside),
// blurs that hide nothing, and a blur that cannot be made failing the flatten.
#include "model/ImageCompositor.h"
#include "model/AnnotationDocument.h"

#include "support/TestSupport.h"

#include <QPainter>
#include <QPicture>

#include <gtest/gtest.h>

#include <cmath>

using namespace zandrel;

namespace {

const QColor kRed(230, 20, 20);
const QColor kBlue(20, 60, 230);

ImageRef picture(int widthPx, int heightPx, double density, QColor fill = Qt::white)
{
    QImage image(widthPx, heightPx, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    image.setDevicePixelRatio(density);
    return makeImageRef(std::move(image));
}

// Left half black, right half white.
ImageRef halves(int widthPx, int heightPx, double density)
{
    QImage image(widthPx, heightPx, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter(&image).fillRect(QRect(0, 0, widthPx / 2, heightPx), Qt::black);
    image.setDevicePixelRatio(density);
    return makeImageRef(std::move(image));
}

QUuid id() { return QUuid::createUuid(); }

AnyAnnotation rectangle(QRectF r, QColor color, double width, std::int64_t z = 0)
{
    return RectangleAnnotation{id(), z, color, width, r.topLeft(), r.size()};
}

AnyAnnotation blur(QRectF r, std::int64_t z = 0) { return BlurAnnotation{id(), z, Qt::red, 3, r.topLeft(), r.size()}; }

QImage flatten(const ImageRef& base, const AnnotationList& annotations)
{
    AnnotationDocument document(base);
    document.annotations.set(annotations);
    const std::optional<QImage> out = ImageCompositor::render(document);
    EXPECT_TRUE(out.has_value());
    return out.value_or(QImage());
}

bool samePixels(const QImage& a, const QImage& b)
{
    return a.convertToFormat(QImage::Format_ARGB32_Premultiplied) ==
        b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

TEST(ImageCompositor, RendersNothingWithoutAPicture)
{
    AnnotationDocument none(nullptr);
    EXPECT_FALSE(ImageCompositor::render(none).has_value());
    AnnotationDocument empty(makeImageRef(QImage()));
    EXPECT_FALSE(ImageCompositor::render(empty).has_value());
}

TEST(ImageCompositor, KeepsPointSizeAndPixelDensity)
{
    // 100 x 50 points backed by 200 x 100 pixels; a width-2 stroke around (10, 10, 20, 20)
    // straddles pixel lines 20 and 60.
    const ImageRef base = picture(200, 100, 2);
    const QImage out = flatten(base, {rectangle({10, 10, 20, 20}, kBlue, 2)});
    ASSERT_EQ(out.size(), QSize(200, 100));
    EXPECT_EQ(out.devicePixelRatio(), 2.0);
    for (const QPoint p : {QPoint(19, 40), QPoint(20, 40), QPoint(59, 40), QPoint(40, 20), QPoint(40, 59)})
        EXPECT_LE(test::colorDistance(test::pixel(out, p.x(), p.y()), kBlue), 2) << p.x() << "," << p.y();
    EXPECT_EQ(test::pixel(out, 40, 40), QColor(Qt::white));
    EXPECT_GE(qRed(out.pixel(12, 40)), 250);
    // The document's picture is never painted on.
    EXPECT_EQ(test::pixel(*base, 20, 40), QColor(Qt::white));
}

// Whatever the picture's pixel format, the export starts from its exact pixels.
TEST(ImageCompositor, CopiesThePictureOfAnyFormat)
{
    QImage pattern(64, 32, QImage::Format_ARGB32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            pattern.setPixel(x, y, qRgb(x * 4, y * 8, (x ^ y) * 4));
    for (const QImage::Format format : {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB32,
                                        QImage::Format_RGB888, QImage::Format_Grayscale8}) {
        SCOPED_TRACE(format);
        QImage base = pattern.convertToFormat(format);
        base.setDevicePixelRatio(2);
        const QImage out = flatten(makeImageRef(base), {});
        EXPECT_EQ(out.devicePixelRatio(), 2.0);
        EXPECT_TRUE(samePixels(out, base));
    }
}

TEST(ImageCompositor, DrawsInAscendingZOrderStably)
{
    const QRectF r(10, 10, 30, 30);
    const struct {
        const char* name;
        AnnotationList list;
        QColor top;
    } cases[] = {
        {"higher_z_first_in_list", {rectangle(r, kRed, 6, 5), rectangle(r, kBlue, 6, 2)}, kRed},
        {"lower_z_first_in_list", {rectangle(r, kBlue, 6, 2), rectangle(r, kRed, 6, 5)}, kRed},
        {"equal_z_keeps_list_order", {rectangle(r, kRed, 6, 3), rectangle(r, kBlue, 6, 3)}, kBlue},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage out = flatten(picture(60, 60, 1), c.list);
        EXPECT_LE(test::colorDistance(test::pixel(out, 25, 10), c.top), 2);
    }
}

TEST(ImageCompositor, BlurHidesInkBeneathAndNotAbove)
{
    const QImage out = flatten(picture(200, 120, 1),
                               {
                                   rectangle({20, 20, 60, 60}, kRed, 4, 0),
                                   blur({10, 10, 100, 100}, 1),
                                   rectangle({40, 40, 20, 20}, kBlue, 2, 2),
                               });
    const QColor smeared = test::pixel(out, 20, 50);
    EXPECT_GT(test::colorDistance(smeared, kRed), 100);
    EXPECT_GT(smeared.red(), smeared.green() + 10); // still a trace of red
    EXPECT_LE(test::colorDistance(test::pixel(out, 40, 50), kBlue), 2);
    EXPECT_EQ(test::pixel(out, 150, 50), QColor(Qt::white));
}

// Across a black/white edge the blurred region shows the gaussian's edge profile with a sigma of
// 12 image points in pixels; just outside the region nothing changes.
TEST(ImageCompositor, BlurEdgeProfileFollowsTheDensity)
{
    for (const double density : {1.0, 2.0}) {
        SCOPED_TRACE(density);
        const int w = static_cast<int>(200 * density);
        const QImage out = flatten(halves(w, static_cast<int>(100 * density), density), {blur({50, 20, 100, 60})});
        const double sigma = 12 * density;
        const int row = static_cast<int>(50 * density);
        int worst = 0;
        for (int x = static_cast<int>(50 * density); x < static_cast<int>(150 * density); ++x) {
            const double expected = 255.0 * 0.5 * std::erfc(-((x + 0.5) - w / 2.0) / (sigma * std::sqrt(2.0)));
            worst = std::max(worst, static_cast<int>(std::lround(std::abs(qRed(out.pixel(x, row)) - expected))));
        }
        EXPECT_LE(worst, 3);
        EXPECT_EQ(qRed(out.pixel(static_cast<int>(50 * density) - 1, row)), 0);
        EXPECT_EQ(qRed(out.pixel(static_cast<int>(150 * density), row)), 255);
        EXPECT_EQ(qRed(out.pixel(w / 2 - 1, static_cast<int>(20 * density) - 1)), 0);
    }
}

// A region partly outside the image blurs the part inside. At the image's edges the blur
// repeats the edge pixels: a blur that faded toward transparency there would let the unblurred
// picture show through at the edge, exactly where the region was meant to hide it.
TEST(ImageCompositor, BlurPartlyOutsideTheImage)
{
    QImage base(100, 60, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            base.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage out = flatten(makeImageRef(base), {blur({-40, -40, 80, 80})});
    for (const QPoint p : {QPoint(30, 0), QPoint(31, 0), QPoint(0, 30), QPoint(39, 1), QPoint(20, 20)}) {
        SCOPED_TRACE(testing::Message() << p.x() << "," << p.y());
        EXPECT_NEAR(qRed(out.pixel(p)), 128, 3);
        EXPECT_EQ(qAlpha(out.pixel(p)), 255);
    }
    EXPECT_EQ(out.pixel(45, 45), base.pixel(45, 45)); // outside the region: untouched
    EXPECT_EQ(out.pixel(46, 45), base.pixel(46, 45));
}

// A click with the blur tool (0 x 0), a sliver under a point and a region off the image hide
// nothing and must not break the export.
TEST(ImageCompositor, BlursThatCoverNoPixelChangeNothing)
{
    const ImageRef base = halves(120, 80, 2);
    const struct {
        const char* name;
        QRectF region;
    } cases[] = {
        {"click", {30, 20, 0, 0}},
        {"half_a_point_wide", {30, 10, 0.5, 20}},
        {"wholly_outside", {70, 0, 30, 30}},
        {"negative_size_outside", {-5, -5, -20, -20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QImage out = flatten(base, {blur(c.region)});
        EXPECT_TRUE(samePixels(out, *base));
    }
}

TEST(ImageCompositor, ABlurThatCannotBeMadeFailsTheFlatten)
{
    // A density so high that the blur (12 points = 4800 pixels of sigma) cannot be computed.
    AnnotationDocument absurd(picture(800, 800, 400));
    absurd.annotations.set({blur({0, 0, 2, 2})});
    EXPECT_FALSE(ImageCompositor::render(absurd).has_value());
    // The same document without a blur that covers a pixel still flattens.
    absurd.annotations.set({blur({0, 0, 0.5, 2})});
    EXPECT_TRUE(ImageCompositor::render(absurd).has_value());

    // A painter whose pixels cannot be read back cannot blur a region that matters.
    QPicture recording;
    QPainter painter(&recording);
    EXPECT_FALSE(ImageCompositor::drawBlur({0, 0, 10, 10}, painter));
    EXPECT_TRUE(ImageCompositor::drawBlur({0, 0, 0.5, 10}, painter));
}

TEST(ImageCompositor, BlurredKeepsSizeAndDensity)
{
    const std::optional<QImage> b = ImageCompositor::blurred(*halves(200, 100, 2), 24);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->size(), QSize(200, 100));
    EXPECT_EQ(b->devicePixelRatio(), 2.0);
    EXPECT_NEAR(qRed(b->pixel(100, 50)), 128, 3);
    EXPECT_EQ(qRed(b->pixel(0, 0)), 0); // replicated edge: no fade
    EXPECT_FALSE(ImageCompositor::blurred(QImage(), 12).has_value());
    EXPECT_FALSE(ImageCompositor::blurred(*halves(20, 20, 1), std::nan("")).has_value());
}

// Blurring in place (the flatten's own canvas) and from a copied sample (a painter on an image
// of another format) give the same region.
TEST(ImageCompositor, DrawBlurOnAnyImageFormat)
{
    QImage pattern(120, 90, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            pattern.setPixel(x, y, qRgb((x * 37) % 256, (y * 53) % 256, ((x + y) * 11) % 256));
    QImage results[2];
    const QImage::Format formats[2] = {QImage::Format_ARGB32_Premultiplied, QImage::Format_RGB888};
    for (int i = 0; i < 2; ++i) {
        results[i] = pattern.convertToFormat(formats[i]);
        QPainter painter(&results[i]);
        painter.scale(2, 2); // sigma 24 pixels
        EXPECT_TRUE(ImageCompositor::drawBlur({20, 5, 25, 30}, painter));
    }
    int worst = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x)
            worst = std::max(worst, test::colorDistance(test::pixel(results[0], x, y), test::pixel(results[1], x, y)));
    EXPECT_LE(worst, 1);
    EXPECT_GT(test::colorDistance(test::pixel(results[0], 60, 40), test::pixel(pattern, 60, 40)), 10);
    EXPECT_EQ(results[0].pixel(100, 40), pattern.pixel(100, 40));
}
