#include "platform/x11/X11InstanceSelection.h"

#include "platform/x11/XcbConnection.h"

#include <algorithm>
#include <cstring>

namespace zandrel::platform::x11 {

namespace {

constexpr char kMessageType[] = "_ZANDREL_INSTANCE_MESSAGE";

// Ungrabs the server however the claim ends.
struct ServerGrab {
    xcb_connection_t* c;
    explicit ServerGrab(xcb_connection_t* connection) : c(connection) { xcb_grab_server(c); }
    ~ServerGrab()
    {
        xcb_ungrab_server(c);
        xcb_flush(c);
    }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;
};

Result<xcb_window_t> ownerOf(XcbConnection& connection, xcb_atom_t selection)
{
    xcb_connection_t* c = connection.get();
    auto reply = takeReply(xcb_get_selection_owner_reply, c, xcb_get_selection_owner(c, selection),
                           "cannot ask for the selection's owner");
    if (!reply)
        return reply.error();
    return reply.value()->owner;
}

} // namespace

Result<std::unique_ptr<X11InstanceSelection>> X11InstanceSelection::claim(const QByteArray& name, const char* display)
{
    using Claimed = Result<std::unique_ptr<X11InstanceSelection>>;
    auto opened = XcbConnection::open(display);
    if (!opened)
        return opened.error();
    std::shared_ptr<XcbConnection> connection = std::move(opened.value());
    xcb_connection_t* c = connection->get();
    const xcb_atom_t selection = connection->atom(name.constData());
    const xcb_atom_t message = connection->atom(kMessageType);
    if (selection == XCB_ATOM_NONE || message == XCB_ATOM_NONE)
        return Claimed::failure(QStringLiteral("the X server cannot name the selection"));
    std::unique_ptr<X11InstanceSelection> claimed(new X11InstanceSelection(connection, selection, message));

    // Made before the grab, so that the grab holds only the look and the take.
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {1}; // override-redirect: no window manager ever handles it
    if (Result<void> made =
            connection->check(xcb_create_window_checked(c, XCB_COPY_FROM_PARENT, window, connection->root(), -1, -1, 1,
                                                        1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                                        XCB_CW_OVERRIDE_REDIRECT, values),
                              "cannot make the selection's window");
        !made)
        return made.error();

    Result<xcb_window_t> owner = xcb_window_t(XCB_NONE);
    {
        const ServerGrab grab(c);
        owner = ownerOf(*connection, selection);
        if (owner && owner.value() == XCB_NONE) {
            xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
            owner = ownerOf(*connection, selection);
        }
    }
    if (!owner)
        return owner.error();
    if (owner.value() == window)
        claimed->m_window = window;
    else
        xcb_destroy_window(c, window);
    xcb_flush(c);
    return claimed;
}

X11InstanceSelection::X11InstanceSelection(std::shared_ptr<XcbConnection> connection, std::uint32_t selection,
                                           std::uint32_t message)
    : m_connection(std::move(connection)), m_selection(selection), m_message(message)
{
}

// Closing the connection gives up the selection and destroys the window.
X11InstanceSelection::~X11InstanceSelection() = default;

Result<void> X11InstanceSelection::send(const QByteArray& message)
{
    if (owned())
        return Result<void>::failure(QStringLiteral("this program owns the selection itself"));
    if (message.size() > maxMessage)
        return Result<void>::failure(QStringLiteral("the message is too long"));
    const Result<xcb_window_t> owner = ownerOf(*m_connection, m_selection);
    if (!owner)
        return owner.error();
    if (owner.value() == XCB_NONE)
        return Result<void>::failure(QStringLiteral("the running program has ended"));
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = owner.value();
    event.type = m_message;
    std::memcpy(event.data.data8, message.constData(), std::size_t(message.size()));
    // No event mask: the event goes to the client that made the window, whatever it selected.
    xcb_connection_t* c = m_connection->get();
    return m_connection->check(
        xcb_send_event_checked(c, 0, owner.value(), XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event)),
        "cannot reach the running program");
}

int X11InstanceSelection::descriptor() const { return xcb_get_file_descriptor(m_connection->get()); }

std::vector<QByteArray> X11InstanceSelection::receive()
{
    std::vector<QByteArray> messages;
    xcb_connection_t* c = m_connection->get();
    while (XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
            if (m->window != m_window || m->type != m_message || m->format != 8)
                break;
            const auto* data = reinterpret_cast<const char*>(m->data.data8);
            messages.emplace_back(data, int(std::find(data, data + maxMessage, '\0') - data));
            break;
        }
        case XCB_SELECTION_CLEAR:
            if (reinterpret_cast<const xcb_selection_clear_event_t*>(event.get())->selection == m_selection)
                m_taken = true;
            break;
        case XCB_SELECTION_REQUEST: {
            // The selection carries no data: every conversion is refused, so no asker waits.
            const auto* request = reinterpret_cast<const xcb_selection_request_event_t*>(event.get());
            xcb_selection_notify_event_t refusal{};
            refusal.response_type = XCB_SELECTION_NOTIFY;
            refusal.time = request->time;
            refusal.requestor = request->requestor;
            refusal.selection = request->selection;
            refusal.target = request->target;
            refusal.property = XCB_ATOM_NONE;
            xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&refusal));
            xcb_flush(c);
            break;
        }
        default:
            break;
        }
    }
    return messages;
}

bool X11InstanceSelection::lost() const { return m_taken || m_connection->failed(); }

} // namespace zandrel::platform::x11
