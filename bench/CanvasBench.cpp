// Canvas costs, each beside a reference measured in the same run:
//  - painting a 5120 x 2880 capture at density 2 with 50 annotations (10 pen strokes of 2,000
//    points, 2 blur regions) into the canvas of a 1280 x 900 editor window: p50 / p95 per frame
//    while a shape is dragged out (the kept scene is reused) and while the selection is moved
//    (only the selection is redrawn), at pixel ratios 1 and 2; reference: a memcpy of the frame;
//  - the on-screen blurred copy of that capture; reference: the full-resolution blur an export
//    makes;
//  - a pen stroke of 2,000 drag events at pixel ratios 1 and 2: the handler's cost per event in
//    blocks of 250 (flat when nothing grows with the stroke), and p50 / p95 of the paints of the
//    stroke in progress, a frame every 4 events, by how many points the stroke has.
#include "editor/canvas/AnnotationCanvasView.h"
#include "editor/canvas/CanvasImageCache.h"
#include "model/Colors.h"
#include "model/ImageCompositor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using namespace zandrel;

namespace {

QImage capture5K()
{
    QImage img(5120, 2880, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&img);
    QLinearGradient g(0, 0, 5120, 2880);
    g.setColorAt(0, QColor(30, 60, 120));
    g.setColorAt(1, QColor(240, 210, 140));
    p.fillRect(img.rect(), g);
    p.setPen(Qt::white);
    p.setFont(QFont(QStringLiteral("DejaVu Sans"), 40));
    for (int i = 0; i < 40; ++i)
        p.drawText(100, 80 + i * 70, QStringLiteral("Line %1 of a busy screenshot with text to blur").arg(i));
    p.end();
    img.setDevicePixelRatio(2.0);
    return img;
}

// 50 annotations in the capture's 2560 x 1440 points.
void annotate(AnnotationDocument& doc)
{
    for (int s = 0; s < 10; ++s) {
        QList<QPointF> points;
        points.reserve(2000);
        for (int i = 0; i < 2000; ++i)
            points.append(QPointF(100 + i * 1.1, 150 + s * 120 + 40 * std::sin(i * 0.02 + s)));
        doc.add(FreehandAnnotation{QUuid::createUuid(), 0, SystemColors::red(), 4, std::move(points)});
    }
    doc.add(BlurAnnotation{QUuid::createUuid(), 0, Qt::gray, 3, {200, 300}, {600, 200}});
    doc.add(BlurAnnotation{QUuid::createUuid(), 0, Qt::gray, 3, {1400, 900}, {500, 300}});
    for (int i = 0; i < 38; ++i) {
        const QPointF at(80 + (i % 8) * 300, 100 + (i / 8) * 260);
        switch (i % 6) {
        case 0:
            doc.add(RectangleAnnotation{QUuid::createUuid(), 0, SystemColors::blue(), 3, at, {220, 120}});
            break;
        case 1:
            doc.add(EllipseAnnotation{QUuid::createUuid(), 0, SystemColors::green(), 3, at, {200, 110}});
            break;
        case 2:
            doc.add(ArrowAnnotation{QUuid::createUuid(), 0, SystemColors::orange(), 5, at, at + QPointF(200, 90)});
            break;
        case 3:
            doc.add(TextAnnotation{QUuid::createUuid(), 0, SystemColors::purple(), 3, at + QPointF(0, 40),
                                   QStringLiteral("Label %1").arg(i), 32});
            break;
        case 4:
            doc.add(HighlightAnnotation{QUuid::createUuid(), 0, SystemColors::yellow(), 3, at, {260, 40}, false});
            break;
        default:
            doc.add(NumberAnnotation{QUuid::createUuid(), 0, SystemColors::red(), 3, at, i, 16});
            break;
        }
    }
}

struct Stats {
    double p50, p95, mean;
};

Stats stats(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    double sum = 0;
    for (double v : ms)
        sum += v;
    auto at = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<size_t>(q * double(ms.size() - 1) + 0.5))];
    };
    return {at(0.5), at(0.95), sum / double(ms.size())};
}

double timeMs(const std::function<void()>& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e6;
}

