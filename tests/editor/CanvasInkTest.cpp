// The canvas puts its scene together from each annotation's kept ink. These tests hold it to the
// frame drawn from scratch: the canvas's own base (an annotation-free canvas) with every
// annotation drawn over it through the shared annotation drawing, in z order, at pixel ratios 1
// and 2, while the bottom annotation is moved under others that include highlights (which blend
// with what lies beneath them), and after the changes that must drop kept inks. Also the ink
// cache on its own (the reach it bounds an ink to, its memory cap), and the pen stroke in
// progress, which strokes only what is new, against the shared drawing of the whole stroke.
#include "CanvasHarness.h"
#include "editor/canvas/CanvasInkCache.h"
#include "editor/canvas/CanvasStrokeLayer.h"
#include "model/Colors.h"
#include "support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace zandrel;
using zandrel::test::CanvasHarness;
using zandrel::test::colorDistance;
using zandrel::test::pixel;

namespace {

// Dark on the left, light on the right, with vertical bars, so that multiply and screen and the
// blur each change what lies beneath them visibly.
QImage backdrop(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    QLinearGradient g(0, 0, w, 0);
    g.setColorAt(0, QColor(20, 30, 60));
    g.setColorAt(1, QColor(240, 230, 200));
    p.fillRect(img.rect(), g);
    for (int x = 0; x < w; x += 24)
        p.fillRect(QRect(x, 0, 6, h), QColor(120, 40, 40));
    return img;
}

QUuid newId() { return QUuid::createUuid(); }

// Bottom first. The arrow at the bottom is the one moved; every other kind lies above it, two
// highlights (multiply on light content, screen on dark) across its shaft.
void annotate(AnnotationDocument& doc)
{
    doc.add(ArrowAnnotation{newId(), 0, SystemColors::orange(), 10, {90, 90}, {430, 330}});
    doc.add(RectangleAnnotation{newId(), 0, SystemColors::blue(), 5, {60, 250}, {180, 110}});
    doc.add(BlurAnnotation{newId(), 0, Qt::gray, 3, {380, 60}, {150, 120}});
    QList<QPointF> points;
    for (int i = 0; i < 300; ++i)
        points.append(QPointF(40 + i * 1.7, 200 + 40 * std::sin(i * 0.05)));
    doc.add(FreehandAnnotation{newId(), 0, SystemColors::red(), 6, points});
    doc.add(HighlightAnnotation{newId(), 0, SystemColors::yellow(), 3, {250, 170}, {220, 60}, false});
    doc.add(TextAnnotation{newId(), 0, SystemColors::purple(), 3, {200, 240}, QStringLiteral("Over it"), 36});
    doc.add(HighlightAnnotation{newId(), 0, SystemColors::green(), 3, {60, 80}, {200, 50}, true});
    doc.add(NumberAnnotation{newId(), 0, SystemColors::red(), 3, {330, 250}, 7, 18});
    doc.add(EllipseAnnotation{newId(), 0, SystemColors::green(), 4, {180, 110}, {160, 100}});
}

// The image mapped into a view of the given size by the fitted-rectangle rule (no insets):
// scaled down to fit, never up, and centred.
QTransform fitted(QSizeF image, QSizeF view)
{
    const double s = std::min({1.0, view.width() / image.width(), view.height() / image.height()});
    return QTransform::fromTranslate((view.width() - image.width() * s) / 2, (view.height() - image.height() * s) / 2)
        .scale(s, s);
}

// The frame without the kept inks: the canvas's own base, then each annotation through the
// shared drawing (a blur region shows the canvas's blurred copy within its rectangle).
QImage fromScratch(const QImage& base, const AnnotationList& annotations, const QTransform& toView,
                   const QImage& blurred, QSizeF imageSize)
{
    QImage frame = base.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(base.devicePixelRatio());
    QPainter p(&frame);
    p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    p.setTransform(toView);
    AnnotationList ordered = annotations;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const AnyAnnotation& a, const AnyAnnotation& b) { return a.zIndex() < b.zIndex(); });
    for (const AnyAnnotation& a : ordered) {
        if (const BlurAnnotation* b = a.as<BlurAnnotation>()) {
            p.save();
            p.setClipRect(QRectF(b->origin, b->size), Qt::IntersectClip);
            p.drawImage(QRectF(QPointF(0, 0), imageSize), blurred);
            p.restore();
        } else {
            a.draw(p);
        }
    }
    p.end();
    return frame.convertToFormat(QImage::Format_ARGB32);
}

struct Difference {
    int pixels = 0; // differing by more than antialiasing noise
    int largest = 0;
};

