#include "platform/x11/screen/X11MarkedRequests.h"

#include <mutex>

namespace zandrel::platform::x11 {

namespace {

std::mutex g_hookMutex;
std::function<void()> g_beforeMarker;

} // namespace

std::uint32_t sendMarked(XcbConnection& e, const std::function<void()>& requests)
{
    // Held only while the server works through these few requests: the ungrab follows the marker
    // in the same write, and other programs wait no longer than that.
    xcb_grab_server(e.get());
    requests();
    std::function<void()> hook;
    {
        std::lock_guard lock(g_hookMutex);
        hook = g_beforeMarker;
    }
    if (hook) {
        xcb_flush(e.get());
        hook();
    }
    const xcb_get_input_focus_cookie_t marker = xcb_get_input_focus(e.get());
    xcb_ungrab_server(e.get());
    XcbPtr<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(e.get(), marker, nullptr));
    return marker.sequence;
}

void setBeforeMarkerForTests(std::function<void()> hook)
{
    std::lock_guard lock(g_hookMutex);
    g_beforeMarker = std::move(hook);
}

} // namespace zandrel::platform::x11
