#include "platform/x11/X11FloatingWindows.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QSocketNotifier>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstring>

namespace zandrel::platform::x11 {

std::shared_ptr<X11FloatingWindows> X11FloatingWindows::shared()
{
    static std::weak_ptr<X11FloatingWindows> current;
    if (std::shared_ptr<X11FloatingWindows> keeper = current.lock())
        return keeper;
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return nullptr;
    // The root's events on a connection of our own: selected on Qt's, they would hand Qt the
    // requests every client sends the window manager through the root, its own among them, and Qt
    // takes a _NET_ACTIVE_WINDOW for one of its windows as that window's focus.
    Result<std::shared_ptr<XcbConnection>> watch = XcbConnection::open();
    if (!watch)
        return nullptr;
    std::shared_ptr<X11FloatingWindows> keeper(new X11FloatingWindows(x11->connection(), std::move(watch.value())));
    current = keeper;
    return keeper;
}

X11FloatingWindows::X11FloatingWindows(xcb_connection_t* toolkit, std::shared_ptr<XcbConnection> watch)
    : m_toolkit(toolkit), m_watch(std::move(watch))
{
    xcb_connection_t* c = m_watch->get();
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, m_watch->root(), XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    m_events = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(m_events, &QSocketNotifier::activated, this, &X11FloatingWindows::readEvents);
}

X11FloatingWindows::~X11FloatingWindows() = default;

X11FloatingWindows::Kept* X11FloatingWindows::find(const QWindow* window)
{
    const auto it = std::find_if(m_kept.begin(), m_kept.end(), [&](const Kept& k) { return k.window == window; });
    return it == m_kept.end() ? nullptr : &*it;
}

void X11FloatingWindows::keepAbove(QWindow* window, bool focusByClick)
{
    if (!window)
        return;
    if (Kept* kept = find(window)) {
        kept->focusByClick = focusByClick;
        return;
    }
    m_kept.push_back(Kept{window, window, xcb_window_t(window->winId()), focusByClick});
    window->installEventFilter(this);
    connect(window, &QWindow::visibleChanged, this, [this, window](bool visible) {
        // Shown, its native window is there (Qt may have made it anew); hiding, it may be going:
        // asked for its id then, Qt would make another.
        if (Kept* kept = find(window); kept && kept->alive && visible)
            kept->id = xcb_window_t(kept->alive->winId());
        if (!visible)
            hidden(window);
    });
    connect(window, &QObject::destroyed, this, [this, window] {
        hidden(window);
        std::erase_if(m_kept, [&](const Kept& k) { return k.window == window; });
    });
}

bool X11FloatingWindows::eventFilter(QObject* watched, QEvent* event)
{
    // A window manager gives a window the keyboard when it is clicked; none sees these clicks.
    if (event->type() == QEvent::MouseButtonPress) {
        auto* window = qobject_cast<QWindow*>(watched);
        if (const Kept* kept = find(window); kept && kept->focusByClick)
            takeKeyboardFocus(window);
    }
    return QObject::eventFilter(watched, event);
}

void X11FloatingWindows::takeKeyboardFocus(QWindow* window)
{
    Kept* kept = find(window);
    if (!kept || !window->isVisible()) {
        if (window)
            window->requestActivate();
        return;
    }
    kept->id = xcb_window_t(window->winId());
    const XcbPtr<xcb_get_input_focus_reply_t> now(
        xcb_get_input_focus_reply(m_toolkit, xcb_get_input_focus(m_toolkit), nullptr));
    if (now && now->focus == kept->id)
        return;
    if (now && namesWindow(now->focus, m_watch->root()))
        kept->focusBefore = now->focus;
    // Qt would stamp the request with the time of the last event it read, and the server ignores
    // a focus change older than the last one (the window manager's, maybe just after that event).
    // Checked: the window may have gone meanwhile.
    XcbPtr<xcb_generic_error_t>(xcb_request_check(
        m_toolkit, xcb_set_input_focus_checked(m_toolkit, XCB_INPUT_FOCUS_PARENT, kept->id, XCB_CURRENT_TIME)));
}

void X11FloatingWindows::hidden(const QWindow* window)
{
    Kept* kept = find(window);
    if (!kept || kept->focusBefore == XCB_WINDOW_NONE)
        return;
    const xcb_window_t id = kept->id, before = std::exchange(kept->focusBefore, XCB_WINDOW_NONE);
    // Qt announces the hide before it unmaps the window: on the next turn the unmap has been sent.
    QTimer::singleShot(0, this, [this, id, before] { handBack(id, before); });
}

void X11FloatingWindows::handBack(xcb_window_t window, xcb_window_t before)
{
    // Read on Qt's own connection, behind its unmap: the focus as the unmap left it (the root, our
    // window's parent) unless another window took it meanwhile, which keeps it.
    giveKeyboardBack(m_toolkit, m_watch->root(), before, window);
}

void X11FloatingWindows::readEvents()
{
    xcb_connection_t* c = m_watch->get();
    while (XcbPtr<xcb_generic_event_t> event{xcb_poll_for_event(c)}) {
        switch (event->response_type & 0x7f) {
        case XCB_CONFIGURE_NOTIFY:
            landed(reinterpret_cast<const xcb_configure_notify_event_t*>(event.get())->window);
            break;
        case XCB_MAP_NOTIFY:
            landed(reinterpret_cast<const xcb_map_notify_event_t*>(event.get())->window);
            break;
        case XCB_CIRCULATE_NOTIFY:
            landed(reinterpret_cast<const xcb_circulate_notify_event_t*>(event.get())->window);
            break;
        case XCB_DESTROY_NOTIFY:
            m_overrideLayers.erase(reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get())->window);
            break;
        case XCB_REPARENT_NOTIFY:
            m_overrideLayers.erase(reinterpret_cast<const xcb_reparent_notify_event_t*>(event.get())->window);
            break;
        default:
            break;
        }
    }
    if (xcb_connection_has_error(c))
        m_events->setEnabled(false);
}

