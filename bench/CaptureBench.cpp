// Capture figures on a real X server, each beside a reference measured in the same run:
//   - an area capture of the whole screen through the engine to a published image, beside a
//     memcpy of the frame;
//   - the overlay's frozen frame handed over and painted dimmed, beside that memcpy (its floor);
//   - from the area command to its overlay visible on screen, and from a Ctrl+Shift+4 press made
//     through XTest to the same overlay visible;
//   - from an XTest hot-key press to the hot-key hook, and the hot keys' registration, beside a
//     GetInputFocus round trip;
//   - a window capture of a 1200x800 window that nothing covers, beside the memcpy;
//   - the wait after the overlay for the programs beneath it to repaint, over a window of another
//     process: a still xterm, an xterm that keeps printing, xclock (its hands drawn over the
//     server's background fill; the drag rests a second, so its hands have moved on beneath
//     the overlay) and ffplay playing a test source. An area inside the window is
//     dragged on the real overlay through XTest (press, moves, release); printed per case, idle
//     and beside 8 busy loops, are the median and worst of 5 runs from the release to the
//     published capture and the runs whose wait ran out (logged), beside the same area captured
//     with no overlay before it. A program that is not installed skips its case.
// Run: scripts/x-session --size 3840x2160 -- build/bench/capture_bench
//      scripts/x-session --size 1920x1200 [--compositor] -- build/bench/capture_bench
//      (the size the repaint wait's figures were taken at)
#include "BusyLoops.h"
#include "base/SystemLog.h"
#include "capture/AreaSelectionOverlay.h"
#include "capture/ScreenCaptureManager.h"
#include "platform/x11/X11HotKeyService.h"
#include "platform/x11/screen/X11ScreenSource.h"
#include "shortcuts/ShortcutManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWidget>
#include <QWindow>

#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <set>
#include <vector>

using namespace zandrel;

namespace {

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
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

QCoro::Task<> keep(QCoro::Task<Result<ImageRef>> task, std::optional<Result<ImageRef>>* out)
{
    out->emplace(co_await std::move(task));
}

class Solid : public QWidget {
public:
    explicit Solid(QColor c) : m_color(c) { setWindowFlags(Qt::FramelessWindowHint); }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }

private:
    QColor m_color;
};

// Ends a selection as the user does.
void pressEscape(QWidget* view)
{
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &escape);
}

// One pixel of the root window, read on a connection of our own.
QRgb rootPixel(xcb_connection_t* c, xcb_window_t root, QPoint p)
{
    auto* r = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(p.x()), std::int16_t(p.y()), 1, 1, ~0u),
        nullptr);
    if (!r)
        return 0;
    QRgb v;
    std::memcpy(&v, xcb_get_image_data(r), 4);
    std::free(r);
    return v & 0xffffff;
}

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// A program the bench started, ended when this goes; killed by the kernel too should the bench
// die first, so no run leaves one behind.
class Child {
public:
    Child(const QString& program, const QStringList& arguments)
    {
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_process.setStandardOutputFile(QProcess::nullDevice());
        m_process.setStandardErrorFile(QProcess::nullDevice());
        m_process.start(program, arguments);
        m_process.waitForStarted(10000);
    }
    ~Child()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        // xterm hangs up its shell as it goes, so the shell's own children end with it.
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    bool running() const { return m_process.state() == QProcess::Running; }

private:
    QProcess m_process;
};

