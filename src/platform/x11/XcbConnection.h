// One connection to the X server with the extensions the capture code uses, RAII for xcb's C
// handles, and checked requests that turn X errors into error values.
//
// xcb connections are thread-safe, so one connection serves every thread that only sends
// requests and reads replies. Code that waits for events opens a connection of its own: events
// go to whichever thread polls first.
#pragma once

#include "base/Result.h"

#include <xcb/xcb.h>

#include <QRect>
#include <QString>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace zandrel::platform::x11 {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// A reply or error that xcb allocated with malloc.
template <typename T>
using XcbPtr = std::unique_ptr<T, FreeDeleter>;

// A readable description of an X error ("BadWindow (3) in request 20").
QString describeXError(const xcb_generic_error_t& error);

// The resource ids of this process's own toolkit (Qt) connection: windows made through it are
// ours even where they carry no _NET_WM_PID. Owns nothing without a Qt application on X11.
struct ToolkitIds {
    std::uint32_t base = 0, mask = 0;
    bool owns(std::uint32_t id) const { return mask != 0 && (id & ~mask) == base; }
};
ToolkitIds toolkitIds();

class XcbConnection {
public:
    // Connects to `displayName` (nothing = $DISPLAY) and queries the extensions.
    static Result<std::shared_ptr<XcbConnection>> open(const char* displayName = nullptr);

    ~XcbConnection();
    XcbConnection(const XcbConnection&) = delete;
    XcbConnection& operator=(const XcbConnection&) = delete;

    xcb_connection_t* get() const { return m_connection; }
    xcb_screen_t* screen() const { return m_screen; }
    xcb_window_t root() const { return m_screen->root; }
    int screenNumber() const { return m_screenNumber; }
    QRect rootRect() const { return {0, 0, m_screen->width_in_pixels, m_screen->height_in_pixels}; }

    bool hasShm() const { return m_hasShm; }
    bool hasXFixes() const { return m_hasXFixes; }
    bool hasComposite() const { return m_hasComposite; }
    bool hasDamage() const { return m_hasDamage; }
    bool hasRandr() const { return m_hasRandr; }
    bool hasXTest() const { return m_hasXTest; }
    std::uint8_t damageEventBase() const { return m_damageEventBase; }

    // Interned atom, cached; XCB_ATOM_NONE when the server cannot make it.
    xcb_atom_t atom(const char* name);

    // Whether a compositing manager runs on the screen (it owns _NET_WM_CM_Sn): it keeps every
    // window's pixels, covered ones too, and blends translucent ones.
    bool compositingManagerRuns();

    // Bits per pixel of the server's pixmap format for `depth`, 0 when it has none.
    int bitsPerPixel(int depth) const;
    bool lsbFirst() const;

    // Checks a request made with the _checked variant: ok, or the error's description.
    Result<void> check(xcb_void_cookie_t cookie, const char* what);

    // A round trip: every request sent before has been processed by the server.
    void sync();

    bool failed() const { return xcb_connection_has_error(m_connection) != 0; }

private:
    XcbConnection(xcb_connection_t* connection, xcb_screen_t* screen, int screenNumber);
    void queryExtensions();

    xcb_connection_t* m_connection;
    xcb_screen_t* m_screen;
    int m_screenNumber;
    bool m_hasShm = false;
    bool m_hasXFixes = false;
    bool m_hasComposite = false;
    bool m_hasDamage = false;
    bool m_hasRandr = false;
    bool m_hasXTest = false;
    std::uint8_t m_damageEventBase = 0;
    std::mutex m_atomMutex;
    std::unordered_map<std::string, xcb_atom_t> m_atoms;
};

// The reply to `cookie` through xcb's reply function, or the X error's description prefixed
// with `what`. The reply function is called here rather than by the caller inside an argument
// list: there the order of evaluation is open, and GCC reads the error variable before the call
// has set it, losing the error's reason (and leaking it).
template <typename Reply, typename Cookie>
Result<XcbPtr<Reply>> takeReply(Reply* (*replyFunction)(xcb_connection_t*, Cookie, xcb_generic_error_t**),
                                xcb_connection_t* connection, Cookie cookie, const char* what)
{
    xcb_generic_error_t* error = nullptr;
    XcbPtr<Reply> r(replyFunction(connection, cookie, &error));
    XcbPtr<xcb_generic_error_t> e(error);
    if (e)
        return Result<XcbPtr<Reply>>::failure(
            QStringLiteral("%1: %2").arg(QString::fromLatin1(what), describeXError(*e)));
    if (!r)
        return Result<XcbPtr<Reply>>::failure(
            QStringLiteral("%1: no reply (connection lost)").arg(QString::fromLatin1(what)));
    return Result<XcbPtr<Reply>>(std::move(r));
}

// Whether a focus names a window to give the keyboard back to: not None, PointerRoot or the root.
bool namesWindow(xcb_window_t focus, xcb_window_t root);

// Gives the keyboard back to `window`, which had it before a window of ours (`leftBy`) took it
// and went: only where the focus, read on `c` now, is where that left it (on no window, or still
// on `leftBy`), not where another window took it meanwhile, and only while `window` shows.
void giveKeyboardBack(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_window_t leftBy);

} // namespace zandrel::platform::x11
