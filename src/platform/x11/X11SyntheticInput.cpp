#include "platform/x11/X11SyntheticInput.h"

#include "base/Geometry.h"
#include "platform/x11/X11ScreenSource.h"
#include "platform/x11/XcbConnection.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <poll.h>

namespace zandrel::platform::x11 {

namespace {

// How long a program may take to answer a ping before it counts as hung. A loaded machine
// delays an answer by a second or so; only a program that stopped reading takes this long.
constexpr std::chrono::seconds kAnswerBound{10};

// Root events a ping's answer may come as: Qt sends it with StructureNotify, others with
// SubstructureNotify (both with SubstructureRedirect, for the window manager).
constexpr std::uint32_t kAnswerMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;

bool hasProperty(XcbConnection& c, xcb_window_t window, xcb_atom_t property)
{
    const XcbPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c.get(), xcb_get_property(c.get(), 0, window, property, XCB_ATOM_ANY, 0, 0), nullptr));
    return reply && reply->type != XCB_ATOM_NONE;
}

bool listsAtom(XcbConnection& c, xcb_window_t window, xcb_atom_t property, xcb_atom_t wanted)
{
    const XcbPtr<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c.get(), xcb_get_property(c.get(), 0, window, property, XCB_ATOM_ATOM, 0, 64), nullptr));
    if (!reply || reply->format != 32)
        return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    return std::find(atoms, atoms + count, wanted) != atoms + count;
}

} // namespace

Result<std::unique_ptr<X11SyntheticInput>> X11SyntheticInput::open(X11ScreenSource& source, const char* displayName)
{
    auto connection = XcbConnection::open(displayName);
    if (!connection)
        return Result<std::unique_ptr<X11SyntheticInput>>(connection.error());
    return Result<std::unique_ptr<X11SyntheticInput>>(
        std::unique_ptr<X11SyntheticInput>(new X11SyntheticInput(source, connection.value())));
}

X11SyntheticInput::X11SyntheticInput(X11ScreenSource& source, std::shared_ptr<XcbConnection> connection)
    : m_source(source), m_connection(std::move(connection)), m_ownIds(toolkitIds())
{
}

X11SyntheticInput::~X11SyntheticInput() = default;

bool X11SyntheticInput::isAvailable() { return m_connection->hasXTest() && !m_connection->failed(); }

Result<QPoint> X11SyntheticInput::toPixels(QPointF location)
{
    auto displays = m_source.displayGeometries();
    if (!displays)
        return Result<QPoint>(displays.error());
    const X11ScreenSource::DisplayGeometry* on = &displays.value().front();
    for (const auto& d : displays.value())
        if (Geometry::containsPoint(d.display.frame, location)) {
            on = &d;
            break;
        }
    const QPointF px = (location - on->display.frame.topLeft()) * on->scale + QPointF(on->pixelRect.topLeft());
    return QPoint(int(Geometry::roundHalfAway(px.x())), int(Geometry::roundHalfAway(px.y())));
}

Result<void> X11SyntheticInput::moveTo(QPoint px)
{
    XcbConnection& c = *m_connection;
    return c.check(xcb_test_fake_input_checked(c.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, c.root(),
                                               std::int16_t(px.x()), std::int16_t(px.y()), 0),
                   "XTest motion");
}

xcb_window_t X11SyntheticInput::pingableClientUnderPointer()
{
    XcbConnection& c = *m_connection;
    const xcb_atom_t wmState = c.atom("WM_STATE");
    xcb_window_t client = 0, topLevel = 0;
    // Down from the root through the windows the pointer is in: a window manager's frame holds
    // the client window.
    for (xcb_window_t w = c.root(); client == 0;) {
        const XcbPtr<xcb_query_pointer_reply_t> p(
            xcb_query_pointer_reply(c.get(), xcb_query_pointer(c.get(), w), nullptr));
        if (!p || p->child == XCB_NONE)
            break;
        w = p->child;
        if (topLevel == 0)
            topLevel = w;
        if (hasProperty(c, w, wmState))
            client = w;
    }
    if (client == 0)
        client = topLevel; // no window manager: the root's children are the clients
    if (client == 0 || m_ownIds.owns(client))
        return 0;
    return listsAtom(c, client, c.atom("WM_PROTOCOLS"), c.atom("_NET_WM_PING")) ? client : 0;
}