void X11FloatingWindows::landed(xcb_window_t window)
{
    const bool ours = std::any_of(m_kept.begin(), m_kept.end(), [&](const Kept& k) { return k.id == window; });
    const bool anyShown =
        std::any_of(m_kept.begin(), m_kept.end(), [](const Kept& k) { return k.alive && k.alive->isVisible(); });
    if (ours || !anyShown)
        return;
    m_landed.push_back(window);
    // Once for the whole burst a restack of the window manager's makes.
    if (!std::exchange(m_restackQueued, true))
        QTimer::singleShot(0, this, [this] { restack(); });
}

void X11FloatingWindows::restack()
{
    m_restackQueued = false;
    const std::vector<xcb_window_t> landedNow = std::exchange(m_landed, {});
    std::vector<xcb_window_t> shown;
    for (Kept& k : m_kept) {
        if (k.alive && k.alive->isVisible())
            shown.push_back(k.id = xcb_window_t(k.alive->winId()));
    }
    if (shown.empty() || landedNow.empty())
        return;
    const auto tree =
        takeReply(xcb_query_tree_reply, m_toolkit, xcb_query_tree(m_toolkit, m_watch->root()), "QueryTree");
    if (!tree)
        return;
    // Bottom to top.
    const xcb_window_t* children = xcb_query_tree_children(tree.value().get());
    const std::vector<xcb_window_t> stack(children, children + xcb_query_tree_children_length(tree.value().get()));
    const auto isShown = [&](xcb_window_t w) { return std::find(shown.begin(), shown.end(), w) != shown.end(); };
    const auto lowest = std::find_if(stack.begin(), stack.end(), isShown);
    if (lowest == stack.end())
        return;

    // The highest window of the managed layers that landed above the lowest of ours: ours go
    // just above it, and no higher.
    std::vector<std::ptrdiff_t> above;
    for (xcb_window_t w : landedNow) {
        const auto at = std::find(lowest, stack.end(), w);
        if (at != stack.end() && !isShown(w))
            above.push_back(at - stack.begin());
    }
    std::sort(above.begin(), above.end(), std::greater<>());
    above.erase(std::unique(above.begin(), above.end()), above.end());
    const auto top = std::find_if(above.begin(), above.end(),
                                  [&](std::ptrdiff_t i) { return inManagedLayers(stack[std::size_t(i)]); });
    if (top == above.end())
        return;

    xcb_window_t sibling = stack[std::size_t(*top)];
    std::vector<xcb_void_cookie_t> requests;
    for (auto it = lowest; it != stack.begin() + *top; ++it) {
        if (!isShown(*it))
            continue;
        const std::uint32_t values[] = {sibling, XCB_STACK_MODE_ABOVE};
        requests.push_back(xcb_configure_window_checked(
            m_toolkit, *it, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values));
        sibling = *it;
    }
    // A window gone meanwhile is no error of ours.
    for (xcb_void_cookie_t request : requests)
        XcbPtr<xcb_generic_error_t>(xcb_request_check(m_toolkit, request));
}