// The bench's own view of the screen, never the product's: root pixels, the windows' places,
// XTest input and the root's damage, which tells when to look at the pixels again.
class LiveScreen {
public:
    LiveScreen() : m_c(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(m_c))
            return;
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_c)).data->root;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_c, &xcb_damage_id);
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(m_c, &xcb_test_id);
        if (!damage || !damage->present || !xtest || !xtest->present)
            return;
        m_damageNotify = std::uint8_t(damage->first_event + XCB_DAMAGE_NOTIFY);
        std::free(xcb_damage_query_version_reply(m_c, xcb_damage_query_version(m_c, 1, 1), nullptr));
        m_damage = xcb_generate_id(m_c);
        xcb_damage_create(m_c, m_damage, m_root, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
        sync();
        m_ok = true;
    }
    ~LiveScreen()
    {
        if (m_damage)
            xcb_damage_destroy(m_c, m_damage);
        xcb_disconnect(m_c);
    }
    LiveScreen(const LiveScreen&) = delete;
    LiveScreen& operator=(const LiveScreen&) = delete;

    bool ok() const { return m_ok; }

    QImage grab(const QRect& r) const
    {
        auto* reply = xcb_get_image_reply(m_c,
                                          xcb_get_image(m_c, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, std::int16_t(r.x()),
                                                        std::int16_t(r.y()), std::uint16_t(r.width()),
                                                        std::uint16_t(r.height()), ~0u),
                                          nullptr);
        if (!reply)
            return {};
        const QImage image =
            QImage(xcb_get_image_data(reply), r.width(), r.height(), r.width() * 4, QImage::Format_RGB32).copy();
        std::free(reply);
        return image;
    }

    // The client window whose WM_NAME is `title`, 0 while none is.
    std::uint32_t windowTitled(const QByteArray& title) const
    {
        std::vector<xcb_window_t> pending{m_root};
        while (!pending.empty()) {
            const xcb_window_t w = pending.back();
            pending.pop_back();
            auto* name = xcb_get_property_reply(
                m_c, xcb_get_property(m_c, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
            const bool found = name &&
                QByteArray(static_cast<const char*>(xcb_get_property_value(name)),
                           xcb_get_property_value_length(name)) == title;
            std::free(name);
            if (found)
                return w;
            // A window that went meanwhile has no tree and is passed over.
            if (auto* tree = xcb_query_tree_reply(m_c, xcb_query_tree(m_c, w), nullptr)) {
                const xcb_window_t* children = xcb_query_tree_children(tree);
                pending.insert(pending.end(), children, children + xcb_query_tree_children_length(tree));
                std::free(tree);
            }
        }
        return 0;
    }

    // The window's rectangle in root pixels, empty unless it is viewable.
    QRect rootRect(std::uint32_t window) const
    {
        auto* attributes = xcb_get_window_attributes_reply(m_c, xcb_get_window_attributes(m_c, window), nullptr);
        auto* geometry = xcb_get_geometry_reply(m_c, xcb_get_geometry(m_c, window), nullptr);
        auto* origin =
            xcb_translate_coordinates_reply(m_c, xcb_translate_coordinates(m_c, window, m_root, 0, 0), nullptr);
        QRect r;
        if (attributes && geometry && origin && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            r = QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        std::free(attributes);
        std::free(geometry);
        std::free(origin);
        return r;
    }

    void motion(QPoint p)
    {
        xcb_test_fake_input(m_c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, m_root, std::int16_t(p.x()),
                            std::int16_t(p.y()), 0);
        xcb_flush(m_c);
    }
    void button(bool press)
    {
        xcb_test_fake_input(m_c, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        xcb_flush(m_c);
    }

    // Whether the screen changed within `area` since the last ask (or forget()).
    bool changed(const QRect& area)
    {
        drain();
        const bool any = m_changed.intersects(area);
        m_changed = QRegion();
        return any;
    }
    // From now on only later changes count: every damage the server reported so far is read.
    void forget()
    {
        sync();
        drain();
        m_changed = QRegion();
    }
    // Until the connection has something to read, at most `ms`.
    void waitForEvent(int ms) const
    {
        pollfd fd{xcb_get_file_descriptor(m_c), POLLIN, 0};
        ::poll(&fd, 1, ms);
    }

private:
    void sync() { std::free(xcb_get_input_focus_reply(m_c, xcb_get_input_focus(m_c), nullptr)); }
    void drain()
    {
        while (xcb_generic_event_t* ev = xcb_poll_for_event(m_c)) {
            if ((ev->response_type & 0x7f) == m_damageNotify) {
                const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(ev);
                m_changed += QRect(d->area.x, d->area.y, d->area.width, d->area.height);
            }
            std::free(ev);
        }
    }

    xcb_connection_t* m_c;
    xcb_window_t m_root = 0;
    xcb_damage_damage_t m_damage = 0;
    std::uint8_t m_damageNotify = 0;
    QRegion m_changed;
    bool m_ok = false;
};

// Turns the event loop until the screen shows in `area` what `shows` asks for, looking again at
// each change the server reports there (and once at first unless `afterChange`: then only what was
// drawn since the last forget() counts). False when it did not within `timeoutMs`.
bool waitShown(LiveScreen& screen, const QRect& area, const std::function<bool(const QImage&)>& shows, bool afterChange,
               int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    bool look = !afterChange;
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        look = screen.changed(area) || look;
        if (look) {
            look = false;
            if (shows(screen.grab(area)))
                return true;
        }
        screen.waitForEvent(2);
    } while (t.elapsed() < timeoutMs);
    return false;
}

bool dark(QRgb p) { return qGray(p) < 96; }

// The runs of pixel rows with ink in them: one per line of a terminal's text.
int inkBands(const QImage& image)
{
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        const bool ink = std::any_of(row, row + image.width(), dark);
        bands += ink && !inBand;
        inBand = ink;
    }
    return bands;
}

bool inkIn(const QImage& image, const QRect& part)
{
    for (int y = part.top(); y <= part.bottom(); ++y)
        for (int x = part.left(); x <= part.right(); ++x)
            if (dark(image.pixel(x, y)))
                return true;
    return false;
}

int coloursOnGrid(const QImage& image, int step)
{
    std::set<QRgb> seen;
    for (int y = step / 2; y < image.height(); y += step)
        for (int x = step / 2; x < image.width(); x += step)
            seen.insert(image.pixel(x, y) & 0xffffff);
    return int(seen.size());
}

// One window of another process under the area.
struct LiveCase {
    const char* name;
    QByteArray title; // its window's, set through its arguments
    QString program;
    QStringList arguments;
    // Whether the window, grabbed whole, shows the program's drawing.
    std::function<bool(const QImage&)> shows;
    // Drawn once and then left: ready again when the screen shows the same pixels; else ready
    // once it has drawn anew after the last capture.
    bool still;
    // How long the drag rests before its release: a clock's hands move on beneath the overlay
    // while a user takes a second over the drag, so the screen no longer shows what the overlay
    // froze, and only the clock's answer to the uncovering ends the wait.
    int restMs = 0;
};

constexpr int kStillLines = 30;
const QPoint kWindowAt(240, 160);

std::vector<LiveCase> liveCases()
{
    const QString at = QStringLiteral("+%1+%2").arg(kWindowAt.x()).arg(kWindowAt.y());
    // Capitals and digits only: each line's ink stays inside its own rows, one band a line.
    const QString text = QStringLiteral("printf '\\033[?25l'; i=1; while [ $i -le ") + QString::number(kStillLines) +
        QStringLiteral(" ]; do printf 'STILL LINE %02d  0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ\\n' $i; "
                       "i=$((i+1)); done; exec sleep 3600");
    const QString printing = QStringLiteral("printf '\\033[?25l'; i=0; while :; do i=$((i+1)); "
                                            "printf 'PRINTED LINE %06d  0123456789 ABCDEFGHIJKLMNOPQRSTUVWXYZ\\n' $i; "
                                            "sleep 0.005; done");
    const QStringList terminal{QStringLiteral("+sb"),       QStringLiteral("-bg"),   QStringLiteral("white"),
                               QStringLiteral("-fg"),       QStringLiteral("black"), QStringLiteral("-geometry"),
                               QStringLiteral("96x34") + at};
    return {
        {"a still xterm", "zandrel-bench-still", QStringLiteral("xterm"),
         terminal +
             QStringList{QStringLiteral("-T"), QStringLiteral("zandrel-bench-still"), QStringLiteral("-e"),
                         QStringLiteral("sh"), QStringLiteral("-c"), text},
         [](const QImage& w) { return inkBands(w) == kStillLines; }, true},
        {"an xterm printing a line every 5 ms", "zandrel-bench-printing", QStringLiteral("xterm"),
         terminal +
             QStringList{QStringLiteral("-T"), QStringLiteral("zandrel-bench-printing"), QStringLiteral("-e"),
                         QStringLiteral("sh"), QStringLiteral("-c"), printing},
         // Scrolled: lines from top to bottom.
         [](const QImage& w) { return inkBands(w) >= 30; }, false},
        {"xclock -update 1",
         "zandrel-bench-clock",
         QStringLiteral("xclock"),
         {QStringLiteral("-update"), QStringLiteral("1"), QStringLiteral("-geometry"), QStringLiteral("480x480") + at,
          QStringLiteral("-title"), QStringLiteral("zandrel-bench-clock")},
         // The hands meet in the middle.
         [](const QImage& w) { return inkIn(w, QRect(w.width() / 2 - 6, w.height() / 2 - 6, 12, 12)); },
         false,
         1100},
        {"ffplay of a 640x480 test source at 30 fps",
         "zandrel-bench-video",
         QStringLiteral("ffplay"),
         {QStringLiteral("-loglevel"), QStringLiteral("quiet"), QStringLiteral("-nostats"), QStringLiteral("-an"),
          QStringLiteral("-left"), QString::number(kWindowAt.x()), QStringLiteral("-top"),
          QString::number(kWindowAt.y()), QStringLiteral("-window_title"), QStringLiteral("zandrel-bench-video"),
          QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
          QStringLiteral("testsrc=size=640x480:rate=30")},
         // The test source's colour bars and gradient, not a blank window.
         [](const QImage& w) { return coloursOnGrid(w, 16) >= 12; },
         false},
    };
}

QCoro::Task<> finish(QCoro::Task<> task, bool* done)
{
    co_await std::move(task);
    *done = true;
}

SelectionView* shownSelectionView()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* view = dynamic_cast<SelectionView*>(w); view && view->isVisible() && view->takesInputWhenShown)
            return view;
    return nullptr;
}

