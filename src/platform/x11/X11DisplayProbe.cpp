/*
 * Counts monitors over a short-lived xcb connection of its own. It finds the root of the screen
 * xcb_connect chose, then asks RandR 1.5 for that root's monitors. When RandR is absent, older
 * than 1.5 or gives no reply, the number of root screens stands in.
 */
#include "platform/x11/X11DisplayProbe.h"

#include "platform/x11/XcbConnection.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <memory>

namespace zandrel::platform::x11 {

namespace {

// Lets the unique_ptr disconnect on every return path, the error-object case included.
struct ConnectionCloser {
    void operator()(xcb_connection_t* c) const { xcb_disconnect(c); }
};

} // namespace

int x11DisplayCount()
{
    int screenNumber = 0;
    // xcb_connect hands back an error object, never null, when DISPLAY is unset or unreachable;
    // it still has to be disconnected.
    const std::unique_ptr<xcb_connection_t, ConnectionCloser> c(xcb_connect(nullptr, &screenNumber));
    if (xcb_connection_has_error(c.get()))
        return 0;

    const xcb_setup_t* setup = xcb_get_setup(c.get());
    const int roots = xcb_setup_roots_length(setup);
    if (roots <= 0 || screenNumber >= roots)
        return 0;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // Walks to the screen xcb_connect chose; the check above keeps screenNumber inside the roots.
    for (int i = 0; i < screenNumber; ++i)
        xcb_screen_next(&it);
    const xcb_window_t root = it.data->root;

    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c.get(), &xcb_randr_id);
    if (!randr || !randr->present)
        return roots;
    const XcbPtr<xcb_randr_query_version_reply_t> version(
        xcb_randr_query_version_reply(c.get(), xcb_randr_query_version(c.get(), 1, 5), nullptr));
    if (!version || version->major_version < 1 || (version->major_version == 1 && version->minor_version < 5))
        return roots;
    // The last argument, 1, asks for active monitors only.
    const XcbPtr<xcb_randr_get_monitors_reply_t> monitors(
        xcb_randr_get_monitors_reply(c.get(), xcb_randr_get_monitors(c.get(), root, 1), nullptr));
    if (!monitors)
        return roots;
    return static_cast<int>(monitors->nMonitors);
}

} // namespace zandrel::platform::x11
