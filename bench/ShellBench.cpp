// The tray application's figures on a real X server with jwm's tray, each beside a reference
// measured in the same run:
//   - launch to icon docked, for the program and for a bare Qt 6 tray program (target: within
//     20 ms of it), with the share before main (loader and static start-up) of each;
//   - idle RSS five seconds after launch (target: at most 85 MB at 4K), split into anonymous,
//     file and shared memory (the prepared overlay's window buffer and the small strip stills are
//     read through), beside the bare tray's;
//   - the first area command after launch to its overlay visible (target: under 100 ms), beside
//     the same command once warm; and the full-screen still the overlay shows, read after a rest
//     (its memory fresh), beside the same still with its memory kept;
//   - the road of one capture, "Save to File" as PNG, on the main thread (target: at most 1.5
//     times one encode of the frame), beside that encode and Qt's default PNG save;
//   - ten full-screen captures: how much the resident memory grew (target: at most one frame,
//     its PNG and 10 MB, since ScreenCaptureManager and the clipboard keep the last), and a few
//     seconds after them (target: within 20 MB of the figure before them).
// Run: scripts/x-session --size 3840x2160 -- build/bench/shell_bench
// --launch stops after the launch and idle figures; ZANDREL_PROGRAM=path times another build's
// program in place of this tree's (say main's, to set a change beside it in alternating runs).
#include "ScreenshotLike.h"
#include "app/AppDelegate.h"
#include "app/DelegateParts.h"
#include "app/PostCaptureRoad.h"
#include "app/QuickSave.h"
#include "app/StatusBarController.h"
#include "base/PngEncoder.h"
#include "base/ProcessMemory.h"
#include "capture/AreaSelectionOverlay.h"
#include "capture/ScreenCaptureManager.h"
#include "panel/history/CaptureHistory.h"
#include "platform/x11/X11CaptureAccess.h"
#include "platform/x11/X11WindowManagerHints.h"
#include "platform/x11/screen/X11ScreenSource.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

using namespace zandrel;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

void spinFor(int ms)
{
    QElapsedTimer t;
    t.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (t.elapsed() < ms);
}

bool spinUntil(const std::function<bool()>& done, int timeoutMs = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

// Fields of /proc/<pid>/status in kB ("VmRSS", "RssAnon", "RssFile", "RssShmem").
double statusMb(qint64 pid, const char* field)
{
    QFile f(pid ? QStringLiteral("/proc/%1/status").arg(pid) : QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

// The shared libraries a process has mapped: what its loader had to find, map and relocate.
int mappedLibraries(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    QSet<QByteArray> paths;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0 && line.contains(".so"))
            paths.insert(line.mid(slash));
    }
    return int(paths.size());
}

class XConnection {
public:
    XConnection() : m_c(xcb_connect(nullptr, nullptr))
    {
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_c, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_c);
        m_pidAtom = atom("_NET_WM_PID");
    }
    ~XConnection() { xcb_disconnect(m_c); }

    // The X server's page faults so far: a local server is the peer of the connection's socket.
    long serverPageFaults() const
    {
        ucred peer{};
        socklen_t size = sizeof peer;
        if (getsockopt(xcb_get_file_descriptor(m_c), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || peer.pid <= 0)
            return -1;
        QFile f(QStringLiteral("/proc/%1/stat").arg(peer.pid));
        if (!f.open(QIODevice::ReadOnly))
            return -1;
        const QByteArray stat = f.readAll();
        // After the command name: state, ppid, pgrp, session, tty, tpgid, flags, minflt.
        return stat.mid(stat.lastIndexOf(')') + 2).split(' ').value(7).toLong();
    }

    xcb_atom_t atom(const char* name)
    {
        auto* r = xcb_intern_atom_reply(m_c, xcb_intern_atom(m_c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_NONE;
        std::free(r);
        return a;
    }

    qint64 windowPid(xcb_window_t w)
    {
        auto* r = xcb_get_property_reply(m_c, xcb_get_property(m_c, 0, w, m_pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        qint64 pid = 0;
        if (r && xcb_get_property_value_length(r) == 4)
            pid = *static_cast<const std::uint32_t*>(xcb_get_property_value(r));
        std::free(r);
        return pid;
    }

    // Waits until a window of the process is reparented away from the root: the tray took it.
    bool waitForDock(qint64 pid, int timeoutMs)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < timeoutMs) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(m_c)) {
                bool docked = false;
                if ((e->response_type & 0x7f) == XCB_REPARENT_NOTIFY) {
                    auto* r = reinterpret_cast<xcb_reparent_notify_event_t*>(e);
                    docked = r->parent != m_root && windowPid(r->window) == pid;
                }
                std::free(e);
                if (docked)
                    return true;
            }
            QThread::usleep(200);
        }
        return false;
    }

    QRgb rootPixel(QPoint p)
    {
        auto* r = xcb_get_image_reply(
            m_c,
            xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, std::int16_t(p.x()), std::int16_t(p.y()), 1, 1, ~0u),
            nullptr);
        if (!r)
            return 0;
        QRgb v;
        std::memcpy(&v, xcb_get_image_data(r), 4);
        std::free(r);
        return v & 0xffffff;
    }

private:
    xcb_connection_t* m_c;
    xcb_window_t m_root;
    xcb_atom_t m_pidAtom;
};

