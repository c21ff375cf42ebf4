// What the canvas draws, read back from real renders: background, image and its shadow, z order,
// the on-screen blur, selection and crop chrome at both scales, and that the kept scene never
// shows a stale frame. Also writes the canvas sheets people look at.
#include "CanvasHarness.h"
#include "editor/canvas/CanvasImageCache.h"
#include "model/Colors.h"
#include "model/ImageCompositor.h"
#include "support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

using namespace zandrel;
using zandrel::test::CanvasHarness;
using zandrel::test::colorDistance;
using zandrel::test::pixel;
using zandrel::test::plainImage;

namespace {

// Vertical stripes of black and white, 8 pixels each: a blur of 12 points turns them grey.
QImage stripes(int w, int h, double dpr = 1.0)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, (x / 8) % 2 ? 0xffffffff : 0xff000000);
    img.setDevicePixelRatio(dpr);
    return img;
}

AnyAnnotation rect(QRectF r, QColor c = Qt::red, double width = 4)
{
    return RectangleAnnotation{QUuid::createUuid(), 0, c, width, r.topLeft(), r.size()};
}

QColor background() { return SystemColors::underPageBackground(Appearance::light); }

// The run of white pixels through (x, y) along a row: a handle square's fill.
int whiteRun(const QImage& img, int x, int y)
{
    int left = x, right = x;
    while (left > 0 && colorDistance(pixel(img, left - 1, y), Qt::white) < 40)
        --left;
    while (right < img.width() - 1 && colorDistance(pixel(img, right + 1, y), Qt::white) < 40)
        ++right;
    return right - left + 1;
}

} // namespace