double memcpyMs(std::size_t bytes)
{
    std::vector<unsigned char> a(bytes, 1), b(bytes);
    std::vector<double> runs;
    for (int i = 0; i < 50; ++i)
        runs.push_back(timeMs([&] { std::memcpy(b.data(), a.data(), bytes); }));
    volatile unsigned char sink = b[bytes / 2];
    (void)sink;
    return stats(runs).p50;
}

CanvasMouseEvent at(const AnnotationCanvasView& canvas, QPointF imagePoint)
{
    const QRectF r = canvas.fittedImageRect();
    const double s = canvas.displayScale();
    return CanvasMouseEvent::at(&canvas, {r.x() + s * imagePoint.x(), r.y() + s * imagePoint.y()});
}

// The canvas of a 1280 x 900 editor window bound to a document of the image, and the frame it
// paints into at a pixel ratio.
struct CanvasRig {
    std::shared_ptr<AnnotationDocument> doc;
    std::shared_ptr<ToolState> tools = std::make_shared<ToolState>();
    AnnotationCanvasView canvas;
    QImage frame;

    CanvasRig(const ImageRef& image, double dpr)
        : doc(std::make_shared<AnnotationDocument>(image)),
          frame(QSize(1280, 900) * dpr, QImage::Format_ARGB32_Premultiplied)
    {
        canvas.resize(1280, 900);
        canvas.setContentInsets(QMarginsF(76, 56, 20, 72));
        canvas.setDocument(doc);
        canvas.setToolState(tools);
        frame.setDevicePixelRatio(dpr);
    }

    void paint()
    {
        QPainter p(&frame);
        canvas.drawContents(p);
    }
};

void paintBench(const ImageRef& image, double dpr)
{
    CanvasRig rig(image, dpr);
    annotate(*rig.doc);
    AnnotationCanvasView& canvas = rig.canvas;
    const std::shared_ptr<ToolState>& tools = rig.tools;
    const QImage& frame = rig.frame;
    const auto paint = [&rig] { rig.paint(); };
    const double first = timeMs(paint);

    // Dragging out a rectangle across the image: the scene is kept, the shape is new each frame.
    tools->currentTool.set(ToolType::rectangle);
    canvas.handleMouseDown(at(canvas, {300, 300}));
    std::vector<double> drawing;
    for (int i = 0; i < 240; ++i) {
        canvas.handleMouseDragged(at(canvas, {300.0 + i * 6, 300.0 + i * 3}));
        drawing.push_back(timeMs(paint));
    }
    canvas.handleMouseUp(at(canvas, {300 + 239 * 6, 300 + 239 * 3}));

    // Moving a selected annotation: the document changes every frame; what lies below and above
    // the selection is kept. The newest annotation (nothing above it), then the first rectangle,
    // under 37 others of which 6 are highlights that blend and so cannot be kept as a layer.
    tools->currentTool.set(ToolType::select);
    auto move = [&](QPointF grab) {
        canvas.handleMouseDown(at(canvas, grab));
        std::vector<double> frames;
        for (int i = 0; i < 120; ++i) {
            canvas.handleMouseDragged(at(canvas, grab + QPointF(i * 4, i * 2)));
            frames.push_back(timeMs(paint));
        }
        canvas.handleMouseUp(at(canvas, grab + QPointF(119 * 4, 119 * 2)));
        return frames;
    };
    const std::vector<double> moving = move(QPointF(80 + 5 * 300, 100 + 4 * 260 + 55)); // the last ellipse's edge
    const std::vector<double> movingUnder = move(QPointF(80 + 1, 100 + 60)); // the first rectangle's edge

    const Stats d = stats(drawing);
    const Stats m = stats(moving);
    const Stats u = stats(movingUnder);
    const double ref = memcpyMs(std::size_t(frame.sizeInBytes()));
    std::printf("paint, 1280x900 window at pixel ratio %.0f (scale %.4f, 50 annotations):\n", dpr,
                canvas.displayScale());
    std::printf("  first paint (resample the capture, blur copy): %.1f ms\n", first);
    std::printf("  dragging out a shape: p50 %.2f ms, p95 %.2f ms (budget 8 ms)\n", d.p50, d.p95);
    std::printf("  moving the newest annotation: p50 %.2f ms, p95 %.2f ms\n", m.p50, m.p95);
    std::printf("  moving one under 37 others (6 highlights): p50 %.2f ms, p95 %.2f ms\n", u.p50, u.p95);
    std::printf("  reference: memcpy of the %.1f MB frame %.2f ms\n", double(frame.sizeInBytes()) / 1e6, ref);
}

