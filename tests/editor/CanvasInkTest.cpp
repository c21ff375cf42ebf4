// The canvas puts its scene together from each annotation's kept ink. These tests hold it to the
// frame drawn from scratch: the canvas's own base (an annotation-free canvas) with every
// annotation drawn over it through the shared annotation drawing, in z order, at pixel ratios 1
// and 2, while the bottom annotation is moved under others that include highlights (which blend
// with what lies beneath them), and after the changes that must drop kept inks. Also the ink
// cache on its own: the reach it bounds an ink to, and its memory cap.
#include "CanvasHarness.h"
#include "editor/CanvasInkCache.h"
#include "model/Colors.h"
#include "support/TestSupport.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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
            const QImage scratch = fromScratch(empty.render(dpr), h.doc->annotations(), toView,
                                               *h.canvas->blurredBase(), imageSize);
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
        h.doc->annotations.modify([](AnnotationList& list) {
            list[4] = HighlightAnnotation{list[4].id(), list[4].zIndex(), SystemColors::pink(), 3, {250, 170}, {220, 60},
                                          false};
        });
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
                                              << ink.height() << " beyond the reach " << reach->x() << ","
                                              << reach->y() << " " << reach->width() << "x" << reach->height();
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
        list.append(RectangleAnnotation{newId(), 0, QColor::fromHsv(i * 12, 200, 220), 3, {2.0 + i, 2.0 + i},
                                        {990.0 - 2 * i, 990.0 - 2 * i}});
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
}
