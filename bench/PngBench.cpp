// The PNG files of captures: size and encode time of the project's encoder on 3840 x 2160 screens
// (the fixture scenes of the proofs on a desktop backdrop, and windows of text), each beside Qt's
// default PNG save of the same image in the same run (libpng's adaptive filters at zlib's default
// level: the size a careful encoder reaches, at many times the time). scrot saves only the live
// screen, so it is not run here; the bench says whether it is installed.
// Runs offscreen: QT_QPA_PLATFORM=offscreen build/bench/png_bench
#include "MedianTime.h"
#include "ScreenshotLike.h"
#include "base/PngEncoder.h"
#include "base/ProcessMemory.h"
#include "proofs/DemoScene.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QStandardPaths>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <thread>
#include <vector>

using namespace zandrel;
using zandrel::bench::medianMs;
namespace Scene = zandrel::proofs::DemoScene;

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

// A desktop backdrop at two pixels per point, with what `paint` draws on it.
QImage screen(const std::function<void(QImage&)>& paint)
{
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    image.setDevicePixelRatio(Scene::kSceneScale);
    {
        QPainter p(&image);
        QLinearGradient g(0, 0, kWidth / 2.0, kHeight / 2.0);
        g.setColorAt(0, QColor(58, 96, 150));
        g.setColorAt(1, QColor(190, 120, 90));
        p.fillRect(QRectF(0, 0, kWidth / 2.0, kHeight / 2.0), g);
    }
    paint(image);
    image.setDevicePixelRatio(1);
    return image;
}

// A scene image (transparent around its window) laid on the backdrop.
QImage sceneOnDesktop(const QImage& scene)
{
    return screen([&](QImage& image) {
        QPainter p(&image);
        p.drawImage(QPointF(0, 0), scene);
    });
}

// The median processor time of the calling thread over a few runs of some work.
double medianProcessorMs(int runs, const std::function<void()>& work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        timespec start{}, end{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
        work();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
        ms.push_back(double(end.tv_sec - start.tv_sec) * 1e3 + double(end.tv_nsec - start.tv_nsec) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    // As the program's main sets it: with glibc's floating threshold the encoder's buffers are
    // reused from its arenas, which the program never does.
    ProcessMemory::returnLargeBlocksWhenFreed();
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);

    const double points[2] = {kWidth / Scene::kSceneScale, kHeight / Scene::kSceneScale};
    struct Screen {
        const char* name;
        QImage image;
    };
    const std::vector<Screen> screens{
        {"code review", sceneOnDesktop(Scene::codeDiffWindowImage(points[0], points[1]))},
        {"dashboard", sceneOnDesktop(Scene::dashboardImage(points[0], points[1]))},
        {"e-mail", sceneOnDesktop(Scene::emailWindowImage(points[0], points[1]))},
        {"documentation page",
         screen([&](QImage& image) { Scene::docsPage(image, QRectF(0, 0, points[0], points[1])); })},
        {"terminal",
         screen([&](QImage& image) { Scene::terminalWindow(image, QPointF(points[0] / 2, points[1] / 2)); })},
        {"windows of text", bench::screenshotLike(kWidth, kHeight)},
    };

    const bool scrot = !QStandardPaths::findExecutable(QStringLiteral("scrot")).isEmpty();
    std::printf("PNG of a %dx%d screen, %u cores; reference: %s\n", kWidth, kHeight,
                std::thread::hardware_concurrency(),
                scrot ? "Qt's default PNG save (scrot is installed, but saves only the live screen: not compared here)"
                      : "Qt's default PNG save (scrot is not installed on this machine)");
    double ourBytes = 0, qtBytes = 0;
    for (const Screen& s : screens) {
        qint64 bytes = 0;
        const double ms = medianMs(7, [&] {
            const std::optional<QByteArray> png = PngEncoder::encode(s.image);
            bytes = png ? png->size() : -1;
        });
        // The same encode on one thread, in processor time: the work it costs, which a loaded
        // machine blurs much less than the wall time of eight threads competing for its cores.
        const double oneThreadMs = medianProcessorMs(5, [&] { PngEncoder::encode(s.image, 1); });
        qint64 reference = 0;
        const double referenceMs = medianMs(1, [&] {
            QByteArray out;
            QBuffer buffer(&out);
            buffer.open(QIODevice::WriteOnly);
            s.image.save(&buffer, "PNG");
            reference = out.size();
        });
        ourBytes += double(bytes);
        qtBytes += double(reference);
        std::printf("  %-20s PngEncoder %7.1f KB in %6.1f ms (median of 7), %6.1f ms of processor on one thread; Qt's "
                    "save %7.1f KB in "
                    "%7.1f ms; size %.3f x Qt's\n",
                    s.name, double(bytes) / 1024.0, ms, oneThreadMs, double(reference) / 1024.0, referenceMs,
                    double(bytes) / double(reference));
    }
    std::printf("all screens: PngEncoder %.3f x the bytes of Qt's save\n", ourBytes / qtBytes);
    return 0;
}
