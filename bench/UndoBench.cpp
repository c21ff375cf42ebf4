// Undo history cost: how many image buffers a run of one-pixel crops keeps alive, and the time of
// one undo step on a busy document, each beside a reference measured in the same run.
#include "model/AnnotationDocument.h"

#include <QImage>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

using namespace zandrel;

namespace {

constexpr int frameW = 1920, frameH = 1080;

QImage frame()
{
    QImage img(frameW, frameH, QImage::Format_ARGB32_Premultiplied);
    img.fill(0xff336699);
    return img;
}

// Heap bytes in use, large blocks (whole frames are mapped on their own) included.
double heapBytes()
{
    const struct mallinfo2 m = mallinfo2();
    return double(m.uordblks) + double(m.hblkhd);
}

// Crops one pixel column off the image again and again and measures what the document and its
// history hold on the heap: the images they reference (however they share pixels), the
// snapshots and the rest, everything the process allocated since the document was made.
void reportCropMemory(int crops)
{
    const double before = heapBytes();
    {
        AnnotationDocument doc(makeImageRef(frame()));
        for (int i = 0; i < crops; ++i) {
            const QSizeF s = pointSize(doc.baseImage());
            doc.crop(QRectF(1, 0, s.width() - 1, s.height()));
        }
        const double held = heapBytes() - before;
        const double frameBytes = double(frame().sizeInBytes());
        std::printf("%d one-pixel crops of %dx%d: %.1f MB held = %.2f frames (undo %lld, redo %lld); "
                    "reference: one frame %.1f MB (target: under 2 frames)\n",
                    crops, frameW, frameH, held / 1e6, held / frameBytes,
                    static_cast<long long>(doc.undoStack().size()), static_cast<long long>(doc.redoStack().size()),
                    frameBytes / 1e6);
    }
}

// 200 annotations, five of them freehand strokes of 10,000 points.
std::unique_ptr<AnnotationDocument> busyDocument()
{
    auto doc = std::make_unique<AnnotationDocument>(makeImageRef(frame()));
    for (int i = 0; i < 195; ++i) {
        const double x = (i * 37) % 1800, y = (i * 53) % 1000;
        doc->add(RectangleAnnotation{QUuid::createUuid(), 0, Qt::red, 3, {x, y}, {80, 40}});
    }
    for (int s = 0; s < 5; ++s) {
        QList<QPointF> points;
        points.reserve(10000);
        for (int i = 0; i < 10000; ++i)
            points.append(QPointF(i * 0.19, 500 + 200 * std::sin(i * 0.01 + s)));
        doc->add(FreehandAnnotation{QUuid::createUuid(), 0, Qt::blue, 4, std::move(points)});
    }
    return doc;
}

void BM_PushUndo(benchmark::State& state)
{
    auto doc = busyDocument();
    for (auto _ : state)
        doc->pushUndo();
    state.SetLabel("200 annotations, 5 x 10,000-point strokes");
}
BENCHMARK(BM_PushUndo);

// A drag step after the push: the first edit of the shared list copies the 200 values (the
// strokes' point lists stay shared), the undo snapshot keeps the old ones.
void BM_PushUndoThenMoveOne(benchmark::State& state)
{
    auto doc = busyDocument();
    doc->select({0, 20}, 6);
    for (auto _ : state) {
        doc->pushUndo();
        doc->moveSelected({1, 0});
    }
}
BENCHMARK(BM_PushUndoThenMoveOne);

// Reference: what copying the points alone (no sharing) would cost, and one frame's memcpy.
void BM_ReferenceDeepCopyOfStrokes(benchmark::State& state)
{
    std::vector<QPointF> points(5 * 10000, QPointF(1, 2));
    std::vector<QPointF> copy(points.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), points.data(), points.size() * sizeof(QPointF));
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_ReferenceDeepCopyOfStrokes);

void BM_ReferenceMemcpyOfFrame(benchmark::State& state)
{
    const QImage src = frame();
    std::vector<uchar> dst(std::size_t(src.sizeInBytes()));
    for (auto _ : state) {
        std::memcpy(dst.data(), src.constBits(), dst.size());
        benchmark::DoNotOptimize(dst.data());
    }
}
BENCHMARK(BM_ReferenceMemcpyOfFrame);

} // namespace

int main(int argc, char** argv)
{
    reportCropMemory(50);
    reportCropMemory(80);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