struct ProcessFigures {
    std::vector<double> launches, beforeMain;
    double rss = 0, anon = 0, file = 0, shmem = 0;
    int libraries = 0;
};

// One launch to docked; the first of each program also stays five seconds for its idle memory.
void launchOnce(XConnection& x, const QString& program, ProcessFigures& f)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer t;
    t.start();
    p.start(program, {});
    p.waitForStarted();
    if (x.waitForDock(p.processId(), 10000))
        f.launches.push_back(msSince(t));
    if (f.launches.size() == 1) {
        spinFor(5000);
        f.rss = statusMb(p.processId(), "VmRSS");
        f.anon = statusMb(p.processId(), "RssAnon");
        f.file = statusMb(p.processId(), "RssFile");
        f.shmem = statusMb(p.processId(), "RssShmem");
        f.libraries = mappedLibraries(p.processId());
    }
    p.terminate();
    p.waitForFinished();
    spinFor(200);
}

// From start to exit without a display: the loader, static start-up and a few lines of main.
void beforeMainOnce(const QString& program, ProcessFigures& f)
{
    QProcessEnvironment noDisplay = QProcessEnvironment::systemEnvironment();
    noDisplay.remove(QStringLiteral("DISPLAY"));
    QProcess p;
    p.setProcessEnvironment(noDisplay);
    QElapsedTimer t;
    t.start();
    p.start(program, {});
    p.waitForFinished();
    f.beforeMain.push_back(msSince(t));
}