bool X11FloatingWindows::inManagedLayers(xcb_window_t window)
{
    // Each reply is taken with its error, if any: a window may go at any time, and an error left
    // to Qt's connection would be logged as one of Qt's.
    const auto attributes = takeReply(xcb_get_window_attributes_reply, m_toolkit,
                                      xcb_get_window_attributes(m_toolkit, window), "GetWindowAttributes");
    if (!attributes || attributes.value()->map_state != XCB_MAP_STATE_VIEWABLE)
        return false;
    if (!attributes.value()->override_redirect)
        return true;
    if (const auto known = m_overrideLayers.find(window); known != m_overrideLayers.end())
        return known->second;
    // Bypassing the manager, yet of its layers: a dock (some managers draw their own panel so)
    // or a frame around a client the manager manages (some managers' frames bypass it).
    bool layered = false;
    const auto type = takeReply(
        xcb_get_property_reply, m_toolkit,
        xcb_get_property(m_toolkit, 0, window, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 0, 16), "GetProperty");
    if (type && type.value()->format == 32) {
        const auto* types = static_cast<const xcb_atom_t*>(xcb_get_property_value(type.value().get()));
        const int count = xcb_get_property_value_length(type.value().get()) / 4;
        layered = std::find(types, types + count, atom("_NET_WM_WINDOW_TYPE_DOCK")) != types + count;
    }
    if (!layered) {
        const auto tree = takeReply(xcb_query_tree_reply, m_toolkit, xcb_query_tree(m_toolkit, window), "QueryTree");
        std::vector<xcb_get_property_cookie_t> states;
        if (tree) {
            const xcb_window_t* children = xcb_query_tree_children(tree.value().get());
            for (int i = 0; i < xcb_query_tree_children_length(tree.value().get()); ++i)
                states.push_back(xcb_get_property(m_toolkit, 0, children[i], atom("WM_STATE"), XCB_ATOM_ANY, 0, 0));
        }
        for (xcb_get_property_cookie_t state : states) {
            const auto reply = takeReply(xcb_get_property_reply, m_toolkit, state, "GetProperty");
            layered = layered || (reply && reply.value()->type != XCB_ATOM_NONE);
        }
    }
    m_overrideLayers[window] = layered;
    return layered;
}

xcb_atom_t X11FloatingWindows::atom(const char* name)
{
    if (const auto known = m_atoms.find(name); known != m_atoms.end())
        return known->second;
    const XcbPtr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        m_toolkit, xcb_intern_atom(m_toolkit, 0, std::uint16_t(std::strlen(name)), name), nullptr));
    const xcb_atom_t interned = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    if (interned != XCB_ATOM_NONE)
        m_atoms.emplace(name, interned);
    return interned;
}

} // namespace zandrel::platform::x11
