// Capture figures on a real X server, each beside a memcpy of the frame measured in the same run:
//   - an area capture of the whole screen through the engine to a published image;
//   - the overlay's frozen frame handed over and painted dimmed, beside that memcpy (its floor);
//   - from the area command to its overlay visible on screen, and from a Ctrl+Shift+4 press made
//     through XTest to the same overlay visible;
//   - from an XTest hot-key press to the hot-key hook, and the hot keys' registration, beside a
//     GetInputFocus round trip;
//   - a window capture of a 1200x800 window that nothing covers.
// Run: scripts/x-session --size 3840x2160 -- build/bench/capture_bench
#include "capture/AreaSelectionOverlay.h"
#include "capture/ScreenCaptureManager.h"
#include "platform/x11/X11HotKeyService.h"
#include "platform/x11/X11ScreenSource.h"
#include "shortcuts/ShortcutManager.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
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
    return 0;
}