bool X11SyntheticInput::hasRead(xcb_window_t client)
{
    XcbConnection& c = *m_connection;
    const xcb_atom_t protocols = c.atom("WM_PROTOCOLS"), pingAtom = c.atom("_NET_WM_PING");
    const std::uint32_t serial = ++m_pingSerial;
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = client;
    message.type = protocols;
    message.data.data32[0] = pingAtom;
    message.data.data32[1] = serial; // stands for the timestamp, which the answer carries back
    message.data.data32[2] = client;
    xcb_send_event(c.get(), 0, client, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    xcb_flush(c.get());
    const auto deadline = std::chrono::steady_clock::now() + kAnswerBound;
    for (;;) {
        while (XcbPtr<xcb_generic_event_t> e{xcb_poll_for_event(c.get())}) {
            if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                continue;
            const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(e.get());
            if (answer->window == c.root() && answer->type == protocols && answer->data.data32[0] == pingAtom &&
                answer->data.data32[1] == serial)
                return true;
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (c.failed() || left.count() <= 0)
            return false;
        pollfd fd{xcb_get_file_descriptor(c.get()), POLLIN, 0};
        ::poll(&fd, 1, int(std::min<std::chrono::milliseconds::rep>(left.count(), 1000)));
    }
}

Result<void> X11SyntheticInput::scrollStep(QPointF location, int lines)
{
    if (!isAvailable())
        return Result<void>::failure(QStringLiteral("the X server has no XTest extension"));
    if (lines == 0)
        return {};
    XcbConnection& c = *m_connection;
    auto pointer = takeReply(xcb_query_pointer_reply, c.get(), xcb_query_pointer(c.get(), c.root()), "QueryPointer");
    if (!pointer)
        return Result<void>(pointer.error());
    const QPoint back(pointer.value()->root_x, pointer.value()->root_y);
    auto target = toPixels(location);
    if (!target)
        return Result<void>(target.error());
    if (auto moved = moveTo(target.value()); !moved)
        return moved;
    // X has no wheel amount: one click of button 5 (towards the content's end) or 4, which
    // toolkits turn into about three lines.
    const std::uint8_t button = lines < 0 ? 5 : 4;
    // A toolkit takes a wheel click only over a window it has seen the pointer enter, and drops
    // one it reads only after the pointer has left again (Qt does). How soon a program reads its
    // events is its scheduler's business: a program that answers pings is asked whether it has
    // read the crossing before the click is posted, and whether it has read the click before
    // the pointer is put back. The answers come through the root window.
    const std::uint32_t answers = kAnswerMask;
    xcb_change_window_attributes(c.get(), c.root(), XCB_CW_EVENT_MASK, &answers);
    const xcb_window_t client = pingableClientUnderPointer(); // a round trip: the pointer is there
    const bool asked = client != 0 && hasRead(client);
    if (!asked) {
        // A program that cannot be asked (or this process, which reads its events only once
        // this step returns) gets the moments that served before.
        c.sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    xcb_test_fake_input(c.get(), XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    auto released =
        c.check(xcb_test_fake_input_checked(c.get(), XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0),
                "XTest wheel");
    // Put the pointer back: area captures include it, and left over the area it would be stamped
    // into every frame of the scrolling capture.
    if (asked) {
        (void)hasRead(client);
    } else {
        c.sync();
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    const std::uint32_t none = 0;
    xcb_change_window_attributes(c.get(), c.root(), XCB_CW_EVENT_MASK, &none);
    c.sync();
    while (XcbPtr<xcb_generic_event_t> e{xcb_poll_for_event(c.get())}) {}
    auto restored = moveTo(back);
    if (!released)
        return released;
    return restored;
}

Result<void> X11SyntheticInput::warpPointer(QPointF location)
{
    if (!isAvailable())
        return Result<void>::failure(QStringLiteral("the X server has no XTest extension"));
    auto target = toPixels(location);
    if (!target)
        return Result<void>(target.error());
    return moveTo(target.value());
}

Result<QPointF> X11SyntheticInput::pointerLocation()
{
    XcbConnection& c = *m_connection;
    auto pointer = takeReply(xcb_query_pointer_reply, c.get(), xcb_query_pointer(c.get(), c.root()), "QueryPointer");
    if (!pointer)
        return Result<QPointF>(pointer.error());
    auto displays = m_source.displayGeometries();
    if (!displays)
        return Result<QPointF>(displays.error());
    const QPoint px(pointer.value()->root_x, pointer.value()->root_y);
    const X11ScreenSource::DisplayGeometry* on = &displays.value().front();
    for (const auto& d : displays.value())
        if (d.pixelRect.contains(px)) {
            on = &d;
            break;
        }
    return QPointF(px - on->pixelRect.topLeft()) / on->scale + on->display.frame.topLeft();
}

} // namespace zandrel::platform::x11