// Device pixels that differ, outside a band around `chrome` (view points), where the selection's
// dashes and handles are drawn.
Difference compare(const QImage& a, const QImage& b, const QRectF& chrome)
{
    constexpr double band = 8;
    const QRectF outer = chrome.adjusted(-band, -band, band, band);
    const QRectF inner = chrome.adjusted(band, band, -band, -band);
    const double dpr = a.devicePixelRatio();
    Difference d;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QPointF view((x + 0.5) / dpr, (y + 0.5) / dpr);
            if (outer.contains(view) && !inner.contains(view))
                continue;
            const int diff = colorDistance(pixel(a, x, y), pixel(b, x, y));
            d.largest = std::max(d.largest, diff);
            d.pixels += diff > 3;
        }
    }
    return d;
}

} // namespace

TEST(CanvasInk, KeptInksDrawWhatTheSharedDrawingDraws)
{
    const QImage image = backdrop(600, 450);
    const QSizeF imageSize(600, 450);
    for (const double dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        QSize viewSize(420, 330); // scale 0.7
        CanvasHarness h(image, viewSize);
        CanvasHarness empty(image, viewSize);
        annotate(*h.doc);
        h.tools->currentTool.set(ToolType::select);

        auto check = [&](const char* step) {
            SCOPED_TRACE(step);
            const QImage cached = h.render(dpr);
            ASSERT_TRUE(h.canvas->blurredBase());
            const QTransform toView = fitted(imageSize, QSizeF(h.canvas->size()));
            const AnyAnnotation& moved = h.doc->annotations().front();
            const QImage scratch =
                fromScratch(empty.render(dpr), h.doc->annotations(), toView, *h.canvas->blurredBase(), imageSize);
            const Difference d = compare(cached, scratch, toView.mapRect(moved.bounds()));
            EXPECT_EQ(d.pixels, 0) << "largest difference " << d.largest;
            if (d.pixels > 0) {
                const QString name = QStringLiteral("/canvas-ink-%1-%2-%3.png")
                                         .arg(QString::fromLatin1(step).replace(u' ', u'-'))
                                         .arg(dpr);
                cached.save(test::artifactDir() + name.arg(QStringLiteral("cached")));
                scratch.save(test::artifactDir() + name.arg(QStringLiteral("scratch")));
            }
        };

        check("at rest");
        // Grab the arrow where nothing lies over it; both highlights, the text and the ellipse cross it
        // further up.
        const QPointF grab = fitted(imageSize, QSizeF(viewSize)).map(QPointF(380, 90 + 290 * 240.0 / 340));
        h.press(grab);
        ASSERT_EQ(h.doc->selectedAnnotationID(), h.doc->annotations().front().id());
        h.drag(grab + QPointF(7, 3));
        check("first move");
        h.drag(grab + QPointF(19, -4));
        check("moved again by whole pixels");
        h.doc->moveSelected({0.37, 0.81});
        check("moved by a fraction of a pixel");
        h.release(grab + QPointF(19, -4));
        check("released");

        // Changes that keep no ink: a highlight above recoloured, the scale, the image.
        HighlightAnnotation recoloured = *h.doc->annotations()[4].as<HighlightAnnotation>();
        recoloured.strokeColor = SystemColors::pink();
        h.doc->annotations.modify([&](AnnotationList& list) { list[4] = AnyAnnotation(recoloured); });
        check("a highlight recoloured");
        viewSize = QSize(300, 240);
        h.canvas->resize(viewSize);
        empty.canvas->resize(viewSize);
        check("smaller view");
        QImage other = image.mirrored(true, false);
        h.doc->baseImage.set(makeImageRef(other));
        empty.doc->baseImage.set(makeImageRef(other));
        test::spin();
        check("another image");
    }
}

namespace {

bool drawShared(QPainter& p, const AnyAnnotation& a)
{
    a.draw(p);
    return true;
}

// The smallest rectangle of pixels with any alpha; empty for none.
QRect inkOf(const QImage& img)
{
    QRect r;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qAlpha(img.pixel(x, y)) != 0)
                r |= QRect(x, y, 1, 1);
    return r;
}

} // namespace

