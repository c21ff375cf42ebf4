#include "platform/x11/X11WindowManagerHints.h"

#include "platform/x11/X11FloatingWindows.h"
#include "platform/x11/XcbConnection.h"

#include <QGuiApplication>
#include <QRegion>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace zandrel::platform::x11 {

namespace {

xcb_atom_t internAtom(xcb_connection_t* c, const char* name)
{
    const XcbPtr<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

xcb_window_t rootOf(xcb_connection_t* c, xcb_window_t window)
{
    const XcbPtr<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr));
    return reply ? reply->root : xcb_window_t(XCB_WINDOW_NONE);
}

} // namespace

X11WindowManagerHints::X11WindowManagerHints() = default;

X11WindowManagerHints::~X11WindowManagerHints() = default;

// Our floating windows bypass the window manager, and X11FloatingWindows keeps them above the
// windows it manages. Why, and what window managers do with them:
// - EWMH's stacking order puts a focused full-screen window above the layer of windows kept above
//   (_NET_WM_STATE_ABOVE), and managers follow it (jwm, Mutter, KWin, Openbox): a stay-on-top
//   window the manager manages goes under a full-screen terminal, video or game that has the
//   focus, however often it is raised.
// - A window that bypasses the manager is none of its business: never put in a layer, never hidden
//   with a desktop (so it shows on every desktop), never given the keyboard (nor does Qt ask for
//   it on a click: the keeper gives it) and never moved by the manager (startSystemMove does
//   nothing for it). Mapped, it lies on top of every window.
// - Activating a window, some managers raise it with a plain raise, above windows that bypass them
//   too; others (jwm among them) restack their windows relative to their own and leave ours
//   above. A program may also raise its own window so. Either way the keeper puts ours back just above the highest
//   window of the managed layers a moment later, never above menus, overlays or a screen locker that bypass the manager
//   as well.
// - Some managers' frames bypass the manager themselves (i3's), and some draw their own panel so
//   (jwm's tray, typed as a dock): the keeper counts these with the managed layers.
// - Compositing managers (Mutter, KWin, picom, xcompmgr) draw windows that bypass the window
//   manager in the server's stacking order, as any other.
// - Notification daemons show their bubbles the same two ways: dunst's bypass the manager, others
//   (xfce4-notifyd) are managed notification windows that managers stack like docks, and GNOME
//   Shell and Plasma draw them in the compositor. Unasked messages go to the daemon where one
//   runs, so they look and stack as the desktop's own.
// - A screen locker's window bypasses the manager and lies above ours; the keeper never climbs
//   over it. One of ours shown while the screen is locked maps above it, as any program's new
//   override-redirect window would, until a locker that keeps itself on top raises itself again;
//   lockers drawing on the compositing overlay lie above every window of the root anyway.
void X11WindowManagerHints::keepAbove(QWindow* window, KeyboardFocus focus)
{
    if (!m_floating)
        m_floating = X11FloatingWindows::shared();
    if (m_floating)
        m_floating->keepAbove(window, focus == KeyboardFocus::byClick);
}

void X11WindowManagerHints::takeKeyboardFocus(QWindow* window)
{
    if (m_floating)
        m_floating->takeKeyboardFocus(window);
    else if (window)
        window->requestActivate();
}

bool X11WindowManagerHints::compositingActive(QWindow* window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !window)
        return false;
    xcb_connection_t* c = x11->connection();
    const xcb_window_t root = rootOf(c, static_cast<xcb_window_t>(window->winId()));
    if (root == XCB_WINDOW_NONE)
        return false;
    // The selection is named after the screen's number: its index among the server's roots.
    int screen = 0;
    for (xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c)); it.rem;
         xcb_screen_next(&it), ++screen) {
        if (it.data->root == root)
            break;
    }
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(screen);
    const xcb_atom_t selection = internAtom(c, name.constData());
    if (selection == XCB_ATOM_NONE)
        return false;
    const XcbPtr<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr));
    return reply && reply->owner != XCB_WINDOW_NONE;
}

void X11WindowManagerHints::setInputRegion(QWindow* window, const QRegion& region)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !window)
        return;
    xcb_connection_t* c = x11->connection();
    // Qt's own connection has negotiated XFixes already (it watches selections through it).
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!ext || !ext->present)
        return;
    // Region rectangles are in device pixels: Qt's logical coordinates scaled by the window's ratio.
    const double ratio = window->devicePixelRatio();
    std::vector<xcb_rectangle_t> rects;
    for (const QRect& r : region) {
        const auto x0 = static_cast<int>(std::floor(r.x() * ratio));
        const auto y0 = static_cast<int>(std::floor(r.y() * ratio));
        const auto x1 = static_cast<int>(std::ceil((r.x() + r.width()) * ratio));
        const auto y1 = static_cast<int>(std::ceil((r.y() + r.height()) * ratio));
        rects.push_back(xcb_rectangle_t{static_cast<int16_t>(x0), static_cast<int16_t>(y0),
                                        static_cast<uint16_t>(x1 - x0), static_cast<uint16_t>(y1 - y0)});
    }
    const xcb_xfixes_region_t shape = xcb_generate_id(c);
    xcb_xfixes_create_region(c, shape, static_cast<uint32_t>(rects.size()), rects.data());
    xcb_xfixes_set_window_shape_region(c, static_cast<xcb_window_t>(window->winId()), XCB_SHAPE_SK_INPUT, 0, 0, shape);
    xcb_xfixes_destroy_region(c, shape);
    xcb_flush(c);
}

} // namespace zandrel::platform::x11
