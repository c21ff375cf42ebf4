// The demo movies' figures, each beside a reference measured in the same run:
// - one frame appended through the movie recorder (conversion to 4:2:0, H.264 encode, mux and
//   the recorder's own 3 ms pause) at 1280 x 800 (target: median under 8 ms) and 960 x 600
//   (under 5 ms), against a memcpy of the frame and the conversion alone;
// - one blur-demo frame (document, compositor render of the 1920 x 1200 scene with the blur
//   region, scale down to 960 x 600) at sweep widths 0, 1/4, 1/2 and all of the secret values
//   (target: under 40 ms each), against a gaussian of the whole scene, which a compositor that
//   blurs everything and masks it would pay on every frame;
// - each fixture scene rendered at 2 px/pt (target: under 100 ms), against filling an image of
//   its size;
// - each whole demo (target: under 6 s of wall time on 2 cores, the 3 ms pauses included) on a
//   fake 1920 x 1200 screen. Writes /tmp/zandrel-blur-demo.mp4 and /tmp/zandrel-crop-demo.mp4
//   as the modes do.
// Run on 2 cores: QT_QPA_PLATFORM=offscreen taskset -c 0,1 build/bench/demo_bench
#include "model/ImageCompositor.h"
#include "platform/fake/FakeScreenSource.h"
#include "proofs/BlurDemo.h"
#include "proofs/CropDemo.h"
#include "proofs/DemoMovieRecorder.h"
#include "proofs/DemoScene.h"
#include "recording/PixelBuffer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <unistd.h>
#include <vector>

using namespace zandrel;
using namespace zandrel::proofs;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double millisecondsOf(const std::function<void()>& work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

// Processor time of the whole process (every thread), in milliseconds: unlike wall time it does
// not grow when other work on a busy machine takes the cores.
double processCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double medianOf(int runs, const std::function<void()>& work)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i)
        times.push_back(millisecondsOf(work));
    return median(times);
}

// A moving picture: the dashboard scene sliding under the frame, so every frame differs.
std::vector<QImage> movingFrames(QSize size, int count)
{
    const QImage scene = DemoScene::dashboardImage(1200, 800);
    std::vector<QImage> frames;
    for (int i = 0; i < count; ++i) {
        QImage frame(size, QImage::Format_ARGB32_Premultiplied);
        QPainter p(&frame);
        p.drawImage(QRectF(QPointF(-4.0 * i, -2.0 * i), QSizeF(1.3 * size.width(), 1.3 * size.height())), scene);
        p.end();
        frames.push_back(frame);
    }
    return frames;
}

void benchAppend(QSize size, double target)
{
    const std::vector<QImage> frames = movingFrames(size, 60);
    QTemporaryDir dir;
    Result<std::unique_ptr<DemoMovieRecorder>> recorder =
        DemoMovieRecorder::make(dir.filePath(QStringLiteral("bench.mp4")), size);
    if (!recorder) {
        std::printf("recorder: %s\n", qPrintable(recorder.description()));
        return;
    }
    std::vector<double> appends;
    const double cpuBefore = processCpuMs();
    for (const QImage& frame : frames)
        appends.push_back(millisecondsOf([&] { (void)(*recorder)->append(frame, 1); }));
    const double cpuPerAppend = (processCpuMs() - cpuBefore) / double(frames.size());

    std::vector<char> copy(std::size_t(frames[0].sizeInBytes()));
    const double memcpyMs = medianOf(30, [&] { std::memcpy(copy.data(), frames[7].constBits(), copy.size()); });
    const double convertMs = medianOf(30, [&] { (void)PixelBuffer::fromImage(frames[7], size); });
    std::printf("recorder append of %dx%d (convert, encode, mux, 3 ms pause): %.1f ms median of %zu (target < %.0f "
                "ms); processor time %.1f ms an append\n",
                size.width(), size.height(), median(appends), appends.size(), target, cpuPerAppend);
    std::printf("  reference: memcpy of the frame %.2f ms; conversion to 4:2:0 alone %.2f ms\n", memcpyMs, convertMs);
}