TEST(CanvasInk, TheReachHoldsEveryPixelOfTheInk)
{
    QList<QPointF> zigzag;
    for (int i = 0; i < 40; ++i)
        zigzag.append(QPointF(30 + i * 4, i % 2 ? 30 : 90));
    const AnyAnnotation kinds[] = {
        RectangleAnnotation{newId(), 0, Qt::red, 12, {40, 40}, {100, 60}},
        EllipseAnnotation{newId(), 0, Qt::red, 9, {40, 40}, {100, 60}},
        LineAnnotation{newId(), 0, Qt::red, 14, {40, 120}, {160, 30}},
        ArrowAnnotation{newId(), 0, Qt::red, 10, {160, 130}, {40, 40}},
        FreehandAnnotation{newId(), 0, Qt::red, 8, zigzag},
        NumberAnnotation{newId(), 0, Qt::red, 3, {90, 80}, 1234, 20},
        HighlightAnnotation{newId(), 0, Qt::yellow, 3, {40, 40}, {100, 20}, false},
    };
    // The bench's density-2 scale, one to one, and a zoom, each off the pixel grid.
    for (const double scale : {0.925, 1.0, 2.5}) {
        const QTransform toDevice = QTransform::fromTranslate(20.3, 30.6).scale(scale, scale);
        for (const AnyAnnotation& a : kinds) {
            SCOPED_TRACE(testing::Message() << "kind " << int(a.kind()) << " at scale " << scale);
            QImage img(640, 560, QImage::Format_ARGB32_Premultiplied);
            img.fill(Qt::transparent);
            {
                QPainter p(&img);
                p.setTransform(toDevice);
                a.draw(p);
            }
            const QRect ink = inkOf(img);
            ASSERT_FALSE(ink.isEmpty());
            const std::optional<QRect> reach = CanvasInkCache::reachPx(a, toDevice);
            ASSERT_TRUE(reach);
            EXPECT_TRUE(reach->contains(ink)) << "ink " << ink.x() << "," << ink.y() << " " << ink.width() << "x"
                                              << ink.height() << " beyond the reach " << reach->x() << "," << reach->y()
                                              << " " << reach->width() << "x" << reach->height();
        }
    }
    const AnyAnnotation huge = RectangleAnnotation{newId(), 0, Qt::red, 2, {0, 0}, {1e300, 10}};
    EXPECT_FALSE(CanvasInkCache::reachPx(huge, QTransform()));
}

TEST(CanvasInk, KeptPixelsStayUnderTheCapAndFollowTheDocumentAndView)
{
    // 30 frames across a 1000 x 1000 canvas: 4 MB of ink each, more than the cap holds.
    const QSize canvas(1000, 1000);
    const ImageRef image = makeImageRef(QImage(10, 10, QImage::Format_ARGB32_Premultiplied));
    AnnotationList list;
    for (int i = 0; i < 30; ++i)
        list.append(RectangleAnnotation{
            newId(), 0, QColor::fromHsv(i * 12, 200, 220), 3, {2.0 + i, 2.0 + i}, {990.0 - 2 * i, 990.0 - 2 * i}});
    CanvasInkCache inks;
    const CanvasInkCache::View view{QTransform(), 1, canvas, image};
    QImage direct(canvas, QImage::Format_ARGB32_Premultiplied);
    direct.fill(Qt::white);
    {
        QPainter p(&direct);
        for (const AnyAnnotation& a : list)
            a.draw(p);
    }
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        QImage frame(canvas, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::white);
        inks.setView(view);
        {
            QPainter p(&frame);
            for (const AnyAnnotation& a : list)
                EXPECT_TRUE(inks.composite(p, a, drawShared));
        }
        EXPECT_LE(inks.bytes(), inks.capBytes());
        EXPECT_GT(inks.count(), 0);
        EXPECT_LT(inks.count(), list.size());
        EXPECT_EQ(frame, direct) << "an ink over the cap is drawn once, not lost";
    }

    inks.retain(list.mid(0, 3));
    EXPECT_LE(inks.count(), 3);
    inks.setView(view);
    EXPECT_GT(inks.count(), 0) << "the same view keeps its inks";
    inks.setView({QTransform::fromScale(0.5, 0.5), 1, canvas, image});
    EXPECT_EQ(inks.count(), 0);
    EXPECT_EQ(inks.bytes(), 0);

    // Garbage coordinates, whose reach is unknown: nothing the size of the canvas is kept.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    QImage frame(canvas, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::white);
    QPainter p(&frame);
    EXPECT_TRUE(inks.composite(p, RectangleAnnotation{newId(), 0, Qt::red, 3, {nan, 2}, {40, 40}}, drawShared));
    EXPECT_EQ(inks.bytes(), 0) << "no ink, no pixels";
    EXPECT_TRUE(inks.composite(p, LineAnnotation{newId(), 0, Qt::red, 3, {0, 0}, {1e300, 5}}, drawShared));
    EXPECT_LT(inks.bytes(), canvas.width() * canvas.height() * 4 / 100) << "only what it drew";
}

