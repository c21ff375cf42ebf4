// Flattening a 5K document, the dark-backdrop test over a 5K image and one long pen stroke.
//
// Each figure is printed beside a reference measured in the same run: one memcpy of the 5K
// frame. Google Benchmark reports mean, median and spread over repetitions; the pen-stroke
// family also reports its fitted complexity, which should come out linear (O(N)).
#include "model/AnnotationDocument.h"
#include "model/DarkBackdrop.h"
#include "model/ImageCompositor.h"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace zandrel;

namespace {

constexpr int kWidthPx = 5120;
constexpr int kHeightPx = 2880;

// A 5K capture at density 2 with some structure, so blurs and blending do real work.
const ImageRef& capture5K()
{
    static const ImageRef image = [] {
        QImage img(kWidthPx, kHeightPx, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < kHeightPx; ++y) {
            auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < kWidthPx; ++x)
                line[x] = qRgb((x / 7) & 0xff, (y / 5) & 0xff, ((x ^ y) >> 4) & 0xff);
        }
        img.setDevicePixelRatio(2);
        return makeImageRef(std::move(img));
    }();
    return image;
}

QUuid id() { return QUuid::createUuid(); }

// Twenty annotations over the 2560 x 1440 point picture, three of them blurs.
AnnotationList twentyAnnotations()
{
    const QColor red(255, 59, 48), blue(0, 122, 255);
    AnnotationList list;
    list << BlurAnnotation{id(), 0, red, 3, {100, 100}, QSizeF(400, 240)};
    list << BlurAnnotation{id(), 0, red, 3, {1200, 300}, QSizeF(600, 120)};
    list << BlurAnnotation{id(), 0, red, 3, {2000, 1000}, QSizeF(300, 300)};
    for (int i = 0; i < 4; ++i)
        list << RectangleAnnotation{id(), 0, red, 4, {200.0 + i * 500, 500}, QSizeF(420, 260)};
    list << EllipseAnnotation{id(), 0, blue, 4, {300, 900}, QSizeF(500, 300)};
    list << EllipseAnnotation{id(), 0, blue, 6, {1500, 800}, QSizeF(300, 300)};
    for (int i = 0; i < 3; ++i)
        list << ArrowAnnotation{id(), 0, red, 5, {400.0 + i * 600, 1300}, {700.0 + i * 600, 1000}};
    list << LineAnnotation{id(), 0, blue, 4, {100, 1400}, {2400, 1380}};
    list << LineAnnotation{id(), 0, blue, 4, {2500, 50}, {2450, 1400}};
    for (int s = 0; s < 2; ++s) {
        QList<QPointF> stroke;
        for (int i = 0; i < 300; ++i)
            stroke.append({800.0 + s * 900 + i * 2.0, 200 + 40 * std::sin(i * 0.05)});
        list << FreehandAnnotation{id(), 0, red, 5, stroke};
    }
    list << TextAnnotation{id(), 0, red, 3, {1000, 700}, QStringLiteral("Look here\nand here"), 28};
    list << TextAnnotation{id(), 0, blue, 3, {1800, 1300}, QStringLiteral("Release notes"), 20};
    list << HighlightAnnotation{id(), 0, QColor(255, 214, 10), 3, {600, 60}, QSizeF(500, 30), false};
    list << NumberAnnotation{id(), 0, red, 3, {2300, 700}, 12, 16};
    for (qsizetype i = 0; i < list.size(); ++i)
        list[i].setZIndex(i);
    return list;
}

void BM_Reference_Memcpy5K(benchmark::State& state)
{
    const QImage& src = *capture5K();
    std::vector<uchar> dst(static_cast<size_t>(src.sizeInBytes()));
    for (auto _ : state) {
        std::memcpy(dst.data(), src.constBits(), dst.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * src.sizeInBytes());
}

void BM_Flatten5K_20Annotations_3Blurs(benchmark::State& state)
{
    AnnotationDocument document(capture5K());
    document.annotations.set(twentyAnnotations());
    for (auto _ : state) {
        std::optional<QImage> out = ImageCompositor::render(document);
        if (!out)
            state.SkipWithError("flatten gave nothing");
        benchmark::DoNotOptimize(out);
    }
}

void BM_IsDarkBackdrop5K(benchmark::State& state)
{
    const QImage& image = *capture5K();
    for (auto _ : state)
        benchmark::DoNotOptimize(isDarkBackdrop(image, QRectF(0, 0, 2560, 1440)));
}

// A scribble of N points, 3 points apart, back and forth over the same 1600 x 900 point area,
// drawn at density 2: the area (and so the layer) stays fixed while the stroke grows.
void BM_FreehandStroke(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    QList<QPointF> points;
    points.reserve(n);
    double t = 0;
    for (int i = 0; i < n; ++i) {
        points.append({900 + 700 * std::sin(t * 0.013), 550 + 400 * std::sin(t * 0.0171 + 0.5)});
        // Keep the step along the curve near 3 points.
        const double dx = 700 * 0.013 * std::cos(t * 0.013);
        const double dy = 400 * 0.0171 * std::cos(t * 0.0171 + 0.5);
        t += 3.0 / std::max(1.0, std::hypot(dx, dy));
    }
    const AnyAnnotation stroke = FreehandAnnotation{id(), 0, QColor(255, 59, 48), 5, points};
    QImage canvas(3600, 2200, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::white);
    for (auto _ : state) {
        QPainter painter(&canvas);
        painter.scale(2, 2);
        stroke.draw(painter);
    }
    state.SetComplexityN(n);
}

} // namespace

BENCHMARK(BM_Reference_Memcpy5K)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Flatten5K_20Annotations_3Blurs)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_IsDarkBackdrop5K)
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime()
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_FreehandStroke)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Arg(1250)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Arg(20000)
    ->Complexity(benchmark::oN);

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", QByteArray("offscreen"));
    QGuiApplication app(argc, argv); // the font database needs one
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