TEST(CanvasRendering, WithoutADocumentOrImageNothingIsDrawn)
{
    AnnotationCanvasView canvas;
    canvas.resize(100, 80);
    QImage out(100, 80, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    {
        QPainter p(&out);
        canvas.drawContents(p);
        canvas.setDocument(std::make_shared<AnnotationDocument>(nullptr));
        canvas.drawContents(p);
    }
    EXPECT_EQ(pixel(out, 50, 40).alpha(), 0);
}

TEST(CanvasRendering, BackgroundImageBorderAndAShadowFallingDownward)
{
    // A 200 x 100 white image centred in a 400 x 300 canvas: at (100, 100) to (300, 200).
    CanvasHarness h(plainImage(200, 100, Qt::white), {400, 300});
    const QImage out = h.render();
    EXPECT_LE(colorDistance(pixel(out, 5, 5), background()), 1);
    EXPECT_EQ(pixel(out, 200, 150), QColor(Qt::white));
    EXPECT_LT(pixel(out, 99, 150).lightness(), background().lightness() - 20) << "the hairline border";
    // The shadow is 5 points below the image: darker under the bottom edge than over the top.
    const int below = pixel(out, 200, 206).lightness();
    const int above = pixel(out, 200, 94).lightness();
    EXPECT_LT(below, above);
    EXPECT_LT(below, background().lightness() - 5);
    EXPECT_LE(colorDistance(pixel(out, 200, 40), background()), 1) << "the shadow fades out";
}

TEST(CanvasRendering, EqualZIndexKeepsDocumentOrder)
{
    CanvasHarness h(plainImage(200, 200, Qt::white), {200, 200});
    AnyAnnotation first = rect({40, 40, 100, 100}, Qt::red, 10);
    AnyAnnotation second = rect({40, 40, 100, 100}, Qt::blue, 10);
    h.doc->annotations.set({first, second}); // both z 0
    const QColor c = pixel(h.render(), 40, 90);
    EXPECT_GT(c.blue(), 200);
    EXPECT_LT(c.red(), 60);
}

TEST(CanvasRendering, BlurRegionsShowTheBlurredImageOverWhatLiesBeneath)
{
    CanvasHarness h(stripes(200, 200), {200, 200});
    // An arrow drawn first runs under the blur region.
    h.doc->add(ArrowAnnotation{QUuid::createUuid(), 0, Qt::red, 6, {20, 100}, {180, 100}});
    h.doc->add(BlurAnnotation{QUuid::createUuid(), 0, Qt::gray, 3, {60, 60}, {80, 80}});
    h.doc->add(BlurAnnotation{QUuid::createUuid(), 0, Qt::gray, 3, {150, 10}, {0.5, 80}});
    const QImage out = h.render();
    // Inside: grey, neither stripe nor arrow.
    for (int x = 70; x < 130; x += 3) {
        const QColor c = pixel(out, x, 100);
        EXPECT_NEAR(c.red(), c.blue(), 12) << x;
        EXPECT_GT(c.lightness(), 60) << x;
        EXPECT_LT(c.lightness(), 200) << x;
    }
    EXPECT_GT(pixel(out, 40, 100).red(), 200) << "the arrow outside the region";
    // Half a point wide: nothing at all, the stripes show through.
    const QColor stripe = pixel(out, 150, 40);
    EXPECT_TRUE(stripe == QColor(Qt::white) || stripe == QColor(Qt::black));
    ASSERT_TRUE(h.canvas->blurredBase());

    // A new image (a crop, an undo) makes the next draw blur the new image.
    const qint64 before = h.canvas->blurredBase()->cacheKey();
    h.doc->baseImage.set(makeImageRef(plainImage(200, 200, Qt::green)));
    test::spin();
    const QImage again = h.render();
    ASSERT_TRUE(h.canvas->blurredBase());
    EXPECT_NE(h.canvas->blurredBase()->cacheKey(), before);
    EXPECT_LE(colorDistance(pixel(again, 100, 80), Qt::green), 2);
}

TEST(CanvasRendering, TheOnScreenBlurLooksLikeTheFullResolutionBlur)
{
    for (double dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        QImage base = stripes(640, 320, dpr);
        QPainter(&base).fillRect(QRect(200, 100, 160, 90), Qt::red);
        const std::optional<QImage> copy = CanvasImageCache::blurredCopy(base);
        const std::optional<QImage> full = ImageCompositor::blurred(base, 12 * dpr);
        ASSERT_TRUE(copy && full);
        EXPECT_LT(copy->width(), base.width()) << "made at reduced resolution";
        EXPECT_DOUBLE_EQ(pointSize(*copy).width(), pointSize(base).width());
        // Drawn back over the whole image, as the canvas does.
        QImage shown(base.size(), QImage::Format_ARGB32_Premultiplied);
        shown.fill(Qt::transparent);
        {
            QPainter p(&shown);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(QRectF(0, 0, base.width(), base.height()), *copy);
        }
        int worst = 0;
        double sum = 0;
        for (int y = 0; y < base.height(); ++y)
            for (int x = 0; x < base.width(); ++x) {
                const int d = colorDistance(pixel(shown, x, y), pixel(*full, x, y));
                worst = std::max(worst, d);
                sum += d;
            }
        EXPECT_LT(sum / (base.width() * base.height()), 1.5);
        EXPECT_LE(worst, 10);
    }
}

TEST(CanvasRendering, SelectionChromeKeepsItsScreenSizeAtAnyScale)
{
    for (double scale : {1.0, 0.5}) {
        SCOPED_TRACE(scale);
        CanvasHarness h(plainImage(400, 300, Qt::darkGray), QSize(int(400 * scale), int(300 * scale)));
        ASSERT_DOUBLE_EQ(h.canvas->displayScale(), scale);
        h.doc->annotations.set(
            {rect({100, 100, 120, 80}, Qt::yellow, 2),
             AnyAnnotation(ArrowAnnotation{QUuid::createUuid(), 1, Qt::yellow, 4, {300, 40}, {380, 120}})});
        h.doc->selectedAnnotationID.set(h.doc->annotations()[0].id());
        const QImage out = h.render();
        // The top-left handle: a white square of 8 view points (with its 1-point border).
        const QPoint corner = (QPointF(100, 100) * scale).toPoint();
        EXPECT_NEAR(whiteRun(out, corner.x(), corner.y()), 7, 1.5);

        // The arrow's bounds get a dashed outline and no handles.
        h.doc->selectedAnnotationID.set(h.doc->annotations()[1].id());
        const QImage arrow = h.render();
        const QRectF b = h.doc->annotations()[1].bounds();
        const QPoint topLeft = (b.topLeft() * scale).toPoint();
        EXPECT_LT(whiteRun(arrow, topLeft.x() + 1, topLeft.y() + 1), 3) << "no handle square";
        int blue = 0, total = 0;
        for (int x = topLeft.x() + 2; x < int(b.right() * scale) - 2; ++x, ++total) {
            const QColor c = pixel(arrow, x, topLeft.y());
            blue += c.blue() > 150 && c.red() < 120;
        }
        EXPECT_GT(blue, total / 4);
        EXPECT_LT(blue, total * 3 / 4);
    }
}

TEST(CanvasRendering, CropOverlayDimsOnlyTheImageOutsideThePendingRectangle)
{
    // A 200 x 100 white image in a 400 x 300 canvas, at (100, 100).
    CanvasHarness h(plainImage(200, 100, Qt::white), {400, 300});
    h.doc->annotations.set({rect({5, 5, 30, 30}, Qt::blue, 4)});
    h.doc->selectedAnnotationID.set(h.doc->annotations()[0].id());
    h.tools->cropRect.set(QRectF(60, 20, 80, 60));
    const QImage plain = h.render();
    h.tools->currentTool.set(ToolType::crop);
    h.tools->cropRect.set(QRectF(60, 20, 80, 60));
    const QImage cropping = h.render();

    EXPECT_EQ(pixel(plain, 110, 180), QColor(Qt::white)) << "a pending rectangle of another tool draws nothing";
    const QColor dimmed = pixel(cropping, 110, 180);
    EXPECT_NEAR(dimmed.red(), std::round(255 * 0.55), 2) << "black at 0.45 over the image outside";
    EXPECT_EQ(pixel(cropping, 200 + 10, 150 - 10), QColor(Qt::white)) << "inside stays clear";
    EXPECT_EQ(pixel(cropping, 50, 150), pixel(plain, 50, 150)) << "the margin is never dimmed";
    EXPECT_LT(pixel(cropping, 105, 120).blue(), pixel(plain, 105, 120).blue() - 40)
        << "a selected annotation outside the rectangle is dimmed with its outline";
    // Thirds: a faint white line at a third of the width; handles: white squares of 9 points.
    EXPECT_NEAR(whiteRun(cropping, 160, 120), 8, 1.5);

    h.tools->cropRect.set(QRectF(60, 20, 0, 60));
    EXPECT_EQ(pixel(h.render(), 110, 180), QColor(Qt::white)) << "a rectangle without width draws nothing";
}

TEST(CanvasRendering, TheKeptSceneFollowsEveryChange)
{
    CanvasHarness h(plainImage(300, 200, Qt::white), {300, 200});
    h.tools->currentTool.set(ToolType::select);
    h.doc->add(rect({20, 20, 40, 40}, Qt::red, 6));
    auto redAt = [](const QImage& img, int x, int y) {
        return pixel(img, x, y).red() > 200 && pixel(img, x, y).green() < 80;
    };
    ASSERT_TRUE(redAt(h.render(), 18, 30));

    // Moving edits the document's list in place. Samples lie on the stroke, clear of the
    // selection's handles and dashes.
    h.click({20, 40});
    h.doc->moveSelected({100, 0});
    QImage out = h.render();
    EXPECT_FALSE(redAt(out, 18, 30));
    EXPECT_TRUE(redAt(out, 118, 30));

    h.doc->undo();
    EXPECT_FALSE(redAt(h.render(), 118, 30)) << "undo restores an older list";
    h.doc->redo();
    EXPECT_TRUE(redAt(h.render(), 118, 30));

    h.doc->add(TextAnnotation{QUuid::createUuid(), 0, Qt::red, 3, {150, 150}, QStringLiteral("MMM"), 30});
    auto textInk = [&](const QImage& img) {
        int n = 0;
        for (int y = 125; y < 155; ++y)
            for (int x = 150; x < 210; ++x)
                n += redAt(img, x, y);
        return n;
    };
    EXPECT_GT(textInk(h.render()), 50);
    h.canvas->beginTextSession(TextSession{h.doc->annotations().last().id(), {150, 150}, 30, Qt::red},
                               QStringLiteral("MMM"));
    EXPECT_EQ(textInk(h.render()), 0);
    h.canvas->commitTextSession();
    EXPECT_GT(textInk(h.render()), 50);

    // A resize of the view: the image moves with the fitted rectangle.
    h.canvas->resize(600, 200);
    EXPECT_TRUE(redAt(h.render(), 150 + 118, 30));

    // The shape being dragged out is drawn above the kept scene.
    h.tools->currentTool.set(ToolType::rectangle);
    h.press({200, 20});
    h.drag({260, 80});
    EXPECT_TRUE(redAt(h.render(), 200, 50));
    h.release({260, 80});
}

TEST(CanvasRendering, SheetsForPeopleToLookAt)
{
    QImage base = test::diagonalGradient({1280, 800}, QImage::Format_ARGB32_Premultiplied, QColor(40, 90, 160),
                                         QColor(230, 200, 120));
    {
        QPainter p(&base);
        p.setPen(Qt::white);
        p.setFont(QFont(QStringLiteral("DejaVu Sans"), 28));
        for (int i = 0; i < 12; ++i)
            p.drawText(60, 80 + i * 60, QStringLiteral("Account 4471-%1  balance confidential").arg(i));
    }
    const struct {
        const char* file;
        QSize canvas;
        bool crop;
    } sheets[] = {
        {"canvas-scale1.png", {1280, 800}, false},
        {"canvas-scale0.5.png", {640, 400}, false},
        {"canvas-crop.png", {960, 640}, true},
    };
    for (const auto& s : sheets) {
        CanvasHarness h(base, s.canvas + QSize(96, 128), QMarginsF(76, 56, 20, 72));
        h.tools->strokeColor.set(SystemColors::red());
        h.doc->add(RectangleAnnotation{QUuid::createUuid(), 0, SystemColors::red(), 5, {80, 60}, {420, 140}});
        h.doc->add(ArrowAnnotation{QUuid::createUuid(), 0, SystemColors::blue(), 6, {900, 600}, {560, 360}});
        h.doc->add(BlurAnnotation{QUuid::createUuid(), 0, Qt::gray, 3, {600, 120}, {380, 240}});
        h.doc->add(HighlightAnnotation{QUuid::createUuid(), 0, SystemColors::yellow(), 3, {60, 500}, {500, 50}, true});
        h.doc->add(NumberAnnotation{QUuid::createUuid(), 0, SystemColors::purple(), 3, {1100, 650}, 1, 16});
        h.doc->add(TextAnnotation{
            QUuid::createUuid(), 0, SystemColors::green(), 3, {700, 720}, QStringLiteral("Shipped!"), 40});
        h.doc->add(EllipseAnnotation{QUuid::createUuid(), 0, SystemColors::orange(), 4, {1000, 40}, {200, 120}});
        h.doc->selectedAnnotationID.set(h.doc->annotations()[0].id());
        if (s.crop) {
            h.tools->currentTool.set(ToolType::crop);
            h.tools->cropRect.set(QRectF(200, 100, 800, 500));
        }
        const QImage out = h.render(2.0);
        ASSERT_TRUE(out.save(test::artifactDir() + QLatin1Char('/') + QLatin1String(s.file)));
    }
}
