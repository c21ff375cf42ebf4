#include "platform/x11/X11ClipboardReader.h"

#include "platform/x11/XcbConnection.h"

#include <poll.h>

#include <cstring>
#include <vector>

namespace zandrel::platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// One selection transfer on a connection of its own, by the rules clients follow between each
// other (ICCCM): convert the selection into a property of our window, read it, and for a large
// answer the INCR protocol of chunks, each announced by a new value of the property.
class SelectionTransfer {
public:
    SelectionTransfer(std::shared_ptr<XcbConnection> connection, Clock::time_point deadline)
        : m_x(std::move(connection)), m_c(m_x->get()), m_deadline(deadline)
    {
    }

    ~SelectionTransfer()
    {
        if (m_window)
            xcb_destroy_window(m_c, m_window);
        xcb_flush(m_c);
    }

    Result<QByteArray> run(const QByteArray& mimeType)
    {
        const xcb_atom_t clipboard = m_x->atom("CLIPBOARD");
        const xcb_atom_t target = m_x->atom(mimeType.constData());
        m_property = m_x->atom("ZANDREL_CLIPBOARD_READ_BACK");
        m_incr = m_x->atom("INCR");
        if (!clipboard || !target || !m_property || !m_incr)
            return Error{QStringLiteral("the X server could not name the clipboard's atoms")};

        auto owner =
            takeReply(xcb_get_selection_owner_reply, m_c, xcb_get_selection_owner(m_c, clipboard), "GetSelectionOwner");
        if (!owner)
            return owner.error();
        if (owner.value()->owner == XCB_NONE)
            return Error{QStringLiteral("nobody owns the clipboard")};

        m_window = xcb_generate_id(m_c);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        Result<void> made = m_x->check(xcb_create_window_checked(m_c, XCB_COPY_FROM_PARENT, m_window, m_x->root(), 0, 0,
                                                                 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                                                                 XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events),
                                       "CreateWindow");
        if (!made) {
            m_window = 0;
            return made.error();
        }

        xcb_convert_selection(m_c, m_window, clipboard, target, m_property, XCB_CURRENT_TIME);
        xcb_flush(m_c);

        XcbPtr<xcb_generic_event_t> notify = waitFor([&](const xcb_generic_event_t& e) {
            return (e.response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
                reinterpret_cast<const xcb_selection_notify_event_t&>(e).requestor == m_window;
        });
        if (!notify)
            return Error{noAnswerText()};
        if (reinterpret_cast<const xcb_selection_notify_event_t*>(notify.get())->property == XCB_NONE)
            return Error{QStringLiteral("the clipboard's owner does not offer %1").arg(QString::fromLatin1(mimeType))};

        auto first = takeProperty();
        if (!first)
            return first.error();
        Result<QByteArray> data = first.value()->type == m_incr ? readIncrementally() : bytesOf(*first.value());
        // Qt's owner answers a type it does not hold with an empty property rather than a refusal.
        if (data && data.value().isEmpty())
            return Error{QStringLiteral("the clipboard's owner does not offer %1").arg(QString::fromLatin1(mimeType))};
        return data;
    }

private:
    // Why waitFor() came back empty.
    QString noAnswerText() const
    {
        if (xcb_connection_has_error(m_c))
            return QStringLiteral("the X connection was lost");
        return QStringLiteral("the clipboard's owner did not answer in time");
    }

    // Reads the property whole and deletes it, which tells an INCR sender to go on.
    Result<XcbPtr<xcb_get_property_reply_t>> takeProperty()
    {
        const xcb_get_property_cookie_t cookie =
            xcb_get_property(m_c, 1, m_window, m_property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4);
        return takeReply(xcb_get_property_reply, m_c, cookie, "GetProperty");
    }

    static QByteArray bytesOf(xcb_get_property_reply_t& reply)
    {
        const int length = xcb_get_property_value_length(&reply);
        return QByteArray(static_cast<const char*>(xcb_get_property_value(&reply)), length);
    }

    Result<QByteArray> readIncrementally()
    {
        QByteArray data;
        for (;;) {
            XcbPtr<xcb_generic_event_t> event = waitFor([&](const xcb_generic_event_t& e) {
                if ((e.response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
                    return false;
                const auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(e);
                return p.window == m_window && p.atom == m_property && p.state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!event)
                return Error{noAnswerText()};
            auto chunk = takeProperty();
            if (!chunk)
                return chunk.error();
            // An empty chunk ends the transfer.
            if (xcb_get_property_value_length(chunk.value().get()) == 0)
                return data;
            data += bytesOf(*chunk.value());
        }
    }

    // The next event that matches, dropping the others; nothing once the deadline has passed.
    template <typename Match>
    XcbPtr<xcb_generic_event_t> waitFor(Match matches)
    {
        for (;;) {
            while (XcbPtr<xcb_generic_event_t> e{xcb_poll_for_event(m_c)}) {
                if (matches(*e))
                    return e;
            }
            if (xcb_connection_has_error(m_c))
                return nullptr;
            // Rounded up: a wait cut short by a fraction of a millisecond would count as no answer
            // while the deadline has not come yet.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_deadline - Clock::now());
            if (left.count() <= 0)
                return nullptr;
            pollfd fd{xcb_get_file_descriptor(m_c), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 100)));
        }
    }

    std::shared_ptr<XcbConnection> m_x;
    xcb_connection_t* m_c;
    Clock::time_point m_deadline;
    xcb_window_t m_window = 0;
    xcb_atom_t m_property = XCB_NONE;
    xcb_atom_t m_incr = XCB_NONE;
};

} // namespace

X11ClipboardReader::X11ClipboardReader(QByteArray displayName) : m_displayName(std::move(displayName)) {}

Result<QByteArray> X11ClipboardReader::read(const QString& mimeType, Clock::time_point deadline)
{
    auto connection = XcbConnection::open(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
    if (!connection)
        return connection.error();
    return SelectionTransfer(connection.value(), deadline).run(mimeType.toLatin1());
}

Result<QStringList> X11ClipboardReader::targets(Clock::time_point deadline)
{
    auto connection = XcbConnection::open(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
    if (!connection)
        return connection.error();
    const Result<QByteArray> atoms = SelectionTransfer(connection.value(), deadline).run("TARGETS");
    if (!atoms)
        return atoms.error();
    // A list of 32-bit atoms, named on the same connection: all requests first, then the replies.
    xcb_connection_t* c = connection.value()->get();
    const QByteArray& bytes = atoms.value();
    const auto count = static_cast<std::size_t>(bytes.size()) / sizeof(xcb_atom_t);
    std::vector<xcb_get_atom_name_cookie_t> cookies;
    cookies.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        xcb_atom_t atom = XCB_NONE;
        std::memcpy(&atom, bytes.constData() + i * sizeof(xcb_atom_t), sizeof atom);
        cookies.push_back(xcb_get_atom_name(c, atom));
    }
    QStringList names;
    for (const xcb_get_atom_name_cookie_t cookie : cookies) {
        XcbPtr<xcb_get_atom_name_reply_t> reply(xcb_get_atom_name_reply(c, cookie, nullptr));
        if (reply)
            names << QString::fromLatin1(xcb_get_atom_name_name(reply.get()),
                                         xcb_get_atom_name_name_length(reply.get()));
    }
    return names;
}

} // namespace zandrel::platform::x11