namespace {

// A pen stroke that loops over itself, so that its newest segments cross final ones.
QPointF loopingPen(int i)
{
    const double t = i * 0.045;
    return {160 + 90 * std::cos(t) + 22 * t, 210 + 110 * std::sin(t) + 3 * std::sin(7 * t)};
}

QImage gradientCanvas(QSize size, double dpr)
{
    QImage img(size * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    QPainter p(&img);
    QLinearGradient g(0, 0, size.width(), 0);
    g.setColorAt(0, QColor(240, 240, 235));
    g.setColorAt(1, QColor(30, 40, 70));
    p.fillRect(QRect(QPoint(0, 0), size), g);
    return img;
}

} // namespace

TEST(CanvasInk, APenStrokeInProgressDrawsWhatTheSharedDrawingDraws)
{
    const QSize view(420, 330);
    for (const double dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        const QImage base = gradientCanvas(view, dpr);
        QTransform toImage = QTransform::fromTranslate(10.5, 7.25).scale(0.7, 0.7);
        FreehandAnnotation stroke{newId(), 0, SystemColors::red(), 6, {}};
        CanvasStrokeLayer layer;
        int compared = 0;
        for (int i = 0; i < 420; ++i) {
            stroke.points.append(loopingPen(i));
            if (i == 300) // the view changes under the stroke: scale and density of another canvas
                toImage = QTransform::fromTranslate(3, 11.5).scale(0.55, 0.55);
            if (i % 3 != 0)
                continue;
            QImage frame = base;
            {
                QPainter p(&frame);
                layer.draw(p, stroke, toImage, dpr, base.size());
            }
            if (i % 45 != 0 || i == 0)
                continue;
            SCOPED_TRACE(i);
            QImage scratch = base;
            {
                QPainter p(&scratch);
                p.setTransform(toImage);
                AnyAnnotation(stroke).draw(p);
            }
            const Difference d = compare(frame.convertToFormat(QImage::Format_ARGB32),
                                         scratch.convertToFormat(QImage::Format_ARGB32), QRectF());
            EXPECT_EQ(d.pixels, 0) << "largest difference " << d.largest;
            if (i < 300) {
                EXPECT_GT(layer.keptSegments(), 0) << "the stroke is long enough to be kept";
            }
            ++compared;
        }
        EXPECT_EQ(compared, 9);

        // A point far off the canvas (or not a number): drawn directly, as the shared drawing does.
        stroke.points.append(QPointF(1e30, std::numeric_limits<double>::quiet_NaN()));
        QImage frame = base;
        {
            QPainter p(&frame);
            layer.draw(p, stroke, toImage, dpr, base.size());
        }
        EXPECT_EQ(layer.keptSegments(), 0);
        layer.release();
    }
}

TEST(CanvasInk, ThePenStrokeOnTheCanvasIsTheStrokeItCommits)
{
    // The canvas in a window, a pen stroke dragged out and painted as it grows, then committed:
    // each frame against the shared drawing of the points recorded so far.
    const QImage image = backdrop(600, 450);
    for (const double dpr : {1.0, 2.0}) {
        SCOPED_TRACE(dpr);
        const QSize viewSize(420, 330);
        CanvasHarness h(image, viewSize);
        CanvasHarness empty(image, viewSize);
        h.tools->currentTool.set(ToolType::pen);
        const QTransform toView = fitted(QSizeF(600, 450), QSizeF(viewSize));
        h.press(loopingPen(0));
        for (int i = 1; i <= 160; ++i) {
            h.drag(loopingPen(i * 2));
            const QImage cached = h.render(dpr);
            if (i % 40 != 0)
                continue;
            SCOPED_TRACE(i);
            ASSERT_TRUE(h.canvas->inProgressAnnotation());
            QImage scratch = empty.render(dpr).convertToFormat(QImage::Format_ARGB32_Premultiplied);
            scratch.setDevicePixelRatio(dpr);
            {
                QPainter p(&scratch);
                p.setTransform(toView);
                h.canvas->inProgressAnnotation()->draw(p);
            }
            const Difference d = compare(cached, scratch.convertToFormat(QImage::Format_ARGB32), QRectF());
            EXPECT_EQ(d.pixels, 0) << "largest difference " << d.largest;
        }
        h.release(loopingPen(320));
        ASSERT_EQ(h.doc->annotations().size(), 1);
        EXPECT_FALSE(h.canvas->inProgressAnnotation());
    }
}
