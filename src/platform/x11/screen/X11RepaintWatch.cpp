#include "platform/x11/screen/X11RepaintWatch.h"

#include "base/SystemLog.h"
#include "platform/x11/screen/ShmSegment.h"
#include "platform/x11/screen/X11MarkedRequests.h"
#include "platform/x11/screen/X11ShownWindows.h"

#include <QPainter>

#include <poll.h>

#include <algorithm>
#include <cstdint>

namespace zandrel::platform::x11 {

using Clock = std::chrono::steady_clock;

struct X11RepaintWatch::Pending {
    xcb_damage_damage_t damage = 0;
    // What our window covered on the screen, in root pixels: its rectangle, or its shape.
    QRegion area;
    // The request sent right after the unmap: damage reported before it is the server's own.
    std::uint32_t marker = 0;
    // What our window showed of the screen beneath it, its top-left at `beneathAt`; or null.
    QImage beneath;
    QPoint beneathAt;
    std::chrono::milliseconds bound{0};
    Clock::time_point unmapped;
    Clock::time_point expires;
    // What the programs have drawn since the unmap (damage reported after the marker; before it
    // the server's own: its fill, and the whole screen as the damage is made).
    QRegion painted;
    Clock::time_point lastPaint;
    // Our window was gone from the screen already when announced (its toolkit hid it first):
    // the uncovering happened unwatched, and the programs may have painted already.
    bool missed = false;
    // Each window's own part of the screen (ownRegions), read once, when first needed.
    std::optional<std::vector<QRegion>> owners;
    // The windows whose answer counts for the pixels they left (see unrepainted()), by owner.
    std::vector<bool> answeredOver;
    // Settled by a grab whose wait ran out: what it left, watched on for awaitLeftover().
    std::optional<QRegion> left;
    // The connection that hears its damage, its own while it lives.
    std::shared_ptr<XcbConnection> connection;
    // A grab or a caller waits on it (under m_mutex): whoever drops it then is that waiter.
    bool waited = false;
};

X11RepaintWatch::X11RepaintWatch(std::shared_ptr<XcbConnection> connection, QByteArray displayName, ReadRoot readRoot)
    : m_connection(std::move(connection)),
      m_displayName(std::move(displayName)),
      m_readRoot(std::move(readRoot)),
      m_rest(RestRelease::make(kLongestBound + kLingerLife, [this] { dropExpired(); }))
{
}

X11RepaintWatch::~X11RepaintWatch()
{
    m_rest->cancel();
    std::shared_ptr<Pending> pending;
    {
        std::lock_guard lock(m_mutex);
        pending = std::exchange(m_pending, nullptr);
    }
    if (pending && !pending->waited)
        release(*pending);
}

std::shared_ptr<XcbConnection> X11RepaintWatch::takeConnection()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_spare)
            return std::exchange(m_spare, nullptr);
    }
    auto opened = XcbConnection::open(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
    return opened ? opened.value() : nullptr;
}

void X11RepaintWatch::release(Pending& pending)
{
    XcbConnection& e = *pending.connection;
    xcb_damage_destroy(e.get(), pending.damage);
    e.sync();
    while (XcbPtr<xcb_generic_event_t>(xcb_poll_for_event(e.get()))) {}
    if (e.failed())
        return;
    std::lock_guard lock(m_mutex);
    if (!m_spare)
        m_spare = std::move(pending.connection);
}

void X11RepaintWatch::replace(std::shared_ptr<Pending> pending)
{
    std::shared_ptr<Pending> old;
    {
        std::lock_guard lock(m_mutex);
        m_unsettled = pending != nullptr;
        old = std::exchange(m_pending, std::move(pending));
        if (old && old->waited)
            old.reset(); // its waiter lets it go when done
    }
    if (old)
        release(*old);
}