void blurBench(const QImage& image)
{
    std::vector<double> copy, full;
    for (int i = 0; i < 5; ++i) {
        copy.push_back(timeMs([&] { CanvasImageCache::blurredCopy(image); }));
    }
    for (int i = 0; i < 2; ++i)
        full.push_back(timeMs([&] { ImageCompositor::blurred(image, 24.0); }));
    std::printf("blurred copy of the 5120x2880 capture: p50 %.1f ms (budget 50 ms); reference: full-resolution "
                "blur %.1f ms, memcpy of the capture %.2f ms\n",
                stats(copy).p50, stats(full).p50, memcpyMs(std::size_t(image.sizeInBytes())));
}

void strokeBench(const ImageRef& image, double dpr)
{
    CanvasRig rig(image, dpr);
    AnnotationCanvasView& canvas = rig.canvas;
    const std::shared_ptr<AnnotationDocument>& doc = rig.doc;
    const std::shared_ptr<ToolState>& tools = rig.tools;
    const QImage& frame = rig.frame;
    const auto paint = [&rig] { rig.paint(); };
    paint();
    // Choosing the pen makes the stroke's layers.
    tools->currentTool.set(ToolType::pen);
    const double choosing = timeMs(paint);

    constexpr int events = 2000;
    std::vector<CanvasMouseEvent> path;
    for (int i = 0; i < events; ++i)
        path.push_back(at(canvas, {100 + i * 1.1, 700 + 300 * std::sin(i * 0.01)}));

    // The handler alone, in blocks of 250 events.
    canvas.handleMouseDown(path[0]);
    std::vector<double> blocks;
    QElapsedTimer t;
    for (int block = 0; block < events / 250; ++block) {
        t.start();
        for (int i = block * 250; i < (block + 1) * 250; ++i)
            canvas.handleMouseDragged(path[std::size_t(i)]);
        blocks.push_back(double(t.nsecsElapsed()) / 1e3 / 250);
    }
    canvas.handleMouseUp(path.back());
    doc->undo();

    // The same stroke painted as a display would show it: a frame every 4 events (a 60 Hz
    // display under a 240 Hz pointer), frames timed by the points the stroke has.
    constexpr int perFrame = 4;
    canvas.handleMouseDown(path[0]);
    std::vector<double> upTo500, upTo1000, upTo2000;
    for (int i = 1; i < events; ++i) {
        canvas.handleMouseDragged(path[std::size_t(i)]);
        if (i % perFrame != 0)
            continue;
        const double ms = timeMs(paint);
        (i <= 500 ? upTo500 : i <= 1000 ? upTo1000 : upTo2000).push_back(ms);
    }
    canvas.handleMouseUp(path.back());

    std::printf(
        "pen stroke of %d drag events at pixel ratio %.0f, handler cost per event by blocks of 250 (us):", events, dpr);
    for (double b : blocks)
        std::printf(" %.2f", b);
    const Stats a = stats(upTo500), b = stats(upTo1000), c = stats(upTo2000);
    std::printf("\n  paints with the stroke in progress, a frame every %d events, points 1-500 / 501-1,000 / "
                "1,001-2,000: p50 %.2f / %.2f / %.2f ms, p95 %.2f / %.2f / %.2f ms, max %.2f ms (budget 8 ms)\n",
                perFrame, a.p50, b.p50, c.p50, a.p95, b.p95, c.p95,
                std::max({*std::max_element(upTo500.begin(), upTo500.end()),
                          *std::max_element(upTo1000.begin(), upTo1000.end()),
                          *std::max_element(upTo2000.begin(), upTo2000.end())}));
    std::printf("  the paint after choosing the pen (the stroke's layers made): %.2f ms\n", choosing);
    std::printf("  reference: memcpy of the %.1f MB frame %.2f ms\n", double(frame.sizeInBytes()) / 1e6,
                memcpyMs(std::size_t(frame.sizeInBytes())));
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QImage capture = capture5K();
    const ImageRef image = makeImageRef(capture);
    blurBench(capture);
    paintBench(image, 1.0);
    paintBench(image, 2.0);
    strokeBench(image, 1.0);
    strokeBench(image, 2.0);
    return 0;
}