class Solid : public QWidget {
public:
    explicit Solid(QColor c) : m_color(c) { setWindowFlags(Qt::FramelessWindowHint); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

SelectionView* shownSelection()
{
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible())
            continue;
        if (auto* v = dynamic_cast<SelectionView*>(w))
            return v;
        if (auto* v = w->findChild<SelectionView*>(); v && v->isVisible())
            return v;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // The road and the captures below run in this process: under the allocator settings of the
    // program's own main, or their memory and encode times would not be the program's.
    ProcessMemory::returnLargeBlocksWhenFreed();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    XConnection x;
    const QString dir = QCoreApplication::applicationDirPath();

    // Alternating, so that a change in the machine's load falls on both alike.
    ProcessFigures bare, ours;
    const QString bareTray = dir + QStringLiteral("/bare-tray");
    const QString zandrel = qEnvironmentVariableIsSet("ZANDREL_PROGRAM") ? qEnvironmentVariable("ZANDREL_PROGRAM")
                                                                         : QStringLiteral(ZANDREL_EXECUTABLE);
    const bool launchOnly = QCoreApplication::arguments().contains(QStringLiteral("--launch"));
    // The machine's load beside the figures: the launch's wall-clock time rises with it.
    std::printf("load average (1 min) before the launches: %.1f\n", loadAverage());
    for (int i = 0; i < 9; ++i) {
        launchOnce(x, bareTray, bare);
        launchOnce(x, zandrel, ours);
    }
    for (int i = 0; i < 15; ++i) {
        beforeMainOnce(bareTray, bare);
        beforeMainOnce(zandrel, ours);
    }
    std::printf("launch to icon docked (median of %zu): zandrel %.1f ms, bare Qt tray (reference) %.1f ms: %+.1f ms "
                "(target <= +20)\n",
                ours.launches.size(), median(ours.launches), median(bare.launches),
                median(ours.launches) - median(bare.launches));
    // Both programs end right after main's first lines without a display, so the difference is
    // almost all the loader's work for the libraries the bare tray does not need.
    const double loaderShare = median(ours.beforeMain) - median(bare.beforeMain);
    std::printf("  of which before main (loader and static start-up): zandrel %.1f ms, bare %.1f ms: the loader's "
                "share of the gap %+.1f ms (%d shared libraries mapped against %d)\n",
                median(ours.beforeMain), median(bare.beforeMain), loaderShare, ours.libraries, bare.libraries);
    std::printf("load average (1 min) after the launches: %.1f\n", loadAverage());
    if (launchOnly) {
        std::printf("idle RSS 5 s after launch: zandrel %.1f MB (anonymous %.1f, file %.1f, shared memory %.1f); bare "
                    "Qt tray (reference) %.1f MB\n",
                    ours.rss, ours.anon, ours.file, ours.shmem, bare.rss);
        return 0;
    }

    auto opened = platform::x11::X11ScreenSource::open();
    if (!opened) {
        std::fprintf(stderr, "shell bench: %s\n", qPrintable(opened.description()));
        return 1;
    }
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize framePx = screen->geometry().size() * screen->devicePixelRatio();
    const double frameMb = double(framePx.width()) * framePx.height() * 4 / (1024.0 * 1024.0);
    // Held on purpose while idle: the prepared overlay's backing store and the strip a still is
    // read through (shared memory), which make the first command's overlay quick.
    std::printf("idle RSS 5 s after launch: zandrel %.1f MB (anonymous %.1f, file %.1f, shared memory %.1f; target "
                "<= 85 at 3840x2160); bare Qt tray (reference) %.1f MB (anonymous %.1f, file %.1f, shared memory "
                "%.1f)\n",
                ours.rss, ours.anon, ours.file, ours.shmem, bare.rss, bare.anon, bare.file, bare.shmem);
    std::printf("screen %dx%d px\n", framePx.width(), framePx.height());
    Solid backdrop(Qt::white);
    backdrop.setGeometry(screen->geometry().adjusted(0, 0, 0, -40));
    backdrop.show();
    spinUntil([&] { return backdrop.windowHandle() && backdrop.windowHandle()->isExposed(); });
    spinFor(300);

    QTemporaryDir temp;
    SettingsStore settings(temp.filePath(QStringLiteral("Zandrel.conf")));
    settings.postCaptureAction.set(PostCaptureAction::saveToFile);
    CaptureHistory history(temp.filePath(QStringLiteral("History")));
    platform::x11::X11CaptureAccess access;
    platform::x11::X11WindowManagerHints hints;
    DelegateParts parts;
    AppDelegate delegate({*opened.value(), access, nullptr, &hints},
                         parts.services(settings,
                                        std::make_unique<QuickSave>(settings, temp.filePath(QStringLiteral("Pictures")),
                                                                    &QDateTime::currentDateTimeUtc, [] {}),
                                        &history));
    delegate.applicationDidFinishLaunching();
    // As a user would: the menu opened a few seconds after the program started, by when the
    // launch has prepared the overlay and made the grab's strip in the background.
    spinFor(5000);

    // The first area command after launch, then the same command warm.
    const QPoint centre(framePx.width() / 2, framePx.height() / 3);
    std::vector<double> areaMs;
    std::vector<long> serverFaults;
    for (int i = 0; i < 6; ++i) {
        const QRgb before = x.rootPixel(centre);
        const long faults = x.serverPageFaults();
        QElapsedTimer t;
        t.start();
        delegate.statusBarController()->perform(MenuAction::captureArea);
        spinUntil([&] { return x.rootPixel(centre) != before; });
        areaMs.push_back(msSince(t));
        serverFaults.push_back(x.serverPageFaults() - faults);
        if (SelectionView* view = shownSelection()) {
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(view, &escape);
        }
        spinFor(1000);
    }
    const double firstArea = areaMs.front();
    areaMs.erase(areaMs.begin());
    std::printf("first area command, 5 s after launch, to overlay visible: %.1f ms (target < 100), warm %.1f ms\n",
                firstArea, median(areaMs));
    // The X server's first read of the overlay's shared-memory backing store faults in its
    // pages one by one (hundreds at 4K); the launch's warm-up has it read them while the
    // overlay is held off the screen, so the first command should fault about as little as the
    // second.
    std::printf("  X server page faults during the first command: %ld, during the second: %ld\n", serverFaults[0],
                serverFaults[1]);
    // What a rest adds to the first overlay: the still of the whole screen it shows, read once the
    // stills' memory has gone back, beside the same still at once after, which reuses that memory.
    // Where a virtual machine's host takes back the guest's free memory, the fresh memory costs
    // from a few to hundreds of milliseconds, and this is the part of the first figure that varies.
    const Result<platform::ShareableContent> content = opened.value()->shareableContent();
    if (content && !content.value().displays.empty()) {
        const platform::DisplayContent display{content.value().displays.front().displayID};
        const auto timeStill = [&] {
            platform::StreamConfiguration config;
            config.showsCursor = false;
            QElapsedTimer t;
            t.start();
            const bool read = bool(opened.value()->grab(display, config));
            return read ? msSince(t) : -1.0;
        };
        std::vector<double> rested, kept;
        for (int i = 0; i < 3; ++i) {
            spinFor(5000);
            rested.push_back(timeStill());
            kept.push_back(timeStill());
        }
        std::printf("  a full-screen still after a 5 s rest, three times: %.1f, %.1f, %.1f ms; the same still at once "
                    "after (its memory kept, reference) %.1f ms\n",
                    rested[0], rested[1], rested[2], median(kept));
    }

    // Ten full-screen captures through the menu's command and the whole road.
    // Measured from after a first one, which ScreenCaptureManager and the clipboard keep anyway.
    settings.postCaptureAction.set(PostCaptureAction::copyToClipboard);
    const auto captureFullscreen = [&] {
        const ImageRef last = delegate.captureManager()->capturedImage();
        delegate.statusBarController()->perform(MenuAction::captureFullscreen);
        spinUntil([&] { return delegate.captureManager()->capturedImage() != last; });
        spinFor(100);
    };
    captureFullscreen();
    // Rested as the program rests between captures.
    spinFor(5000);
    const double before = statusMb(0, "VmRSS"), anonBefore = statusMb(0, "RssAnon"),
                 shmemBefore = statusMb(0, "RssShmem");
    for (int i = 0; i < 10; ++i)
        captureFullscreen();
    spinFor(1000);
    const double grown = statusMb(0, "VmRSS") - before;
    // A few seconds after: what only the burst needed (freed frames) is back.
    spinFor(5000);
    const double rested = statusMb(0, "VmRSS") - before, anonRested = statusMb(0, "RssAnon") - anonBefore,
                 shmemRested = statusMb(0, "RssShmem") - shmemBefore;

    // The road of one capture, PNG quick save included, against one encode and Qt's own save.
    settings.postCaptureAction.set(PostCaptureAction::saveToFile);
    const QImage frame = bench::screenshotLike(framePx.width(), framePx.height());
    std::vector<double> encodeMs, qtMs, roadMs, ratios;
    qint64 pngBytes = 0;
    for (int i = 0; i < 2; ++i) {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QElapsedTimer t;
        t.start();
        frame.save(&buffer, "PNG");
        qtMs.push_back(msSince(t));
    }
    // Each road beside the encode just before it, so that a change in the machine's load falls on
    // both alike: the ratio is the median of the pairs'.
    for (int i = 0; i < 9; ++i) {
        QElapsedTimer t;
        t.start();
        const auto png = PngEncoder::encode(frame);
        encodeMs.push_back(msSince(t));
        pngBytes = png ? png->size() : 0;
        const ImageRef capture = makeImageRef(frame.copy());
        t.restart();
        delegate.road()->captureReceived(capture);
        roadMs.push_back(msSince(t));
        ratios.push_back(roadMs.back() / encodeMs.back());
        spinFor(50);
    }
    std::printf("road of one %dx%d capture, Save to File as PNG, main thread: %.1f ms = %.2f x one encode (target "
                "<= 1.5; median of 9 pairs); one encode (reference) %.1f ms, Qt's default PNG save %.1f ms\n",
                frame.width(), frame.height(), median(roadMs), median(ratios), median(encodeMs), median(qtMs));

    const double pngMb = double(pngBytes) / (1024.0 * 1024.0);
    std::printf("ten full-screen captures after a first: RSS grew %.1f MB 1 s after the last (target <= one frame %.1f "
                "+ its PNG ~%.1f + 10 = %.1f)\n",
                grown, frameMb, pngMb, frameMb + pngMb + 10);
    std::printf("  6 s after the last: %+.1f MB against the figure before them (target <= 20; anonymous %+.1f, shared "
                "memory %+.1f), which holds the first capture as the hub and the clipboard keep the last\n",
                rested, anonRested, shmemRested);
    return 0;
}
