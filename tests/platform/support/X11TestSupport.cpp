/*
 * Test helpers that talk to the X server over their own xcb connection, opened on first use by
 * conn() and kept for the rest of the process, so requests and checks never go through Qt's
 * connection. Each query waits for its reply, and own() frees that reply. Each fake input ends
 * with sync(), a round trip, so the server has handled it before the call returns. ForeignWindow
 * and Terminal start child processes and wait for their windows. GridWindow paints gridColor, and
 * showAndWait polls root pixels through rawGrab until the window's corner pixels match. mismatches
 * compares such a grab with expected colours, allowing for the pointer image that rawPointer
 * reads.
 */
#include "support/X11TestSupport.h"

#include "support/TestSupport.h"

#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QWindow>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>

namespace zandrel::test::x11 {

namespace {

// How long a window may take to show before the wait for it gives up: only a hang takes this.
constexpr int kHangMs = 60'000;

// A connection to the display $DISPLAY names; `root` is the root of the first screen the server's
// setup lists, whatever screen number $DISPLAY carries.
struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = 0;
    Connection()
    {
        c = xcb_connect(nullptr, nullptr);
        root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    }
    ~Connection() { xcb_disconnect(c); }
};

// A function-local static, so it is built on the first helper call and disconnected by its
// destructor at program exit.
Connection& conn()
{
    static Connection connection;
    return connection;
}

// xcb replies are malloc'd and must go to std::free; a null reply (a failed request) stays null,
// so callers test it before use.
template <typename T>
std::unique_ptr<T, decltype(&std::free)> own(T* p)
{
    return {p, &std::free};
}

} // namespace

// Each channel runs on its own steps, with moduli 251 and 241 that are not multiples of the
// others. Example: (0, 0) gives (0, 0, 13); (300, 10) gives r = 910 % 251 = 157, g = (50 + 42) %
// 241 = 92, b = (4·37 + 0 + 13) % 256 = 161.
QRgb gridColor(int x, int y)
{
    const int r = (x * 3 + y) % 251;
    const int g = (y * 5 + x / 7) % 241;
    const int b = ((x / 64) * 37 + (y / 64) * 91 + 13) % 256;
    return qRgb(r, g, b);
}

