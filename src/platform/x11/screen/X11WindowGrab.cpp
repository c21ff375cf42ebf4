#include "platform/x11/screen/X11Grabber.h"

#include "base/SystemLog.h"
#include "platform/x11/screen/FrameScaling.h"
#include "platform/x11/screen/X11MarkedRequests.h"
#include "platform/x11/screen/X11ShownWindows.h"

#include <xcb/composite.h>
#include <xcb/damage.h>

#include <poll.h>

#include <algorithm>
#include <cstdint>

namespace zandrel::platform::x11 {

using Clock = std::chrono::steady_clock;

namespace {

QString hexId(std::uint32_t id) { return QStringLiteral("0x%1").arg(id, 0, 16); }

// Waits until the connection has an event or the deadline passed; returns the event or null.
XcbPtr<xcb_generic_event_t> nextEvent(XcbConnection& c, Clock::time_point deadline)
{
    for (;;) {
        if (xcb_generic_event_t* e = xcb_poll_for_event(c.get()))
            return XcbPtr<xcb_generic_event_t>(e);
        if (c.failed())
            return nullptr;
        const auto now = Clock::now();
        if (now >= deadline)
            return nullptr;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd fd{xcb_get_file_descriptor(c.get()), POLLIN, 0};
        ::poll(&fd, 1, int(std::clamp<long long>(ms, 1, 50)));
    }
}

// Asks the program of `window` to paint again `unseen`, the part of it that the screen does not
// show, and waits for it to (see grabWindow). Damage to the window is reported on `e` already.
void awaitUnseenRepaint(XcbConnection& e, xcb_window_t window, const QRegion& unseen)
{
    // The fresh pixmap holds what the screen showed of the window. Its program is asked to
    // paint the rest again; its drawing is told from the server's fill by a request right
    // behind the clearing. A busy program takes its time, a hung one never answers: it is
    // waited for as long as the screen's repaint after our windows is.
    const std::uint32_t marker = sendMarked(e, [&] {
        if (unseen.rectCount() > 16) {
            const QRect all = unseen.boundingRect();
            xcb_clear_area(e.get(), 1, window, std::int16_t(all.x()), std::int16_t(all.y()), std::uint16_t(all.width()),
                           std::uint16_t(all.height()));
        } else {
            for (const QRect& r : unseen)
                xcb_clear_area(e.get(), 1, window, std::int16_t(r.x()), std::int16_t(r.y()), std::uint16_t(r.width()),
                               std::uint16_t(r.height()));
        }
    });
    const auto start = Clock::now();
    auto deadline = start + X11Grabber::kUnseenRepaintBound;
    QRegion painted;
    while (auto ev = nextEvent(e, deadline)) {
        if ((ev->response_type & 0x7f) != e.damageEventBase() + XCB_DAMAGE_NOTIFY ||
            std::int32_t(ev->full_sequence - marker) < 0)
            continue;
        const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(ev.get());
        painted += QRect(d->area.x, d->area.y, d->area.width, d->area.height);
        // Painted all over, or a moment with no more drawing: a program's answer comes in a burst.
        deadline = std::min(start + X11Grabber::kUnseenRepaintBound,
                            Clock::now() +
                                ((unseen - painted).isEmpty() ? X11RepaintWatch::kGrace : X11Grabber::kUnseenQuiet));
    }
    if (!unseen.intersects(painted))
        SystemLog::write(QStringLiteral("[Zandrel] The window %1 did not repaint what other windows cover within %2 "
                                        "ms: captured with its background there")
                             .arg(hexId(window))
                             .arg(X11Grabber::kUnseenRepaintBound.count()));
}

} // namespace

std::optional<X11Grabber::Placement> X11Grabber::placement(xcb_window_t window,
                                                           const xcb_get_geometry_reply_t& geometry)
{
    XcbConnection& c = *m_connection;
    const xcb_window_t root = c.root();
    auto origin = takeReply(xcb_translate_coordinates_reply, c.get(),
                            xcb_translate_coordinates(c.get(), window, root, 0, 0), "TranslateCoordinates");
    if (!origin)
        return std::nullopt;
    Placement placed;
    placed.rect = QRect(origin.value()->dst_x, origin.value()->dst_y, geometry.width, geometry.height);
    // The window's top-level ancestor, the root's child whose siblings may cover it.
    xcb_window_t top = window;
    for (int depth = 0;; ++depth) {
        auto tree = takeReply(xcb_query_tree_reply, c.get(), xcb_query_tree(c.get(), top), "QueryTree");
        if (!tree || depth == 8)
            return std::nullopt;
        if (tree.value()->parent == root)
            break;
        top = tree.value()->parent;
    }
    auto tree = takeReply(xcb_query_tree_reply, c.get(), xcb_query_tree(c.get(), root), "QueryTree");
    if (!tree)
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.value().get());
    const int count = xcb_query_tree_children_length(tree.value().get());
    const auto at = std::find(children, children + count, top);
    if (at == children + count)
        return std::nullopt;
    // Bottom to top: everything after the top-level lies above it, as far as its shape reaches.
    placed.visible = QRegion(placed.rect & c.rootRect());
    for (const ShownWindow& above : shownWindows(c, at + 1, children + count))
        if (above.outer.intersects(placed.rect))
            placed.visible -= shownShape(c, above);
    return placed;
}

