#include "platform/x11/screen/X11SyntheticInput.h"

#include "base/Geometry.h"
#include "base/SystemLog.h"
#include "platform/x11/XcbConnection.h"
#include "platform/x11/screen/X11ScreenSource.h"

#include <xcb/xinput.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace zandrel::platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;

// Root events a ping's answer may come as: Qt sends it with StructureNotify, others with
// SubstructureNotify (both with SubstructureRedirect, for the window manager).
constexpr std::uint32_t kAnswerMask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;

// The wheel's pointers are named after this, the process's id and a count: "<prefix><pid>.<n>".
constexpr char kPointerPrefix[] = "Zandrel wheel ";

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

Result<void> moveTo(XcbConnection& c, QPoint px)
{
    return c.check(xcb_test_fake_input_checked(c.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, c.root(),
                                               std::int16_t(px.x()), std::int16_t(px.y()), 0),
                   "XTest motion");
}

// The client window under the connection's pointer (the one a window manager marks with
// WM_STATE, else the root's child) when its program answers pings; 0 otherwise.
xcb_window_t pingableClientUnderPointer(XcbConnection& c)
{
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
    if (client == 0)
        return 0;
    return listsAtom(c, client, c.atom("WM_PROTOCOLS"), c.atom("_NET_WM_PING")) ? client : 0;
}

struct Device {
    xcb_input_device_id_t id = 0;
    std::string name;
};

// The master pointers the server has.
std::vector<Device> masterPointers(XcbConnection& c)
{
    std::vector<Device> found;
    const XcbPtr<xcb_input_xi_query_device_reply_t> reply(xcb_input_xi_query_device_reply(
        c.get(), xcb_input_xi_query_device(c.get(), XCB_INPUT_DEVICE_ALL_MASTER), nullptr));
    if (!reply)
        return found;
    for (auto it = xcb_input_xi_query_device_infos_iterator(reply.get()); it.rem; xcb_input_xi_device_info_next(&it))
        if (it.data->type == XCB_INPUT_DEVICE_TYPE_MASTER_POINTER)
            found.push_back({it.data->deviceid,
                             std::string(xcb_input_xi_device_info_name(it.data),
                                         std::size_t(xcb_input_xi_device_info_name_length(it.data)))});
    return found;
}

Result<void> removeMaster(XcbConnection& c, xcb_input_device_id_t pointer)
{
    xcb_input_remove_master_t change{};
    change.type = XCB_INPUT_HIERARCHY_CHANGE_TYPE_REMOVE_MASTER;
    change.len = sizeof change / 4;
    change.deviceid = pointer;
    change.return_mode = XCB_INPUT_CHANGE_MODE_FLOAT;
    return c.check(xcb_input_xi_change_hierarchy_checked(
                       c.get(), 1, reinterpret_cast<const xcb_input_hierarchy_change_t*>(&change)),
                   "XIChangeHierarchy (remove)");
}

// Pointers a process that ended without removing them left behind (it crashed or was killed):
// each would stay on the screen until the X session ends.
void removeLeftovers(XcbConnection& c)
{
    const std::string prefix = kPointerPrefix;
    for (const Device& d : masterPointers(c)) {
        if (d.name.compare(0, prefix.size(), prefix) != 0)
            continue;
        const long pid = std::strtol(d.name.c_str() + prefix.size(), nullptr, 10);
        if (pid > 0 && ::kill(pid_t(pid), 0) != 0 && errno == ESRCH)
            (void)removeMaster(c, d.id);
    }
}

// A new master pointer named `name`: its id.
Result<xcb_input_device_id_t> addMaster(XcbConnection& c, const std::string& name)
{
    // The change is its header, then the name padded to whole 4-byte units.
    std::vector<std::uint32_t> change((sizeof(xcb_input_add_master_t) + name.size() + 3) / 4, 0);
    auto* header = reinterpret_cast<xcb_input_add_master_t*>(change.data());
    header->type = XCB_INPUT_HIERARCHY_CHANGE_TYPE_ADD_MASTER;
    header->len = std::uint16_t(change.size());
    header->name_len = std::uint16_t(name.size());
    header->send_core = 1; // programs that read only core events see its wheel too
    header->enable = 1;
    std::memcpy(reinterpret_cast<char*>(change.data()) + sizeof(xcb_input_add_master_t), name.data(), name.size());
    if (auto added = c.check(xcb_input_xi_change_hierarchy_checked(
                                 c.get(), 1, reinterpret_cast<const xcb_input_hierarchy_change_t*>(change.data())),
                             "XIChangeHierarchy (add)");
        !added)
        return Result<xcb_input_device_id_t>(added.error());
    for (const Device& d : masterPointers(c))
        if (d.name == name + " pointer")
            return d.id;
    return Result<xcb_input_device_id_t>::failure(QStringLiteral("the new pointer is not listed"));
}

