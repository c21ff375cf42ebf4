/*
 * Owns one xcb connection to a display and the screen it names. open connects, picks that screen
 * and then queries extensions once, and the flags that query sets are what the accessors report
 * afterwards. atom caches interned atoms under a mutex. check and sync block until the server has
 * handled earlier requests. Free helpers describe X errors, read the id range of Qt's own
 * connection, and hand the keyboard focus back to a window.
 */
#include "platform/x11/XcbConnection.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <QGuiApplication>

#include <iterator>

namespace zandrel::platform::x11 {

namespace {

const char* errorName(int code)
{
    // Indexed by the core error code 0 to 17; any other code, such as an extension's, gets the
    // generic name.
    static const char* const names[] = {"Success",   "BadRequest", "BadValue",         "BadWindow", "BadPixmap",
                                        "BadAtom",   "BadCursor",  "BadFont",          "BadMatch",  "BadDrawable",
                                        "BadAccess", "BadAlloc",   "BadColor",         "BadGC",     "BadIDChoice",
                                        "BadName",   "BadLength",  "BadImplementation"};
    if (code >= 0 && code < int(std::size(names)))
        return names[code];
    return "extension error";
}

} // namespace

// Empty ids when no Qt application runs or it is not on the xcb platform.
ToolkitIds toolkitIds()
{
    if (!qGuiApp)
        return {};
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* qt = x11 ? x11->connection() : nullptr;
    if (!qt)
        return {};
    const xcb_setup_t* setup = xcb_get_setup(qt);
    // The resource id base and mask that Qt's own connection allocates its window ids from, read
    // from its setup.
    return {setup->resource_id_base, setup->resource_id_mask};
}

QString describeXError(const xcb_generic_error_t& error)
{
    return QStringLiteral("%1 (%2) in request %3.%4")
        .arg(QString::fromLatin1(errorName(error.error_code)))
        .arg(error.error_code)
        .arg(error.major_code)
        .arg(error.minor_code);
}

Result<std::shared_ptr<XcbConnection>> XcbConnection::open(const char* displayName)
{
    int screenNumber = 0;
    // xcb_connect reports the screen named in the display string, for example 1 for ":0.1", or 0
    // when none is named.
    xcb_connection_t* c = xcb_connect(displayName, &screenNumber);
    // A failed connect can return a connection object in an error state, which still has to be
    // disconnected.
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return Result<std::shared_ptr<XcbConnection>>::failure(
            QStringLiteral("cannot connect to the X display %1")
                .arg(QString::fromLocal8Bit(displayName ? displayName : qgetenv("DISPLAY").constData())));
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // A screen number past the server's last root leaves it.rem at 0, which the next check
    // reports.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem) {
        xcb_disconnect(c);
        return Result<std::shared_ptr<XcbConnection>>::failure(
            QStringLiteral("the X display has no screen %1").arg(screenNumber));
    }
    // The screen pointer points into the setup data that the connection holds, so it is valid for
    // as long as this object lives.
    std::shared_ptr<XcbConnection> connection(new XcbConnection(c, it.data, screenNumber));
    connection->queryExtensions();
    return connection;
}

XcbConnection::XcbConnection(xcb_connection_t* connection, xcb_screen_t* screen, int screenNumber)
    : m_connection(connection), m_screen(screen), m_screenNumber(screenNumber)
{
}

// Shared through shared_ptr, so the display is closed when its last owner lets go.
XcbConnection::~XcbConnection() { xcb_disconnect(m_connection); }

void XcbConnection::queryExtensions()
{
    // Prefetch all extension data in one round trip, then negotiate versions: XFixes, Composite
    // and Damage refuse requests from a client that did not announce its version.
    xcb_prefetch_extension_data(m_connection, &xcb_shm_id);
    xcb_prefetch_extension_data(m_connection, &xcb_xfixes_id);
    xcb_prefetch_extension_data(m_connection, &xcb_composite_id);
    xcb_prefetch_extension_data(m_connection, &xcb_damage_id);
    xcb_prefetch_extension_data(m_connection, &xcb_randr_id);
    xcb_prefetch_extension_data(m_connection, &xcb_test_id);
    auto present = [this](xcb_extension_t* ext) {
        const xcb_query_extension_reply_t* r = xcb_get_extension_data(m_connection, ext);
        return r && r->present;
    };
    m_hasShm = present(&xcb_shm_id);
    m_hasRandr = present(&xcb_randr_id);
    m_hasXTest = present(&xcb_test_id);
    // The event base comes from presence alone; m_hasDamage still waits for the version reply
    // below.
    if (present(&xcb_damage_id))
        m_damageEventBase = xcb_get_extension_data(m_connection, &xcb_damage_id)->first_event;

    // All version requests are sent before any reply is read; a cookie with sequence 0 marks a
    // query that was never sent.
    auto xfixes =
        present(&xcb_xfixes_id) ? xcb_xfixes_query_version(m_connection, 4, 0) : xcb_xfixes_query_version_cookie_t{0};
    auto composite = present(&xcb_composite_id) ? xcb_composite_query_version(m_connection, 0, 4)
                                                : xcb_composite_query_version_cookie_t{0};
    auto damage =
        present(&xcb_damage_id) ? xcb_damage_query_version(m_connection, 1, 1) : xcb_damage_query_version_cookie_t{0};
    auto randr = m_hasRandr ? xcb_randr_query_version(m_connection, 1, 5) : xcb_randr_query_version_cookie_t{0};
    if (xfixes.sequence) {
        XcbPtr<xcb_xfixes_query_version_reply_t> r(xcb_xfixes_query_version_reply(m_connection, xfixes, nullptr));
        // XFixes counts only at major version 2 or later.
        m_hasXFixes = r && r->major_version >= 2;
    }
    if (composite.sequence) {
        XcbPtr<xcb_composite_query_version_reply_t> r(
            xcb_composite_query_version_reply(m_connection, composite, nullptr));
        // Composite counts at version 0.2 or later.
        m_hasComposite = r && (r->major_version > 0 || r->minor_version >= 2);
    }
    if (damage.sequence) {
        XcbPtr<xcb_damage_query_version_reply_t> r(xcb_damage_query_version_reply(m_connection, damage, nullptr));
        m_hasDamage = r != nullptr;
    }
    if (randr.sequence) {
        XcbPtr<xcb_randr_query_version_reply_t> r(xcb_randr_query_version_reply(m_connection, randr, nullptr));
        // Monitors need RandR 1.5; older servers get the whole root as one display.
        m_hasRandr = r && (r->major_version > 1 || r->minor_version >= 5);
    }
}