struct Runs {
    std::vector<double> ms; // release (or command) to published
    int ranOut = 0; // runs whose repaint wait ran out (logged)
    int failed = 0; // runs that published nothing
};

// Counts the repaint wait's log lines; the others go on to standard error.
std::atomic<int> g_ranOut{0};

// One area capture through the real overlay, dragged as a user does with XTest. `probePx`: a
// pixel outside every window but ours, where the overlay shows first.
void dragCapture(ScreenCaptureManager& manager, LiveScreen& screen, const QRect& areaPx, QPoint probePx,
                 const std::optional<Clock::time_point>& publishedAt, Runs& runs, int restMs = 0)
{
    const QRect probe(probePx, QSize(1, 1));
    const QRgb before = screen.grab(probe).pixel(0, 0);
    bool done = false;
    finish(manager.captureArea(), &done);
    SelectionView* view = nullptr;
    const bool shown = waitShown(
        screen, probe, [&](const QImage& p) { return p.pixel(0, 0) != before && (view = shownSelectionView()); }, false,
        10000);
    if (!shown) {
        std::fprintf(stderr, "capture bench: the overlay did not show\n");
        ++runs.failed;
        return;
    }
    const QPoint from = areaPx.topLeft(), to = areaPx.bottomRight();
    screen.motion(from);
    screen.button(true);
    spinUntil([&] { return view->isDragging; }, 5000);
    for (int i = 1; i <= 6; ++i) {
        const QRectF last = view->currentRect;
        screen.motion(from + (to - from) * i / 6);
        // Each move read before the next, as a hand moves.
        spinUntil([&] { return view->currentRect != last; }, 5000);
    }
    if (restMs > 0)
        spinFor(restMs);
    const int ranOutBefore = g_ranOut;
    const Clock::time_point released = Clock::now();
    screen.button(false);
    spinUntil([&] { return done; }, 15000);
    if (!done || !publishedAt || *publishedAt < released) {
        std::fprintf(stderr, "capture bench: a drag published no capture\n");
        ++runs.failed;
    } else {
        runs.ms.push_back(msBetween(released, *publishedAt));
    }
    runs.ranOut += g_ranOut - ranOutBefore;
    // The overlay gone from the screen too.
    waitShown(
        screen, probe, [&](const QImage& p) { return p.pixel(0, 0) == before; }, false, 10000);
}