// Whether another client holds `pointer` grabbed (an open menu, a drag): asked by grabbing it
// and letting go at once.
bool isHeld(XcbConnection& c, xcb_input_device_id_t pointer)
{
    const std::uint32_t mask = 0;
    const XcbPtr<xcb_input_xi_grab_device_reply_t> reply(xcb_input_xi_grab_device_reply(
        c.get(),
        xcb_input_xi_grab_device(c.get(), c.root(), XCB_CURRENT_TIME, XCB_CURSOR_NONE, pointer,
                                 XCB_INPUT_GRAB_MODE_22_ASYNC, XCB_INPUT_GRAB_MODE_22_ASYNC, 0, 1, &mask),
        nullptr));
    if (!reply)
        return false;
    if (reply->status == XCB_GRAB_STATUS_SUCCESS) {
        xcb_input_xi_ungrab_device(c.get(), XCB_CURRENT_TIME, pointer);
        return false;
    }
    return reply->status == XCB_GRAB_STATUS_ALREADY_GRABBED || reply->status == XCB_GRAB_STATUS_FROZEN;
}

} // namespace

// The wheel's connection and pointer, touched on the wheel's thread only.
struct X11SyntheticInput::Wheel {
    std::shared_ptr<XcbConnection> connection; // its client pointer is `pointer`
    xcb_input_device_id_t pointer = 0; // 0 without XInput 2
    bool own = false; // `pointer` is the wheel's own, not the user's
    std::optional<QPoint> at; // where the own pointer is
    std::uint32_t pingSerial = 0x5a000000;
};

Result<std::unique_ptr<X11SyntheticInput>> X11SyntheticInput::open(X11ScreenSource& source, const char* displayName)
{
    auto connection = XcbConnection::open(displayName);
    if (!connection)
        return Result<std::unique_ptr<X11SyntheticInput>>(connection.error());
    return Result<std::unique_ptr<X11SyntheticInput>>(std::unique_ptr<X11SyntheticInput>(
        new X11SyntheticInput(source, connection.value(), displayName ? displayName : "")));
}

X11SyntheticInput::X11SyntheticInput(X11ScreenSource& source, std::shared_ptr<XcbConnection> connection,
                                     std::string displayName)
    : m_source(source),
      m_connection(std::move(connection)),
      m_displayName(std::move(displayName)),
      m_queue(QStringLiteral("wheel"))
{
}

X11SyntheticInput::~X11SyntheticInput()
{
    // A step still waiting for a program gives up; the wheel's pointer goes before the thread.
    m_stopping = true;
    m_queue.async([this] { closeWheel(); });
}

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

void X11SyntheticInput::scrollStep(QPointF location, int lines, Clock::time_point deadline, StepDone done)
{
    if (!isAvailable()) {
        done(Result<Step>::failure(QStringLiteral("the X server has no XTest extension")));
        return;
    }
    auto target = toPixels(location);
    if (!target) {
        done(Result<Step>(target.error()));
        return;
    }
    m_queue.async(
        [this, px = target.value(), lines, deadline, done = std::move(done)] { done(step(px, lines, deadline)); });
}