// Only successful replies are cached, so a failed lookup returns XCB_ATOM_NONE and is tried again
// on the next call.
xcb_atom_t XcbConnection::atom(const char* name)
{
    std::lock_guard lock(m_atomMutex);
    auto it = m_atoms.find(name);
    if (it != m_atoms.end())
        return it->second;
    auto cookie = xcb_intern_atom(m_connection, 0, std::uint16_t(std::strlen(name)), name);
    XcbPtr<xcb_intern_atom_reply_t> r(xcb_intern_atom_reply(m_connection, cookie, nullptr));
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (r)
        m_atoms.emplace(name, a);
    return a;
}

bool XcbConnection::compositingManagerRuns()
{
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(m_screenNumber);
    // The selection name carries this connection's screen number, for example _NET_WM_CM_S0 for
    // screen 0.
    const xcb_atom_t selection = atom(name.constData());
    const XcbPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(m_connection, xcb_get_selection_owner(m_connection, selection), nullptr));
    return owner && owner->owner != XCB_NONE;
}

// Returns 0 when the server lists no pixmap format for the depth.
int XcbConnection::bitsPerPixel(int depth) const
{
    const xcb_setup_t* setup = xcb_get_setup(m_connection);
    for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem; xcb_format_next(&it))
        if (it.data->depth == depth)
            return it.data->bits_per_pixel;
    return 0;
}

bool XcbConnection::lsbFirst() const
{
    return xcb_get_setup(m_connection)->image_byte_order == XCB_IMAGE_ORDER_LSB_FIRST;
}

Result<void> XcbConnection::check(xcb_void_cookie_t cookie, const char* what)
{
    // Waits for this request's outcome: a server error is reported first, then a connection that
    // has broken.
    XcbPtr<xcb_generic_error_t> e(xcb_request_check(m_connection, cookie));
    if (e)
        return Result<void>::failure(QStringLiteral("%1: %2").arg(QString::fromLatin1(what), describeXError(*e)));
    if (failed())
        return Result<void>::failure(QStringLiteral("%1: the X connection was lost").arg(QString::fromLatin1(what)));
    return {};
}

// A GetInputFocus round trip whose reply is discarded; once it returns, the server has processed
// every earlier request on this connection.
void XcbConnection::sync()
{
    XcbPtr<xcb_get_input_focus_reply_t> r(
        xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr));
}

bool namesWindow(xcb_window_t focus, xcb_window_t root)
{
    // True only for a real window: not None, not PointerRoot and not the root itself.
    return focus != XCB_NONE && focus != XCB_INPUT_FOCUS_POINTER_ROOT && focus != root;
}

void giveKeyboardBack(xcb_connection_t* c, xcb_window_t root, xcb_window_t window, xcb_window_t leftBy)
{
    const XcbPtr<xcb_get_input_focus_reply_t> now(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    // The focus is taken back only when it rests nowhere, on the root or on leftBy; another window
    // that holds it keeps it.
    if (!now || (namesWindow(now->focus, root) && now->focus != leftBy))
        return;
    const auto attributes =
        takeReply(xcb_get_window_attributes_reply, c, xcb_get_window_attributes(c, window), "GetWindowAttributes");
    // Only a viewable window can take the input focus, so an unmapped window is left alone.
    if (!attributes || attributes.value()->map_state != XCB_MAP_STATE_VIEWABLE)
        return;
    // Checked: the window may go between the look and the request; that is no error of ours.
    XcbPtr<xcb_generic_error_t>(
        xcb_request_check(c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME)));
}

} // namespace zandrel::platform::x11