void X11RepaintWatch::expect(xcb_window_t window, std::chrono::milliseconds bound, QImage beneath)
{
    if (!m_connection->hasDamage())
        return;
    // A connection of this wait's own: one a grab is still waiting on for an earlier window
    // stays that grab's, and this call, on the main thread, never waits for it.
    std::shared_ptr<XcbConnection> connection = takeConnection();
    if (!connection)
        return;
    XcbConnection& e = *connection;
    auto geometry = takeReply(xcb_get_geometry_reply, e.get(), xcb_get_geometry(e.get(), window), "GetGeometry");
    auto origin = takeReply(xcb_translate_coordinates_reply, e.get(),
                            xcb_translate_coordinates(e.get(), window, e.root(), 0, 0), "TranslateCoordinates");
    auto attributes = takeReply(xcb_get_window_attributes_reply, e.get(), xcb_get_window_attributes(e.get(), window),
                                "GetWindowAttributes");
    if (!geometry || !origin || !attributes) {
        replace(nullptr);
        return;
    }
    auto pending = std::make_shared<Pending>();
    pending->connection = std::move(connection);
    pending->damage = xcb_generate_id(e.get());
    const QRect shown(origin.value()->dst_x, origin.value()->dst_y, geometry.value()->width, geometry.value()->height);
    pending->area = boundingShape(e, window, shown, shown) & e.rootRect();
    pending->bound = std::min(bound, kLongestBound);
    xcb_damage_create(e.get(), pending->damage, e.root(), XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    // Taken off the screen here, on the connection that hears the damage, with a marker right
    // behind that no other program's request comes between (sendMarked): as it uncovers the area
    // the server fills the background of every window that has one (most do), which is damage
    // too, long before their programs have drawn. What is reported before the marker is that
    // fill; the programs paint after it. (The caller hides the window through its toolkit next,
    // which then changes nothing on the screen.)
    pending->marker = sendMarked(e, [&] { xcb_unmap_window(e.get(), window); });
    pending->unmapped = Clock::now();
    pending->lastPaint = pending->unmapped;
    pending->missed = attributes.value()->map_state == XCB_MAP_STATE_UNMAPPED;
    // A grab that never comes (a cancelled selection) must not leave the damage running.
    pending->expires = pending->unmapped + pending->bound + std::chrono::seconds(2);
    if (beneath.size() == shown.size() && beneath.depth() == 32) {
        pending->beneath = std::move(beneath);
        pending->beneathAt = shown.topLeft();
    }
    replace(std::move(pending));
    m_rest->used();
}

void X11RepaintWatch::dropExpired()
{
    std::shared_ptr<Pending> expired;
    {
        std::lock_guard lock(m_mutex);
        if (!m_pending || m_pending->waited || Clock::now() < m_pending->expires)
            return;
        expired = std::exchange(m_pending, nullptr);
        m_unsettled = false;
    }
    release(*expired);
}

bool X11RepaintWatch::showsAgain(const Pending& pending, const QRect& rectPx)
{
    // The pixels of the area's bounding rectangle, where our window showed the frozen frame.
    const std::optional<QImage> now = m_readRoot(rectPx);
    if (!now)
        return false;
    const QPoint from = rectPx.topLeft() - pending.beneathAt;
    for (int y = 0; y < rectPx.height(); ++y) {
        const auto* a = reinterpret_cast<const std::uint32_t*>(now->constScanLine(y));
        const auto* b = reinterpret_cast<const std::uint32_t*>(pending.beneath.constScanLine(from.y() + y)) + from.x();
        for (int x = 0; x < rectPx.width(); ++x)
            if ((a[x] ^ b[x]) & 0x00ffffffu)
                return false;
    }
    return true;
}

// What of `wanted` still waits for a program. A pixel is done when a program drew it since the
// unmap; when no window lies there (the server paints the bare desktop itself); or when it lies
// in a window whose program has drawn in it since: that program has answered the uncovering, and
// what it left is the background the server filled in (a clock's face beneath the hands it
// draws, a terminal's blank cells). The last rule sets `answered`. A window without a background
// goes on showing our window's pixels where its program has not drawn, so an answer counts only
// where what the program left shows one colour, as a background does.
QRegion X11RepaintWatch::unrepainted(XcbConnection& e, Pending& pending, const QRegion& wanted, bool* answered)
{
    QRegion left = wanted - pending.painted;
    if (left.isEmpty())
        return left;
    if (!pending.owners) {
        pending.owners = ownRegions(e, pending.area);
        pending.answeredOver.assign(pending.owners->size(), false);
    }
    const std::vector<QRegion>& owners = *pending.owners;
    for (std::size_t i = 0; i < owners.size() && !left.isEmpty(); ++i) {
        const bool bare = i == 0;
        if (!bare && !pending.painted.intersects(owners[i]))
            continue;
        const QRegion counted = left & owners[i];
        if (counted.isEmpty())
            continue;
        if (!bare && !pending.answeredOver[i]) {
            if (!showsOneColour(counted))
                continue;
            pending.answeredOver[i] = true;
        }
        left -= counted;
        if (!bare)
            *answered = true;
    }
    return left;
}

bool X11RepaintWatch::showsOneColour(const QRegion& region)
{
    const QRect bounds = region.boundingRect();
    const std::optional<QImage> now = m_readRoot(bounds);
    if (!now)
        return false;
    std::optional<std::uint32_t> colour;
    for (const QRect& r : region) {
        const QRect at = r.translated(-bounds.topLeft());
        for (int y = at.top(); y <= at.bottom(); ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(now->constScanLine(y));
            for (int x = at.left(); x <= at.right(); ++x) {
                const std::uint32_t pixel = row[x] & 0x00ffffffu;
                if (!colour)
                    colour = pixel;
                else if (pixel != *colour)
                    return false;
            }
        }
    }
    return true;
}

QRegion X11RepaintWatch::awaitRepaint(XcbConnection& e, Pending& pending, const QRegion& wanted,
                                      Clock::time_point deadline)
{
    const QRect rectPx = wanted.boundingRect();
    const bool comparable =
        !pending.beneath.isNull() && QRect(pending.beneathAt, pending.beneath.size()).contains(rectPx);
    std::optional<Clock::time_point> graceEnds;
    bool changed = true; // since the pixels were last compared
    QRegion left = wanted;
    for (;;) {
        while (XcbPtr<xcb_generic_event_t> ev{xcb_poll_for_event(e.get())}) {
            if ((ev->response_type & 0x7f) != e.damageEventBase() + XCB_DAMAGE_NOTIFY)
                continue;
            const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(ev.get());
            const QRect r(d->area.x, d->area.y, d->area.width, d->area.height);
            if (d->damage != pending.damage || !pending.area.intersects(r))
                continue;
            if (std::int32_t(ev->full_sequence - pending.marker) < 0)
                continue;
            changed = changed || wanted.intersects(r);
            pending.painted += r;
            pending.lastPaint = Clock::now();
        }
        if (e.failed())
            return left;
        // What the user saw beneath our window is back: nothing is left to wait for.
        if (comparable && changed) {
            changed = false;
            if (showsAgain(pending, rectPx))
                return {};
        }
        // Unwatched, the uncovering may have been answered before the damage was made: the
        // programs are done once they have painted nothing there for a while.
        if (pending.missed) {
            if (Clock::now() - pending.lastPaint >= kQuiet)
                return {};
            const auto quietAt = pending.lastPaint + kQuiet;
            graceEnds = std::min(deadline, quietAt);
        }
        // Else every pixel repainted, and a moment more for the rest of a repaint that came in
        // several requests.
        if (!graceEnds) {
            bool answered = false;
            left = unrepainted(e, pending, wanted, &answered);
            if (left.isEmpty())
                graceEnds = std::min(deadline, Clock::now() + (answered ? kAnswerGrace : kGrace));
        }
        const Clock::time_point until = graceEnds.value_or(deadline);
        const auto now = Clock::now();
        if (now >= until)
            return graceEnds ? QRegion() : left;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        pollfd fd{xcb_get_file_descriptor(e.get()), POLLIN, 0};
        ::poll(&fd, 1, int(std::clamp<long long>(ms, 1, 50)));
    }
}

X11RepaintWatch::Leftover X11RepaintWatch::settle(const std::function<QRect()>& area)
{
    if (!m_unsettled)
        return {};
    std::shared_ptr<Pending> taken;
    {
        std::lock_guard lock(m_mutex);
        if (!m_pending || m_pending->waited || m_pending->left)
            return {};
        taken = m_pending;
        taken->waited = true;
        m_unsettled = false;
    }
    Pending& pending = *taken;
    const QRect rectPx = area();
    const QRegion wanted = rectPx.isEmpty() ? pending.area : pending.area & rectPx;
    Leftover leftover;
    if (Clock::now() < pending.expires && !wanted.isEmpty()) {
        // Time spent before the grab came counts: its events wait in the queue.
        const Clock::time_point deadline = std::max(pending.unmapped + pending.bound, Clock::now());
        leftover.region = awaitRepaint(*pending.connection, pending, wanted, deadline);
    }
    if (!leftover.empty()) {
        leftover.beneath = pending.beneath;
        leftover.beneathAt = pending.beneathAt;
        leftover.bound = pending.bound;
    }
    {
        std::lock_guard lock(m_mutex);
        pending.waited = false;
        if (m_pending == taken && !leftover.empty()) {
            // Watched on a while, for a caller who needs the programs' own pixels next.
            pending.left = leftover.region;
            pending.expires = Clock::now() + kLingerLife;
            taken.reset();
        } else if (m_pending == taken) {
            m_pending.reset();
        }
    }
    if (taken)
        release(*taken);
    m_rest->used();
    return leftover;
}

std::optional<bool> X11RepaintWatch::awaitLeftover(std::chrono::milliseconds bound)
{
    std::shared_ptr<Pending> taken;
    {
        std::lock_guard lock(m_mutex);
        if (!m_pending || m_pending->waited || !m_pending->left)
            return std::nullopt;
        taken = std::exchange(m_pending, nullptr);
        taken->waited = true;
    }
    const bool repainted = awaitRepaint(*taken->connection, *taken, *taken->left, Clock::now() + bound).isEmpty();
    release(*taken);
    return repainted;
}

qint64 X11RepaintWatch::Leftover::fill(QImage& image, QPoint origin, const QRegion& within) const
{
    if (beneath.isNull() || image.isNull())
        return 0;
    const QRegion taken =
        (region & within & QRect(beneathAt, beneath.size()) & QRect(origin, image.size())).translated(-origin);
    if (taken.isEmpty())
        return 0;
    // Pixel for pixel: the overlays hand over their picture at the screen's device pixel ratio,
    // at which a painter would draw it at half size on a screen of scale 2.
    QImage picture = beneath;
    picture.setDevicePixelRatio(1.0);
    image.setDevicePixelRatio(1.0);
    qint64 pixels = 0;
    QPainter p(&image);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    for (const QRect& r : taken) {
        p.drawImage(r.topLeft(), picture, r.translated(origin - beneathAt));
        pixels += qint64(r.width()) * r.height();
    }
    return pixels;
}

void X11RepaintWatch::Leftover::log(qint64 takenPixels, qint64 capturedPixels) const
{
    const QString head = QStringLiteral("[Zandrel] The screen beneath a closed window was not repainted within %1 ms: ")
                             .arg(bound.count());
    if (takenPixels <= 0 || capturedPixels <= 0) {
        SystemLog::write(head + QStringLiteral("captured as it stands"));
        return;
    }
    const qint64 percent = std::max<qint64>(1, takenPixels * 100 / capturedPixels);
    SystemLog::write(head +
                     QStringLiteral("the part not repainted (%1% of the capture) is taken from the screen as "
                                    "that window showed it")
                         .arg(percent));
}

} // namespace zandrel::platform::x11
