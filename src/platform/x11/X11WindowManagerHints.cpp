#include "platform/x11/X11WindowManagerHints.h"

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

void sendToRoot(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_atom_t type,
                std::initializer_list<uint32_t> data)
{
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof(event));
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window;
    event.type = type;
    int i = 0;
    for (uint32_t d : data)
        event.data.data32[i++] = d;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
}

} // namespace

void X11WindowManagerHints::showOnAllDesktops(QWindow* window)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !window)
        return;
    xcb_connection_t* c = x11->connection();
    const auto w = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t state = internAtom(c, "_NET_WM_STATE");
    const xcb_atom_t sticky = internAtom(c, "_NET_WM_STATE_STICKY");
    const xcb_atom_t desktop = internAtom(c, "_NET_WM_DESKTOP");
    if (state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE || desktop == XCB_ATOM_NONE)
        return;
    constexpr uint32_t allDesktops = 0xFFFFFFFF;
    constexpr uint32_t netWmStateAdd = 1;
    constexpr uint32_t sourceApplication = 1;

    if (!window->isVisible()) {
        // Read when the window manager takes the window on. Qt merges its own _NET_WM_STATE
        // atoms into what it finds on an unmapped window, so the sticky state survives show().
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
        xcb_change_property(c, XCB_PROP_MODE_APPEND, w, state, XCB_ATOM_ATOM, 32, 1, &sticky);
    } else if (const xcb_window_t root = rootOf(c, w); root != XCB_WINDOW_NONE) {
        sendToRoot(c, root, w, state, {netWmStateAdd, sticky, XCB_ATOM_NONE, sourceApplication, 0});
        sendToRoot(c, root, w, desktop, {allDesktops, sourceApplication, 0, 0, 0});
    }
    xcb_flush(c);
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
