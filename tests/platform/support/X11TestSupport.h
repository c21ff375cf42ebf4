// Raw X11 helpers for tests: their own xcb connection for expectations and input (never the
// product's code under test), and a window that paints a known grid at device-pixel precision.
#pragma once

#include <QApplication>
#include <QColor>
#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QWindow>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zandrel::test::x11 {

// The grid's colour at device pixel (x, y) of a GridWindow: no two pixels within 250 px of
// each other share it, so an offset, flip or scaling shows.
QRgb gridColor(int x, int y);

// The window's own rectangle in root pixels, asked of the server.
QRect rootRect(std::uint32_t window);

// The root window, and the system tray's window (the owner of _NET_SYSTEM_TRAY_S0; 0 while no
// tray runs).
std::uint32_t rootWindow();
std::uint32_t trayWindow();

// The windows under `top` (itself included), depth first, whose _NET_WM_PID is `pid` and that
// `accept` takes: another process's windows, its tray icon among them once docked.
std::vector<std::uint32_t> windowsOfProcess(std::uint32_t top, qint64 pid,
                                            const std::function<bool(std::uint32_t)>& accept = {});
// Whether the window is mapped with all its ancestors (viewable).
bool isViewable(std::uint32_t window);

// The window holding the keyboard focus as the server has it (root, 0 for None, 1 for
// PointerRoot), and giving it to `window`, as a window manager does when the user clicks.
std::uint32_t inputFocus();
void setInputFocus(std::uint32_t window);
// Asks the window manager to activate a window it manages (raise it and give it the keyboard), as
// a taskbar does when the user clicks the window's entry; returns once the request is sent.
void activate(std::uint32_t window);

// Root pixels read with a plain GetImage (no shared memory, no pointer).
QImage rawGrab(const QRect& rootPx);

// XTest input on the test's own connection, in root pixels; each call syncs with the server.
void fakeMotion(QPoint rootPx);
void fakeButton(int button, bool press);
void fakeKey(int keysymLatin1OrEscape, bool press);
// `count` clicks of the button where the pointer is, sent as one batch.
void fakeClicks(int button, int count);
// Waits until the server has handled every request the application has sent it so far (a round
// trip on the application's own connection).
void syncWith(QGuiApplication& app);
// A press, moves in steps and a release from `from` to `to`; `beforeRelease` runs just before the
// release.
void fakeDrag(QPoint from, QPoint to, int steps = 6, const std::function<void()>& beforeRelease = {});
void sync();

// The pointer as the server shows it: its image (premultiplied) and its top-left in root pixels.
struct PointerImage {
    QImage image;
    QPoint topLeft;
};
PointerImage rawPointer();

// Whether `captured` (whose top-left lies at root pixel `origin`) shows `expected` everywhere,
// except where the pointer covers it, where it shows the pointer's opaque pixels (its blended
// edge is not compared). Counts the pointer's opaque pixels inside into `pointerPixels`.
int mismatches(const QImage& captured, QPoint origin, const std::function<QRgb(int x, int y)>& expected,
               const PointerImage* pointer, int* pointerPixels = nullptr);

// A window of another process (zandrel-test-window beside the test); ended on destruction.
// With a `ground` colour, its window has that background (see zandrel-test-window).
class ForeignWindow {
public:
    ForeignWindow(QRect geometry, const QString& fill, const QString& ground = QString());
    ~ForeignWindow();
    std::uint32_t xid() const { return m_xid; }
    qint64 processId() const;

private:
    struct Process;
    std::unique_ptr<Process> m_process;
    std::uint32_t m_xid = 0;
};

// A terminal of another process (xterm, with `options` such as its font, colours and geometry)
// that prints `lines` and hides its cursor, then stays until it is ended on destruction (also
// when a test holds it still). Needs xterm on the path (available()).
class Terminal {
public:
    Terminal(const QStringList& lines, const QStringList& options);
    ~Terminal();
    static bool available();
    // Its window once the server shows it; 0 when it never did.
    std::uint32_t xid() const { return m_xid; }
    qint64 processId() const;

private:
    struct Process;
    std::unique_ptr<Process> m_process;
    std::uint32_t m_xid = 0;
};

// The clipboard's text as another program pastes it (xclip). The event loop turns meanwhile, so
// this process answers when it owns the clipboard. Nothing when xclip fails or has not ended
// within 10 s (an owner that never answers).
std::optional<QString> pastedText();

// Device pixels per point of the primary screen.
double screenScale();
// The primary screen's top-left in Qt's global coordinates (also its root pixel position).
QPoint primaryOrigin();

// A top-level window that paints gridColor over its whole area, or a solid colour.
class GridWindow : public QWidget {
public:
    explicit GridWindow(QColor solid = QColor(), Qt::WindowFlags flags = Qt::FramelessWindowHint);
    // Shows the window at `geometry` (points) and waits until the server shows its pixels; false
    // when it has not within a minute.
    bool showAndWait(const QRect& geometry);
    // Over the window the pointer is a 12 × 12 magenta square with its hot spot at `hotSpot`:
    // unlike any grid colour, so a capture shows exactly where it was drawn.
    void setMarkedPointer(QPoint hotSpot);
    std::uint32_t xid() const { return std::uint32_t(winId()); }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor m_solid;
};

// The first visible top-level widget of type W (an overlay a command put up, an alert), or null.
// With `exposed`, only one whose window the window system shows (exposed); without, also one
// shown but held off the screen or not yet exposed.
template <typename W>
W* visibleTopLevel(bool exposed = false)
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = dynamic_cast<W*>(w);
            v && v->isVisible() && (!exposed || (v->windowHandle() && v->windowHandle()->isExposed())))
            return v;
    return nullptr;
}

// The first visible, exposed top-level widget of type W, or null.
template <typename W>
W* shownTopLevel()
{
    return visibleTopLevel<W>(true);
}

} // namespace zandrel::test::x11