void printRuns(const char* name, QSize area, const char* load, const Runs& overlay, const Runs& direct)
{
    std::vector<double> sorted = overlay.ms;
    std::sort(sorted.begin(), sorted.end());
    const int total = int(overlay.ms.size()) + overlay.failed;
    if (sorted.empty()) {
        std::printf("  %s (%dx%d area), %s: no capture published in %d runs\n", name, area.width(), area.height(), load,
                    total);
        return;
    }
    std::printf("  %s (%dx%d area), %s: release to published median %.1f ms, worst %.1f ms; wait ran out in %d "
                "of %d runs%s; the same area with no overlay before it: %.1f ms\n",
                name, area.width(), area.height(), load, median(sorted), sorted.back(), overlay.ranOut, total,
                overlay.failed ? " (some published nothing)" : "", direct.ms.empty() ? 0.0 : median(direct.ms));
}

// The repaint wait's figures over each live window, idle and beside busy loops. False when the
// screen cannot be watched.
bool liveWindowFigures(platform::ScreenSource& source, QSize screenPx)
{
    LiveScreen screen;
    if (!screen.ok()) {
        std::fprintf(stderr, "capture bench: the display has no DAMAGE or XTEST\n");
        return false;
    }
    ScreenCaptureManager manager(source);
    std::optional<Clock::time_point> publishedAt;
    manager.capturedImage.setDidSet([&](const ImageRef&) { publishedAt = Clock::now(); });
    SystemLog::setSink([](const QString& line) {
        if (line.contains(QStringLiteral("was not repainted")))
            ++g_ranOut;
        else
            std::fprintf(stderr, "%s\n", qPrintable(line));
    });
    constexpr int kRuns = 5, kLoops = 8;
    // Both on our white backdrop, beside the windows: where the overlay shows first, and where
    // the pointer waits between runs, off the program's window.
    const QPoint probePx(screenPx.width() - 40, 60), restPx(screenPx.width() - 40, screenPx.height() / 2);
    std::printf("the wait after the overlay for a window of another process to repaint, %d runs each: from the "
                "release (XTest) of a drag inside the window to the published capture, beside the same area captured "
                "with no overlay before it (%s)\n",
                kRuns, source.compositingActive() ? "compositing manager" : "no compositing manager");
    std::fflush(stdout);
    for (const LiveCase& c : liveCases()) {
        if (QStandardPaths::findExecutable(c.program).isEmpty()) {
            std::printf("  %s: skipped, %s is not installed\n", c.name, qPrintable(c.program));
            std::fflush(stdout);
            continue;
        }
        const Child program(c.program, c.arguments);
        std::uint32_t window = 0;
        QRect windowPx;
        spinUntil(
            [&] {
                window = screen.windowTitled(c.title);
                windowPx = window ? screen.rootRect(window) : QRect();
                return !windowPx.isEmpty() || !program.running();
            },
            30000);
        if (windowPx.isEmpty() || !waitShown(screen, windowPx, c.shows, false, 30000)) {
            std::printf("  %s: skipped, its window did not show within 30 s\n", c.name);
            std::fflush(stdout);
            continue;
        }
        const QImage stillPicture = screen.grab(windowPx);
        // Before each run: the window shows its own pixels again, or (still drawn) anew since
        // the last capture.
        const auto ready = [&](bool drawnAnew) {
            if (c.still)
                return waitShown(
                    screen, windowPx, [&](const QImage& w) { return w == stillPicture; }, false, 10000);
            return waitShown(screen, windowPx, c.shows, drawnAnew, 10000);
        };
        const QRect areaPx = windowPx.adjusted(12, 12, -12, -12);
        for (const bool loaded : {false, true}) {
            std::optional<BusyLoops> loops;
            if (loaded)
                loops.emplace(kLoops);
            Runs overlay, direct;
            for (int i = 0; i < kRuns; ++i) {
                screen.motion(restPx);
                if (!ready(i > 0))
                    std::fprintf(stderr, "capture bench: %s did not show again before a run\n", c.name);
                dragCapture(manager, screen, areaPx, probePx, publishedAt, overlay, c.restMs);
                screen.forget();
            }
            for (int i = 0; i < kRuns && manager.previousRect; ++i) {
                ready(true);
                publishedAt.reset();
                bool done = false;
                const Clock::time_point asked = Clock::now();
                finish(manager.capturePreviousArea(), &done);
                spinUntil([&] { return done; }, 15000);
                if (publishedAt)
                    direct.ms.push_back(msBetween(asked, *publishedAt));
                else
                    ++direct.failed;
                screen.forget();
            }
            const QByteArray load = loaded ? QByteArray::number(kLoops) + " busy loops" : QByteArray("idle");
            printRuns(c.name, areaPx.size(), load.constData(), overlay, direct);
            std::fflush(stdout);
        }
    }
    SystemLog::setSink({});
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    auto opened = platform::x11::X11ScreenSource::open();
    if (!opened) {
        std::fprintf(stderr, "capture bench: %s\n", qPrintable(opened.description()));
        return 1;
    }
    platform::x11::X11ScreenSource& source = *opened.value();
    QScreen* screen = QGuiApplication::primaryScreen();
    const QSize framePx = screen->geometry().size() * screen->devicePixelRatio();
    const std::size_t bytes = std::size_t(framePx.width()) * framePx.height() * 4;
    std::printf("screen %dx%d px (scale %.1f)\n", framePx.width(), framePx.height(), screen->devicePixelRatio());

    // Something on screen, so the grabs are not of a blank root.
    Solid backdrop(Qt::white);
    backdrop.setGeometry(screen->geometry());
    backdrop.show();
    spinUntil([&] { return backdrop.windowHandle() && backdrop.windowHandle()->isExposed(); });
    spinFor(300);

    std::vector<char> a(bytes, 1), b(bytes, 2);
    std::vector<double> copyMs, areaMs, overlayMs, windowMs;
    QElapsedTimer t;
    for (int i = 0; i < 15; ++i) {
        t.start();
        std::memcpy(b.data(), a.data(), bytes);
        copyMs.push_back(double(t.nsecsElapsed()) / 1e6);
        a[std::size_t(i)] = b[bytes - 1 - std::size_t(i)];
    }

    ScreenCaptureManager captureManager(source);
    ImageRef lastFrame;
    const QRectF whole(0, 0, screen->geometry().width(), screen->geometry().height());
    for (int i = 0; i < 15; ++i) {
        std::optional<Result<ImageRef>> out;
        t.start();
        keep(ScreenCaptureManager::captureImage(source, whole), &out);
        spinUntil([&] { return out.has_value(); });
        if (out && out->ok()) {
            captureManager.capturedImage.set(out->value());
            lastFrame = out->value();
        }
        areaMs.push_back(double(t.nsecsElapsed()) / 1e6);
        if (!out || !out->ok()) {
            std::fprintf(stderr, "capture bench: area capture failed\n");
            return 1;
        }
    }

    // The frozen frame of an overlay shown without a compositing manager: the grab handed to the
    // view and the view painted whole, dimmed, into a screen-sized image, as its first paint
    // fills its backing store. The floor is one pass over the frame: the memcpy above.
    std::vector<double> frozenMs;
    {
        SelectionView view;
        view.setAttribute(Qt::WA_NoSystemBackground); // as the overlay's window has it
        view.resize(screen->geometry().size());
        QImage target(framePx, QImage::Format_RGB32);
        target.setDevicePixelRatio(screen->devicePixelRatio());
        target.fill(Qt::black);
        for (int i = 0; i < 15; ++i) {
            t.start();
            view.setFrozenFrame(*lastFrame);
            view.render(&target, QPoint(), QRegion(), QWidget::RenderFlags());
            frozenMs.push_back(double(t.nsecsElapsed()) / 1e6);
            view.reset();
        }
    }

    xcb_connection_t* probe = xcb_connect(nullptr, nullptr);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(probe)).data->root;
    const QPoint centre(framePx.width() / 2, framePx.height() / 2);
    AreaSelectionOverlay::prepare(source);
    for (int i = 0; i < 7; ++i) {
        const QRgb before = rootPixel(probe, root, centre);
        AreaSelectionOverlay overlay(source);
        std::optional<std::optional<QRectF>> picked;
        t.start();
        auto run = [](AreaSelectionOverlay* o, std::optional<std::optional<QRectF>>* r) -> QCoro::Task<> {
            r->emplace(co_await o->selectArea());
        };
        run(&overlay, &picked);
        // Visible: the server shows the dimmed screen where it showed white.
        spinUntil([&] { return rootPixel(probe, root, centre) != before; });
        overlayMs.push_back(double(t.nsecsElapsed()) / 1e6);
        pressEscape(overlay.selectionView());
        spinUntil([&] { return picked.has_value(); });
        overlay.dismiss();
        spinFor(1000); // as a user would: the previous overlay long gone
    }

    // The same overlay, started by the hot key as a user presses it.
    platform::x11::X11HotKeyService keyboard;
    ShortcutManager shortcuts(captureManager, keyboard);
    // What the launch pays: the manager's connection and the grabs of every lock variant.
    t.start();
    shortcuts.registerHotKeys();
    const double registerMs = double(t.nsecsElapsed()) / 1e6;
    if (!shortcuts.failures().empty() || !keyboard.canSynthesizeKeys()) {
        std::fprintf(stderr, "capture bench: hot keys unavailable: %s\n",
                     qPrintable(ShortcutManager::failureLines(shortcuts.failures())));
        return 1;
    }
    const QKeyCombination fullscreenKeys = ShortcutManager::hotKeys()[0].combination();
    const QKeyCombination areaKeys = ShortcutManager::hotKeys()[1].combination();
    std::vector<double> hotKeyOverlayMs, hookMs, roundTripMs;
    for (int i = 0; i < 7; ++i) {
        const QRgb before = rootPixel(probe, root, centre);
        t.start();
        keyboard.pressKeys(areaKeys);
        if (!spinUntil([&] { return rootPixel(probe, root, centre) != before; })) {
            std::fprintf(stderr, "capture bench: Ctrl+Shift+4 showed no overlay\n");
            return 1;
        }
        hotKeyOverlayMs.push_back(double(t.nsecsElapsed()) / 1e6);
        keyboard.releaseKeys(areaKeys);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* view = dynamic_cast<SelectionView*>(w); view && view->isVisible() && view->takesInputWhenShown)
                pressEscape(view);
        spinFor(1000);
    }

    // Delivery alone: the hook takes the press, nothing is captured.
    bool hooked = false;
    QObject::connect(&shortcuts, &ShortcutManager::hotKeyPressed,
                     [&](const ShortcutManager::HotKey&) { hooked = true; });
    shortcuts.setIntercepting(true);
    for (int i = 0; i < 31; ++i) {
        hooked = false;
        t.start();
        keyboard.pressKeys(fullscreenKeys);
        if (!spinUntil([&] { return hooked; }, 2000)) {
            std::fprintf(stderr, "capture bench: a hot-key press never reached the hook\n");
            return 1;
        }
        hookMs.push_back(double(t.nsecsElapsed()) / 1e6);
        keyboard.releaseKeys(fullscreenKeys);
        spinFor(60); // seen up, so the next press counts
        t.start();
        std::free(xcb_get_input_focus_reply(probe, xcb_get_input_focus(probe), nullptr));
        roundTripMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    shortcuts.unregisterHotKeys();
    xcb_disconnect(probe);

    Solid window(QColor(40, 120, 200));
    window.setGeometry(QRect(QPoint(100, 100), QSize(1200, 800) / screen->devicePixelRatio()));
    window.show();
    spinUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); });
    spinFor(300);
    for (int i = 0; i < 9; ++i) {
        std::optional<Result<ImageRef>> out;
        t.start();
        keep(ScreenCaptureManager::captureWindowImage(source, std::uint32_t(window.winId())), &out);
        spinUntil([&] { return out.has_value(); });
        windowMs.push_back(double(t.nsecsElapsed()) / 1e6);
    }

    const double copy = median(copyMs);
    std::printf("memcpy of one %dx%d frame (reference): %.2f ms\n", framePx.width(), framePx.height(), copy);
    std::printf("area capture of the whole screen to a published image: %.2f ms = %.2f x memcpy (target <= 3)\n",
                median(areaMs), median(areaMs) / copy);
    std::printf("overlay's frozen frame, handed to the view and painted whole, dimmed: %.2f ms = %.2f x memcpy (floor: "
                "one pass over the frame)\n",
                median(frozenMs), median(frozenMs) / copy);
    std::printf("area command to overlay visible: %.1f ms (target < 100; prepared at launch)\n", median(overlayMs));
    std::printf("Ctrl+Shift+4 press (XTest) to overlay visible: %.1f ms (target < 100) beside the area command "
                "alone: %.1f ms\n",
                median(hotKeyOverlayMs), median(overlayMs));
    std::printf("hot-key press (XTest) to the hook: %.2f ms (target < 2) beside a GetInputFocus round trip: %.3f ms\n",
                median(hookMs), median(roundTripMs));
    std::printf("hot-key registration at launch (one connection, three combinations): %.2f ms beside a GetInputFocus "
                "round trip: %.3f ms\n",
                registerMs, median(roundTripMs));
    std::printf("window capture of a 1200x800 window nothing covers: %.2f ms = %.2f x memcpy (target < 5 ms)\n",
                median(windowMs), median(windowMs) / copy);
    std::fflush(stdout);

    window.hide();
    return liveWindowFigures(source, framePx) ? 0 : 1;
}
