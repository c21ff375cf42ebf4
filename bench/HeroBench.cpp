// The hero demo's figures, each beside a reference measured in the same run:
// - one drag step at scale 2 (the real selection view rendered at 2560 x 1600, the scene 5 frame
//   composed, converted and encoded through the movie recorder): median under 40 ms, against a
//   memcpy of the 2560 x 1600 snapshot and the recorder's append of a finished frame alone;
// - resident memory across the 34 steps: growth under 50 MB, against the size of one step's
//   images (snapshot and frame);
// - with --whole (needs X: scripts/x-session --size 3024x1964 -- env QT_SCALE_FACTOR=2 ...): the
//   whole `zandrel --hero-demo` in wall time beyond its own waits (1.2 s, 0.9 s, 0.15 s and 3 ms
//   after each of its 144 appends), under 10 s on 2 cores, against `zandrel --blur-demo` run
//   the same way.
// Run on 2 cores: taskset -c 0,1 build/bench/hero_bench (offscreen at scale 2 by itself).
#include "capture/AreaSelectionOverlay.h"
#include "proofs/DemoDraw.h"
#include "proofs/DemoMovieRecorder.h"
#include "proofs/DemoScene.h"
#include "proofs/HeroDemo.h"
#include "proofs/HeroScript.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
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

double residentMB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void send(QWidget& view, QEvent::Type type, QPointF at)
{
    QMouseEvent event(type, at, at, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &event);
}

void benchDragSteps()
{
    using namespace HeroScript;
    // The page as the overlay shows it beneath, at two pixels per point.
    QImage page(QSize(2560, 1600), QImage::Format_ARGB32_Premultiplied);
    page.fill(QColor(90, 110, 140));
    page.setDevicePixelRatio(2);
    DemoScene::docsPage(page, QRectF(150, 80, 980, 640));

    Stage stage;
    stage.background = *DemoDraw::crop(page, QRectF(0, 0, 1280, 800), 1280, 800);
    stage.selection = *DemoDraw::crop(page, kSelectionRect, 1120, 700);
    stage.chip = DemoDraw::captionCard(HeroDemo::keycapText()).value_or(QImage());
    stage.rest = *DemoDraw::crop(page, kPanelRect, 552, 388);
    stage.hover = stage.rest;
    stage.card = kCardRect;

    SelectionView view;
    view.setGeometry(0, 0, 1280, 800);
    view.setFrozenFrame(page);
    QTemporaryDir dir;
    auto recorder = DemoMovieRecorder::make(dir.filePath(QStringLiteral("hero.mp4")), kStageSize);
    if (!recorder) {
        std::printf("recorder: %s\n", qPrintable(recorder.description()));
        return;
    }
    send(view, QEvent::MouseButtonPress, kSelectionRect.topLeft());
    std::vector<double> steps, snapshots, composes, appends;
    const double before = residentMB();
    double peakGrowth = 0;
    for (int i = 1; i <= kDragSteps; ++i) {
        double snapshotMs = 0, composeMs = 0, appendMs = 0;
        steps.push_back(millisecondsOf([&] {
            send(view, QEvent::MouseMove, dragPoint(i));
            Result<QImage> snapshot = Error{};
            snapshotMs = millisecondsOf([&] { snapshot = HeroDemo::snapshotView(view, 800); });
            Result<QImage> frame = Error{};
            composeMs = millisecondsOf([&] { frame = dragFrame(stage, *snapshot, i); });
            appendMs = millisecondsOf([&] { (void)(*recorder)->append(frame, 1); });
        }));
        snapshots.push_back(snapshotMs);
        composes.push_back(composeMs);
        appends.push_back(appendMs);
        peakGrowth = std::max(peakGrowth, residentMB() - before);
    }
    send(view, QEvent::MouseButtonRelease, kSelectionRect.bottomRight());

    const QImage snapshot = *HeroDemo::snapshotView(view, 800);
    std::vector<char> copy(std::size_t(snapshot.sizeInBytes()));
    std::vector<double> memcpys;
    for (int i = 0; i < 20; ++i)
        memcpys.push_back(millisecondsOf([&] { std::memcpy(copy.data(), snapshot.constBits(), copy.size()); }));
    const QImage finished = *dragFrame(stage, snapshot, kDragSteps);
    std::vector<double> bareAppends;
    for (int i = 0; i < 20; ++i)
        bareAppends.push_back(millisecondsOf([&] { (void)(*recorder)->append(finished, 1); }));

    std::printf("drag step at scale 2 (view %dx%d rendered, frame composed, converted, encoded): %.1f ms median of %zu "
                "(target < 40 ms)\n",
                snapshot.width(), snapshot.height(), median(steps), steps.size());
    std::printf("  of which: snapshot %.1f ms, compose %.1f ms, append %.1f ms (medians)\n", median(snapshots),
                median(composes), median(appends));
    std::printf("  reference: memcpy of the %dx%d snapshot %.2f ms; append of a finished frame alone %.1f ms\n",
                snapshot.width(), snapshot.height(), median(memcpys), median(bareAppends));
    const double stepImagesMB = double(snapshot.sizeInBytes() + finished.sizeInBytes()) / (1024.0 * 1024.0);
    std::printf("resident memory across the %d steps: grew at most %.1f MB from %.1f MB (target < 50 MB); reference: "
                "one step's snapshot and frame %.1f MB\n",
                kDragSteps, peakGrowth, before, stepImagesMB);
}

// Wall time of one run of the program with a switch, or a negative number when it failed.
double runMode(const char* flag)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    process.start(QStringLiteral(ZANDREL_EXECUTABLE), {QString::fromLatin1(flag)});
    if (!process.waitForFinished(120'000) || process.exitCode() != 0)
        return -1;
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    std::printf("  %s: %s", flag, process.readAllStandardOutput().constData());
    return seconds;
}

void benchWholeDemo()
{
    // The hero demo's own waits: the card's 1.2 s and 0.9 s, the overlay's 0.15 s, 3 ms after
    // each of the 142 appends and the 2 of the re-timed end.
    const double waits = 1.2 + 0.9 + 0.15 + 144 * 0.003;
    const double hero = runMode("--hero-demo");
    const double blur = runMode("--blur-demo");
    if (hero < 0 || blur < 0) {
        std::printf("whole demo: a run failed (needs X; see above)\n");
        return;
    }
    std::printf("whole hero demo: %.2f s of wall time, %.2f s beyond its own %.2f s of waits (target < 10 s); "
                "reference: the blur demo %.2f s\n",
                hero, hero - waits, waits, blur);
}

} // namespace

int main(int argc, char** argv)
{
    const bool whole = argc > 1 && std::strcmp(argv[1], "--whole") == 0;
    if (!whole) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        qputenv("QT_SCALE_FACTOR", "2");
    }
    QApplication app(argc, argv);
    if (whole)
        benchWholeDemo();
    else
        benchDragSteps();
    return 0;
}