void benchBlurFrames()
{
    const QImage base = movingFrames(QSize(1920, 1200), 1).front();
    const Result<BlurDemo::Scene> scene = BlurDemo::makeScene(base);
    if (!scene)
        return;
    const double W = scene->secret.width();
    for (double share : {0.0, 0.25, 0.5, 1.0}) {
        const double ms = medianOf(9, [&] { (void)BlurDemo::blurFrame(scene->image, share * W, scene->secret); });
        std::printf("blur-demo frame at width %.0f of %.0f points: %.1f ms median of 9 (target < 40 ms)\n", share * W,
                    W, ms);
    }
    const double wholeMs = medianOf(3, [&] { (void)ImageCompositor::blurred(scene->image, 24); });
    std::vector<char> copy(std::size_t(scene->image.sizeInBytes()));
    const double memcpyMs = medianOf(9, [&] { std::memcpy(copy.data(), scene->image.constBits(), copy.size()); });
    std::printf("  reference: gaussian of the whole 1920x1200 scene %.1f ms; memcpy of it %.2f ms\n", wholeMs,
                memcpyMs);
}

void benchScenes()
{
    struct Scene {
        const char* name;
        QSizeF size;
        std::function<void()> render;
    };
    const QImage terminalCanvas = DemoScene::renderScene([](QPainter&, QSizeF) {}, 1440, 900);
    const QImage docsCanvas = DemoScene::renderScene([](QPainter&, QSizeF) {}, 1280, 800);
    const Scene scenes[] = {
        {"code diff", {1000, 840}, [] { (void)DemoScene::codeDiffWindowImage(1000, 840); }},
        {"dashboard", {1200, 800}, [] { (void)DemoScene::dashboardImage(1200, 800); }},
        {"e-mail", {960, 600}, [] { (void)DemoScene::emailWindowImage(960, 600); }},
        {"terminal",
         {1440, 900},
         [&] {
             QImage canvas = terminalCanvas.copy();
             DemoScene::terminalWindow(canvas, QPointF(720, 450));
         }},
        {"documentation page",
         {1280, 800},
         [&] {
             QImage canvas = docsCanvas.copy();
             DemoScene::docsPage(canvas, QRectF(150, 80, 980, 640));
         }},
        {"environment file",
         {960, 600},
         [] { (void)DemoScene::renderScene([](QPainter& p, QSizeF) { DemoScene::envEditorWindow(p); }, 960, 600); }},
    };
    for (const Scene& s : scenes) {
        s.render(); // fonts loaded once
        const double ms = medianOf(9, s.render);
        QImage fill(int(2 * s.size.width()), int(2 * s.size.height()), QImage::Format_ARGB32_Premultiplied);
        const double fillMs = medianOf(9, [&] { fill.fill(Qt::white); });
        std::printf("scene %s at 2 px/pt (%.0fx%.0f points): %.1f ms median of 9 (target < 100 ms); reference: "
                    "filling its image %.2f ms\n",
                    s.name, s.size.width(), s.size.height(), ms, fillMs);
    }
}

void benchWholeDemos()
{
    std::shared_ptr<platform::fake::FakeScreenSource> owner = std::make_shared<platform::fake::FakeScreenSource>();
    platform::fake::FakeScreenSource& screen = *owner;
    platform::fake::FakeDisplay display;
    display.display.displayID = 1;
    display.display.frame = QRectF(0, 0, 1920, 1200);
    display.pixelRect = QRect(0, 0, 1920, 1200);
    screen.setDisplays({display});
    screen.setFrameBuffer(movingFrames(QSize(1920, 1200), 1).front());

    struct Demo {
        const char* name;
        QCoro::Task<Result<QString>> (*body)(platform::ScreenSource&);
        int appends;
    };
    for (const Demo& demo : {Demo{"blur", &BlurDemo::record, 70}, Demo{"crop", &CropDemo::makeMovie, 67}}) {
        std::optional<Result<QString>> out;
        const double cpuBefore = processCpuMs();
        QElapsedTimer t;
        t.start();
        auto keep = [&]() -> QCoro::Task<> { out.emplace(co_await demo.body(screen)); };
        QCoro::Task<> running = keep();
        while (!out)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        const double seconds = double(t.nsecsElapsed()) / 1e9;
        std::printf("whole %s demo: %.2f s (target < 6 s on 2 cores), processor time %.2f s: %s\n", demo.name, seconds,
                    (processCpuMs() - cpuBefore) / 1e3, qPrintable(out->ok() ? out->value() : out->description()));
        std::printf("  reference: its %d pauses of 3 ms alone %.2f s\n", demo.appends, demo.appends * 0.003);
    }
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    double load[3] = {};
    if (getloadavg(load, 3) > 0)
        std::printf("load average %.1f on %ld processors (wall times grow with it; processor times do not)\n", load[0],
                    sysconf(_SC_NPROCESSORS_ONLN));
    benchAppend(QSize(1280, 800), 8);
    benchAppend(QSize(960, 600), 5);
    benchBlurFrames();
    benchScenes();
    benchWholeDemos();
    return 0;
}