Result<void> X11Grabber::grabWindow(xcb_window_t window, QSize outputSize, const Use& use, QImage* scratch, Kind kind)
{
    XcbConnection& c = *m_connection;
    // Where the window lies on the screen shows again what it showed before the overlay. Asked of
    // the server only while a wait is pending: a window's stream grabs here at every frame.
    const X11RepaintWatch::Leftover leftover = m_repaint->settle([&] {
        XcbPtr<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), window), nullptr));
        XcbPtr<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
            c.get(), xcb_translate_coordinates(c.get(), window, c.root(), 0, 0), nullptr));
        const int b = g ? g->border_width : 0;
        return g && at ? QRect(at->dst_x - b, at->dst_y - b, g->width + 2 * b, g->height + 2 * b) : QRect();
    });
    auto geometry = takeReply(xcb_get_geometry_reply, c.get(), xcb_get_geometry(c.get(), window), "GetGeometry");
    if (!geometry)
        return Result<void>::failure(
            QStringLiteral("window %1 no longer exists (%2)").arg(hexId(window), geometry.description()));
    auto attributes = takeReply(xcb_get_window_attributes_reply, c.get(), xcb_get_window_attributes(c.get(), window),
                                "GetWindowAttributes");
    if (!attributes)
        return Result<void>::failure(
            QStringLiteral("window %1 no longer exists (%2)").arg(hexId(window), attributes.description()));
    if (attributes.value()->map_state != XCB_MAP_STATE_VIEWABLE)
        return Result<void>::failure(QStringLiteral("window %1 is not on screen").arg(hexId(window)));

    // What its program had not repainted when the wait ran out is taken from the picture our
    // window showed, where the screen shows the window (elsewhere the picture shows what covers it).
    const std::optional<Placement> placed = placement(window, *geometry.value());
    const auto withLeftover = [&](QImage image) {
        if (!leftover.empty()) {
            const qint64 taken = placed ? leftover.fill(image, placed->rect.topLeft(), placed->visible) : 0;
            leftover.log(taken, qint64(image.width()) * image.height());
        }
        use(scaledTo(image, outputSize, scratch));
    };

    // A window that nothing covers and that lies wholly on the screen shows its own pixels there:
    // read them as they are, with no redirection and no wait for the client to paint again. Should
    // it change meanwhile (a window mapped over it), the server refuses and the pixmap road follows.
    if (placed && placed->unobscured() && c.rootRect().contains(placed->rect)) {
        std::lock_guard lock(m_grabMutex);
        auto read = readDrawable(window, QRect(QPoint(0, 0), placed->rect.size()), geometry.value()->depth, kind);
        if (read) {
            withLeftover(std::move(read.value()));
            return {};
        }
    }

    if (!c.hasComposite())
        return Result<void>::failure(QStringLiteral("the X server has no Composite extension"));
    // Damage events come to this connection only, so waiting for them cannot steal another
    // thread's events. One connection, kept, serves every window grab in turn.
    std::lock_guard windowLock(m_windowMutex);
    if (!m_windowConnection || m_windowConnection->failed()) {
        auto opened = eventConnection();
        if (!opened)
            return Result<void>(opened.error());
        m_windowConnection = opened.value();
    }
    XcbConnection& e = *m_windowConnection;
    while (XcbPtr<xcb_generic_event_t>(xcb_poll_for_event(e.get()))) {}

    // The window's own pixels that the screen does not show (covered, or off the screen), in its
    // coordinates: without a compositing manager its fresh pixmap holds nothing of them.
    QRegion unseen;
    if (!e.compositingManagerRuns()) {
        unseen = placed ? (QRegion(placed->rect) - placed->visible).translated(-placed->rect.topLeft())
                        : QRegion(0, 0, geometry.value()->width, geometry.value()->height);
    }
    xcb_damage_damage_t damage = 0;
    if (e.hasDamage() && !unseen.isEmpty()) {
        damage = xcb_generate_id(e.get());
        xcb_damage_create(e.get(), damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    }
    // Automatic redirection is a no-op where a compositing manager already redirects the window;
    // the server refuses it only when someone holds a manual redirection, and then the window
    // has a pixmap already. Only what we redirected is given back.
    const bool redirected = bool(
        e.check(xcb_composite_redirect_window_checked(e.get(), window, XCB_COMPOSITE_REDIRECT_AUTOMATIC), "Redirect"));
    if (redirected && damage)
        awaitUnseenRepaint(e, window, unseen);

    Result<void> result;
    const xcb_pixmap_t pixmap = xcb_generate_id(e.get());
    Result<void> named = e.check(xcb_composite_name_window_pixmap_checked(e.get(), window, pixmap), "NameWindowPixmap");
    if (!named) {
        result = Result<void>::failure(
            QStringLiteral("window %1 cannot be read (%2)").arg(hexId(window), named.description()));
    } else {
        const int border = geometry.value()->border_width;
        const QRect rect(border, border, geometry.value()->width, geometry.value()->height);
        std::lock_guard lock(m_grabMutex);
        auto read = readDrawable(pixmap, rect, geometry.value()->depth, kind);
        if (!read)
            result = Result<void>::failure(
                QStringLiteral("window %1 cannot be read (%2)").arg(hexId(window), read.description()));
        else
            withLeftover(std::move(read.value()));
        xcb_free_pixmap(e.get(), pixmap);
    }
    if (redirected)
        xcb_composite_unredirect_window(e.get(), window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    if (damage)
        xcb_damage_destroy(e.get(), damage);
    e.sync();
    return result;
}

} // namespace zandrel::platform::x11