void X11SyntheticInput::whenPointerFree(std::function<void(bool held)> done)
{
    // Nobody tells a client that another client let a pointer go: it is asked until it is so.
    m_queue.async([this, done = std::move(done)] {
        bool held = false;
        while (m_wheel && m_wheel->pointer != 0 && !m_wheel->connection->failed() && !m_stopping &&
               isHeld(*m_wheel->connection, m_wheel->pointer)) {
            held = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        done(held);
    });
}

void X11SyntheticInput::endScrolling()
{
    m_queue.async([this] { closeWheel(); });
}

Result<void> X11SyntheticInput::openWheel()
{
    auto opened = XcbConnection::open(m_displayName.empty() ? nullptr : m_displayName.c_str());
    if (!opened)
        return Result<void>(opened.error());
    m_wheel = std::make_unique<Wheel>();
    Wheel& w = *m_wheel;
    w.connection = opened.value();
    XcbConnection& c = *w.connection;
    // Ping answers come through the root window.
    xcb_change_window_attributes(c.get(), c.root(), XCB_CW_EVENT_MASK, &kAnswerMask);
    const XcbPtr<xcb_input_xi_query_version_reply_t> version(
        xcb_input_xi_query_version_reply(c.get(), xcb_input_xi_query_version(c.get(), 2, 0), nullptr));
    if (!version || version->major_version < 2)
        return {}; // no XInput 2: steps move the user's pointer, and cannot tell an open menu
    removeLeftovers(c);
    static std::atomic<int> made = 0;
    const std::string name = kPointerPrefix + std::to_string(::getpid()) + '.' + std::to_string(++made);
    Result<xcb_input_device_id_t> added = addMaster(c, name);
    if (added) {
        if (auto set = c.check(xcb_input_xi_set_client_pointer_checked(c.get(), XCB_NONE, added.value()),
                               "XISetClientPointer");
            set) {
            w.pointer = added.value();
            w.own = true;
            return {};
        } else {
            (void)removeMaster(c, added.value());
            added = Result<xcb_input_device_id_t>(set.error());
        }
    }
    SystemLog::write(QStringLiteral("[Zandrel] Scrolling moves the user's pointer: no pointer of its own: ") +
                     added.description());
    const XcbPtr<xcb_input_xi_get_client_pointer_reply_t> user(
        xcb_input_xi_get_client_pointer_reply(c.get(), xcb_input_xi_get_client_pointer(c.get(), XCB_NONE), nullptr));
    if (user)
        w.pointer = user->deviceid;
    return {};
}

void X11SyntheticInput::closeWheel()
{
    if (m_wheel && m_wheel->own)
        (void)removeMaster(*m_wheel->connection, m_wheel->pointer);
    m_wheel.reset();
}

bool X11SyntheticInput::hasRead(xcb_window_t client, Clock::time_point deadline)
{
    XcbConnection& c = *m_wheel->connection;
    const xcb_atom_t protocols = c.atom("WM_PROTOCOLS"), pingAtom = c.atom("_NET_WM_PING");
    const std::uint32_t serial = ++m_wheel->pingSerial;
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
    for (;;) {
        while (XcbPtr<xcb_generic_event_t> e{xcb_poll_for_event(c.get())}) {
            if ((e->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
                continue;
            const auto* answer = reinterpret_cast<const xcb_client_message_event_t*>(e.get());
            if (answer->window == c.root() && answer->type == protocols && answer->data.data32[0] == pingAtom &&
                answer->data.data32[1] == serial)
                return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (c.failed() || m_stopping || left.count() <= 0)
            return false;
        pollfd fd{xcb_get_file_descriptor(c.get()), POLLIN, 0};
        ::poll(&fd, 1, int(std::min<std::chrono::milliseconds::rep>(left.count(), 100)));
    }
}

Result<SyntheticInput::Step> X11SyntheticInput::step(QPoint targetPx, int lines, Clock::time_point deadline)
{
    if (lines == 0)
        return Step::posted;
    if (m_wheel && m_wheel->connection->failed())
        m_wheel.reset(); // the server went away under it, or came back
    if (!m_wheel)
        if (auto opened = openWheel(); !opened)
            return Result<Step>(opened.error());
    Wheel& w = *m_wheel;
    XcbConnection& c = *w.connection;
    if (w.pointer != 0 && isHeld(c, w.pointer))
        return Step::interrupted;
    QPoint back;
    if (!w.own) {
        auto pointer =
            takeReply(xcb_query_pointer_reply, c.get(), xcb_query_pointer(c.get(), c.root()), "QueryPointer");
        if (!pointer)
            return Result<Step>(pointer.error());
        back = QPoint(pointer.value()->root_x, pointer.value()->root_y);
    }
    // The user's pointer arrives for every step; the wheel's own only when it moves.
    const bool arrives = !w.own || w.at != targetPx;
    if (arrives) {
        if (auto moved = moveTo(c, targetPx); !moved)
            return Result<Step>(moved.error());
        w.at = w.own ? std::optional<QPoint>(targetPx) : std::nullopt;
    }
    // X has no wheel amount: one click of button 5 (towards the content's end) or 4, which
    // toolkits turn into about three lines.
    const std::uint8_t button = lines < 0 ? 5 : 4;
    // A toolkit takes a wheel click only over a window it has seen the pointer enter, and drops
    // one it reads only after the pointer has left again. How soon a program reads its events
    // is its scheduler's business: a program that answers pings is asked whether it has read
    // the crossing before the click is posted, and whether it has read the click before the step
    // reports (and before the user's pointer is put back).
    const xcb_window_t client = pingableClientUnderPointer(c); // a round trip: the pointer is there
    Step outcome = Step::posted;
    Result<void> released;
    if (arrives && client != 0 && !hasRead(client, deadline)) {
        outcome = Step::unanswered; // nothing is posted to a program that does not read
    } else {
        if (arrives && client == 0) {
            // A program that cannot be asked gets the moment that served before.
            c.sync();
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
        }
        xcb_test_fake_input(c.get(), XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        released = c.check(
            xcb_test_fake_input_checked(c.get(), XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0),
            "XTest wheel");
        if (client != 0) {
            outcome = hasRead(client, deadline) ? Step::read : Step::unanswered;
        } else if (!w.own) {
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
        }
    }
    if (!w.own)
        if (auto restored = moveTo(c, back); !restored && released)
            released = restored;
    if (!released)
        return Result<Step>(released.error());
    return outcome;
}

Result<void> X11SyntheticInput::warpPointer(QPointF location)
{
    if (!isAvailable())
        return Result<void>::failure(QStringLiteral("the X server has no XTest extension"));
    auto target = toPixels(location);
    if (!target)
        return Result<void>(target.error());
    return moveTo(*m_connection, target.value());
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