// Geometry alone gives a position relative to the parent, so the origin comes from translating the
// window's (0, 0) into root coordinates. Either reply failing, as for a window already gone, gives
// an empty rect.
QRect rootRect(std::uint32_t window)
{
    auto& k = conn();
    auto geometry = own(xcb_get_geometry_reply(k.c, xcb_get_geometry(k.c, window), nullptr));
    auto origin =
        own(xcb_translate_coordinates_reply(k.c, xcb_translate_coordinates(k.c, window, k.root, 0, 0), nullptr));
    if (!geometry || !origin)
        return {};
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

std::uint32_t rootWindow() { return conn().root; }

// The atom is interned with only_if_exists 0, so it is created when absent and the lookup still
// yields 0 when no one owns the selection.
std::uint32_t trayWindow()
{
    auto& k = conn();
    static constexpr char kTray[] = "_NET_SYSTEM_TRAY_S0";
    auto atom = own(xcb_intern_atom_reply(k.c, xcb_intern_atom(k.c, 0, sizeof kTray - 1, kTray), nullptr));
    if (!atom)
        return 0;
    auto owner = own(xcb_get_selection_owner_reply(k.c, xcb_get_selection_owner(k.c, atom->atom), nullptr));
    return owner ? owner->owner : 0;
}

// An explicit stack walks the tree depth first. Children are pushed last to first, so they pop in
// the order the server lists them. The property is read as one 32-bit CARDINAL, hence the 4-byte
// test; `accept` is called only once the pid matches.
std::vector<std::uint32_t> windowsOfProcess(std::uint32_t top, qint64 pid,
                                            const std::function<bool(std::uint32_t)>& accept)
{
    auto& k = conn();
    static constexpr char kPid[] = "_NET_WM_PID";
    auto atom = own(xcb_intern_atom_reply(k.c, xcb_intern_atom(k.c, 0, sizeof kPid - 1, kPid), nullptr));
    if (!atom)
        return {};
    std::vector<std::uint32_t> found;
    std::vector<xcb_window_t> pending{top};
    while (!pending.empty()) {
        const xcb_window_t w = pending.back();
        pending.pop_back();
        auto property =
            own(xcb_get_property_reply(k.c, xcb_get_property(k.c, 0, w, atom->atom, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        if (property && xcb_get_property_value_length(property.get()) == 4 &&
            *static_cast<const std::uint32_t*>(xcb_get_property_value(property.get())) == pid && (!accept || accept(w)))
            found.push_back(w);
        // A window that went meanwhile has no tree: it is passed over.
        auto tree = own(xcb_query_tree_reply(k.c, xcb_query_tree(k.c, w), nullptr));
        if (!tree)
            continue;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i)
            pending.push_back(children[i]);
    }
    return found;
}

bool isViewable(std::uint32_t window)
{
    auto& k = conn();
    auto attributes = own(xcb_get_window_attributes_reply(k.c, xcb_get_window_attributes(k.c, window), nullptr));
    return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
}

// 0 also when the reply fails, the same as None.
std::uint32_t inputFocus()
{
    auto& k = conn();
    auto reply = own(xcb_get_input_focus_reply(k.c, xcb_get_input_focus(k.c), nullptr));
    return reply ? reply->focus : 0;
}

// The focus reverts to the window's parent if the window goes. The GetInputFocus round trip after
// it makes sure the server has applied the change before the function returns.
void setInputFocus(std::uint32_t window)
{
    auto& k = conn();
    xcb_set_input_focus(k.c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    own(xcb_get_input_focus_reply(k.c, xcb_get_input_focus(k.c), nullptr));
}

// A _NET_ACTIVE_WINDOW client message sent to the root with the substructure masks, so the window
// manager that selected them there receives it. The closing sync() only means the server has
// passed it on, not that the window manager has acted.
void activate(std::uint32_t window)
{
    auto& k = conn();
    static constexpr char kActive[] = "_NET_ACTIVE_WINDOW";
    auto atom = own(xcb_intern_atom_reply(k.c, xcb_intern_atom(k.c, 0, sizeof kActive - 1, kActive), nullptr));
    if (!atom)
        return;
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = atom->atom;
    // From a pager: window managers that refuse a program's own requests for attention honour it.
    event.data.data32[0] = 2;
    event.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(k.c, 0, k.root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    sync();
}

// Assumes 32 bits per pixel, hence the stride of width · 4. The QImage only views the reply's
// data, which is freed on return, so a copy is returned.
QImage rawGrab(const QRect& r)
{
    auto& k = conn();
    auto reply = own(xcb_get_image_reply(k.c,
                                         xcb_get_image(k.c, XCB_IMAGE_FORMAT_Z_PIXMAP, k.root, std::int16_t(r.x()),
                                                       std::int16_t(r.y()), std::uint16_t(r.width()),
                                                       std::uint16_t(r.height()), ~0u),
                                         nullptr));
    if (!reply)
        return {};
    QImage view(xcb_get_image_data(reply.get()), r.width(), r.height(), r.width() * 4, QImage::Format_RGB32);
    return view.copy();
}

// X answers requests in order, so when this reply arrives every earlier request on the test
// connection has been handled.
void sync()
{
    auto& k = conn();
    std::free(xcb_get_input_focus_reply(k.c, xcb_get_input_focus(k.c), nullptr));
}

// Detail 0 means an absolute move, with the coordinates taken relative to the root window.
void fakeMotion(QPoint p)
{
    auto& k = conn();
    xcb_test_fake_input(k.c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, k.root, std::int16_t(p.x()), std::int16_t(p.y()),
                        0);
    sync();
}

// No window and position: the button acts wherever the pointer is.
void fakeButton(int button, bool press)
{
    auto& k = conn();
    xcb_test_fake_input(k.c, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, std::uint8_t(button), XCB_CURRENT_TIME,
                        XCB_NONE, 0, 0, 0);
    sync();
}

// All presses and releases are queued before one sync(); count 0 sends nothing and only syncs.
void fakeClicks(int button, int count)
{
    // One batch: the server handles the presses and releases back to back.
    auto& k = conn();
    for (int i = 0; i < count; ++i) {
        for (bool press : {true, false})
            xcb_test_fake_input(k.c, press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE, std::uint8_t(button),
                                XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    }
    sync();
}

// Does nothing when the application does not run on xcb.
void syncWith(QGuiApplication& app)
{
    auto* x11 = app.nativeInterface<QNativeInterface::QX11Application>();
    if (!x11)
        return;
    xcb_connection_t* c = x11->connection();
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Only the first (unshifted) keysym of each key code is compared, and the first matching code
// wins. A keysym on no key sends nothing and reports nothing. Example: key codes 8 to 255 give
// count 248, and key code 8 + i starts at syms[i · keysyms_per_keycode].
void fakeKey(int keysym, bool press)
{
    auto& k = conn();
    // Find the key code that carries the keysym in its first column.
    const xcb_setup_t* setup = xcb_get_setup(k.c);
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    auto map = own(xcb_get_keyboard_mapping_reply(
        k.c, xcb_get_keyboard_mapping(k.c, setup->min_keycode, std::uint8_t(count)), nullptr));
    if (!map)
        return;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    for (int i = 0; i < count; ++i) {
        if (syms[i * map->keysyms_per_keycode] == xcb_keysym_t(keysym)) {
            xcb_test_fake_input(k.c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, std::uint8_t(first + i), XCB_CURRENT_TIME,
                                XCB_NONE, 0, 0, 0);
            sync();
            return;
        }
    }
}

// Each step lands at from + (to − from) · i / steps, the division rounding each coordinate, so the
// last step hits `to` exactly. Example: from (0, 0) to (60, 30) in 6 steps goes (10, 5), (20, 10)
// … (60, 30). The spin() pauses let the application handle each event before the next.
void fakeDrag(QPoint from, QPoint to, int steps, const std::function<void()>& beforeRelease)
{
    fakeMotion(from);
    spin(20);
    fakeButton(1, true);
    spin(20);
    for (int i = 1; i <= steps; ++i) {
        fakeMotion(from + (to - from) * i / steps);
        spin(10);
    }
    spin(20);
    if (beforeRelease)
        beforeRelease();
    fakeButton(1, false);
    spin(20);
}

// XFixes answers only after its version has been queried on the connection; the static initialiser
// does that once per process. The image's top-left is the pointer position minus its hot spot.
PointerImage rawPointer()
{
    auto& k = conn();
    static bool negotiated = [&] {
        std::free(xcb_xfixes_query_version_reply(k.c, xcb_xfixes_query_version(k.c, 4, 0), nullptr));
        return true;
    }();
    (void)negotiated;
    auto cursor = own(xcb_xfixes_get_cursor_image_reply(k.c, xcb_xfixes_get_cursor_image(k.c), nullptr));
    if (!cursor)
        return {};
    QImage image(reinterpret_cast<const uchar*>(xcb_xfixes_get_cursor_image_cursor_image(cursor.get())), cursor->width,
                 cursor->height, cursor->width * 4, QImage::Format_ARGB32_Premultiplied);
    return PointerImage{image.copy(), QPoint(cursor->x - cursor->xhot, cursor->y - cursor->yhot)};
}

// Example: a pointer with top-left (100, 100) and a capture at origin (90, 95). Captured pixel
// (12, 7) is root (102, 102), so pointer pixel (2, 2). If that pixel is opaque it becomes the
// expected colour; if it is partly transparent the pixel is skipped; if it is fully transparent
// the grid colour stays expected.
int mismatches(const QImage& captured, QPoint origin, const std::function<QRgb(int, int)>& expected,
               const PointerImage* pointer, int* pointerPixels)
{
    int wrong = 0, covered = 0;
    for (int y = 0; y < captured.height(); ++y)
        for (int x = 0; x < captured.width(); ++x) {
            QRgb want = expected(x, y);
            if (pointer) {
                const QPoint p = origin + QPoint(x, y) - pointer->topLeft;
                if (pointer->image.rect().contains(p)) {
                    const QRgb s = pointer->image.pixel(p);
                    if (qAlpha(s) == 255) {
                        want = s;
                        ++covered;
                    } else if (qAlpha(s) != 0) {
                        continue;
                    }
                }
            }
            // Only RGB is compared; the alpha byte of either side is ignored.
            wrong += (captured.pixel(x, y) & 0xffffff) != (want & 0xffffff);
        }
    if (pointerPixels)
        *pointerPixels = covered;
    return wrong;
}

struct ForeignWindow::Process {
    QProcess process;
};

// The helper is looked for relative to the test binary's directory. If it ends without printing a
// line, readLine() is empty and m_xid stays 0.
ForeignWindow::ForeignWindow(QRect g, const QString& fill, const QString& ground)
    : m_process(std::make_unique<Process>())
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../platform/zandrel-test-window");
    QStringList arguments{QString::number(g.x()), QString::number(g.y()), QString::number(g.width()),
                          QString::number(g.height()), fill};
    if (!ground.isEmpty())
        arguments << ground;
    m_process->process.start(program, arguments);
    // The helper prints its window's id once the server shows the window (or ends when it never
    // does, within its own bound): a new process on a busy machine takes seconds to get there.
    waitUntil([&] { return m_process->process.canReadLine() || m_process->process.state() == QProcess::NotRunning; },
              kHangMs + 30'000);
    m_xid = m_process->process.readLine().trimmed().toUInt();
}

qint64 ForeignWindow::processId() const { return m_process->process.processId(); }

// SIGCONT resumes a process a test stopped, so it can end. Its stdin is closed, then it gets 3 s
// to finish before it is killed.
ForeignWindow::~ForeignWindow()
{
    if (const qint64 pid = processId(); pid > 0)
        ::kill(pid_t(pid), SIGCONT); // one a test held still ends as well
    m_process->process.closeWriteChannel();
    if (!m_process->process.waitForFinished(3000))
        m_process->process.kill();
    m_process->process.waitForFinished(1000);
}

struct Terminal::Process {
    QProcess process;
};

// sh prints each line quoted, then hides the cursor with the DECTCEM escape, and exec sleep keeps
// the window open for up to 600 s. m_xid is the first window carrying xterm's pid; it is reset to
// 0 when that window is still not viewable after 30 s.
Terminal::Terminal(const QStringList& lines, const QStringList& options) : m_process(std::make_unique<Process>())
{
    const QString script = QStringLiteral("printf '%s\\n' '") + lines.join(QStringLiteral("' '")) +
        QStringLiteral("'; printf '\\033[?25l'; exec sleep 600");
    m_process->process.start(QStringLiteral("xterm"),
                             options +
                                 QStringList{QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"), script});
    if (!m_process->process.waitForStarted(10'000))
        return;
    waitUntil(
        [&] {
            const std::vector<std::uint32_t> windows = windowsOfProcess(rootWindow(), processId());
            m_xid = windows.empty() ? 0 : windows.front();
            return m_xid != 0 && isViewable(m_xid);
        },
        30'000);
    if (m_xid != 0 && !isViewable(m_xid))
        m_xid = 0;
}

// SIGTERM first, SIGKILL only after 10 s without an exit.
Terminal::~Terminal()
{
    if (const qint64 pid = processId(); pid > 0)
        ::kill(pid_t(pid), SIGCONT); // one a test held still ends as well
    m_process->process.terminate();
    if (!m_process->process.waitForFinished(10'000)) {
        m_process->process.kill();
        m_process->process.waitForFinished(10'000);
    }
}

bool Terminal::available() { return !QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty(); }

qint64 Terminal::processId() const { return m_process->process.processId(); }

// The state is polled through waitUntil rather than waitForFinished, which would block this
// process while it may be the clipboard owner xclip is asking.
std::optional<QString> pastedText()
{
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
    if (!waitUntil([&] { return xclip.state() == QProcess::NotRunning; }, 10'000)) {
        xclip.kill();
        xclip.waitForFinished(1000);
        return std::nullopt;
    }
    if (xclip.exitStatus() != QProcess::NormalExit || xclip.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(xclip.readAllStandardOutput());
}

double screenScale() { return QGuiApplication::primaryScreen()->devicePixelRatio(); }

QPoint primaryOrigin() { return QGuiApplication::primaryScreen()->geometry().topLeft(); }

// paintEvent covers the whole area, so Qt is told not to clear it first.
GridWindow::GridWindow(QColor solid, Qt::WindowFlags flags) : QWidget(nullptr, flags), m_solid(solid)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
}

void GridWindow::setMarkedPointer(QPoint hotSpot)
{
    QPixmap sprite(12, 12);
    sprite.fill(Qt::magenta);
    setCursor(QCursor(sprite, hotSpot.x(), hotSpot.y()));
}

// left() hands both waits what remains of one 60 s budget: exposure after 4 s leaves 56 000 ms for
// the pixel check. rootRect is in root (device) pixels, so the bottom-right probe expects
// gridColor(width − 1, height − 1). On failure the whole primary screen, in device pixels from
// root (0, 0), is saved for the reader.
bool GridWindow::showAndWait(const QRect& geometry)
{
    setGeometry(geometry);
    show();
    raise();
    activateWindow();
    // One bound for the whole wait, one only a hang reaches: a busy machine or a compositing
    // manager that has just started can take many seconds to show a window.
    QElapsedTimer waited;
    waited.start();
    const auto left = [&] { return int(std::max<qint64>(0, kHangMs - waited.elapsed())); };
    if (!waitUntil([&] { return windowHandle() && windowHandle()->isExposed(); }, left()))
        return false;
    // Painted when the server shows our first and last pixels. A compositing manager that has
    // just started may miss the first paint: ask for another one now and then.
    QElapsedTimer sinceNudge;
    sinceNudge.start();
    const bool shown = waitUntil(
        [&] {
            spin(5);
            if (sinceNudge.elapsed() > 500) {
                update();
                sinceNudge.restart();
            }
            const QRect r = rootRect(xid());
            if (r.isEmpty())
                return false;
            const QImage probe = rawGrab(QRect(r.topLeft(), QSize(1, 1)));
            const QImage last = rawGrab(QRect(r.bottomRight(), QSize(1, 1)));
            if (probe.isNull() || last.isNull())
                return false;
            const QRgb want0 = m_solid.isValid() ? m_solid.rgb() : gridColor(0, 0);
            const QRgb want1 = m_solid.isValid() ? m_solid.rgb() : gridColor(r.width() - 1, r.height() - 1);
            return (probe.pixel(0, 0) & 0xffffff) == (want0 & 0xffffff) &&
                (last.pixel(0, 0) & 0xffffff) == (want1 & 0xffffff);
        },
        left());
    if (!shown) {
        // For the person reading the failure: what the server showed instead.
        const QSize screenPx = QGuiApplication::primaryScreen()->geometry().size() * screenScale();
        rawGrab(QRect(QPoint(0, 0), screenPx)).save(artifactDir() + QStringLiteral("/window-not-shown.png"));
    }
    return shown;
}

// The image size rounds to the nearest device pixel: width 101 at dpr 1.5 gives int(151.5 + 0.5) =
// 152. Setting the image's dpr draws it at the logical size, so each of its pixels lands on one
// device pixel.
void GridWindow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    if (m_solid.isValid()) {
        p.fillRect(rect(), m_solid);
        return;
    }
    // Painted as one device-pixel image so that every device pixel has its own known colour.
    const double dpr = devicePixelRatioF();
    QImage grid(QSize(int(width() * dpr + 0.5), int(height() * dpr + 0.5)), QImage::Format_RGB32);
    for (int y = 0; y < grid.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(grid.scanLine(y));
        for (int x = 0; x < grid.width(); ++x)
            row[x] = gridColor(x, y);
    }
    grid.setDevicePixelRatio(dpr);
    p.drawImage(QPointF(0, 0), grid);
}

} // namespace zandrel::test::x11
