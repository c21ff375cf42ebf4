/*
 * Lists displays from RandR monitors and windows from the window manager's client stacking list
 * (or the root's children), and turns their root pixel rectangles into point frames using Qt's
 * scale per screen. shareableContent calls displayGeometries first, because windows needs that
 * list to place each window on the display it overlaps most. grabFunction resolves what to read
 * once, when a grab or stream is made, and wraps it in a closure that the shared X11Grabber runs:
 * grab calls it once as a still, while makeStream hands it to a ThreadedFrameStream. The offscreen
 * and focus methods redirect a window with Composite, empty its input shape, and return keyboard
 * focus, ordered around the toolkit's own X connection.
 */
#include "platform/x11/screen/X11ScreenSource.h"

#include "base/Geometry.h"
#include "platform/ThreadedFrameStream.h"
#include "platform/x11/XcbConnection.h"
#include "platform/x11/screen/X11Grabber.h"

#include <xcb/composite.h>
#include <xcb/randr.h>
#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include <QGuiApplication>
#include <QScreen>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace zandrel::platform::x11 {

namespace {

using Geometry::roundHalfAway;

// Reads a property reply as an array of T, or gives an empty vector when the reply is missing or
// its item format differs from T's width in bits (a 32-bit CARDINAL read as std::uint32_t has
// format 32 == 4 * 8). The reply is taken even on a mismatch, so the cookie is consumed.
template <typename T>
std::vector<T> propertyValues(XcbConnection& c, xcb_get_property_cookie_t cookie)
{
    XcbPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(c.get(), cookie, nullptr));
    std::vector<T> out;
    if (!r || r->format != sizeof(T) * 8)
        return out;
    const auto* data = static_cast<const T*>(xcb_get_property_value(r.get()));
    // The value length is in bytes, so it is divided by the item size: 12 bytes of format 32 give
    // three items.
    out.assign(data, data + xcb_get_property_value_length(r.get()) / int(sizeof(T)));
    return out;
}

// Only 8-bit data is text here; any other format gives an empty string. The explicit length
// matters because property data carries no terminating zero.
QString propertyText(XcbConnection& c, xcb_get_property_cookie_t cookie)
{
    XcbPtr<xcb_get_property_reply_t> r(xcb_get_property_reply(c.get(), cookie, nullptr));
    if (!r || r->format != 8)
        return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(r.get())),
                             xcb_get_property_value_length(r.get()));
}

xcb_get_property_cookie_t getProperty(XcbConnection& c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type)
{
    // Sends the request without waiting: delete is 0 so the property stays, and the length
    // (counted in 4-byte units) allows up to 1 << 16 units. The reply is read later through
    // propertyValues or propertyText, so callers can batch many requests into one round trip.
    return xcb_get_property(c.get(), 0, w, property, type, 0, 1 << 16);
}

// Qt's scale for the screen that shows this monitor: matched by name, else by position and size.
double qtScale(const QString& name, const QRect& pixelRect)
{
    if (!qGuiApp)
        return 1.0;
    const auto screens = QGuiApplication::screens();
    for (QScreen* s : screens)
        if (!name.isEmpty() && s->name() == name)
            return s->devicePixelRatio();
    // Qt gives a screen its native top-left but a logical size, so the width is scaled back before
    // comparing, within one pixel: 1280 logical × 1.5 = 1920 matches a 1920-pixel monitor at the
    // same origin.
    for (QScreen* s : screens) {
        const QRect g = s->geometry();
        const double dpr = s->devicePixelRatio();
        if (g.topLeft() == pixelRect.topLeft() && std::abs(g.width() * dpr - pixelRect.width()) <= 1.0)
            return dpr;
    }
    return 1.0;
}

// A display area already converted to root pixels, with whether the cursor is drawn into it.
struct RootAreaTarget {
    QRect rectPx;
    bool withCursor = true;
};

struct WindowTarget {
    xcb_window_t window = 0;
};

// What a stream grabs, resolved when the stream is made; an error when the content is gone.
using GrabTarget = std::variant<RootAreaTarget, WindowTarget, Error>;

} // namespace

// A failed connection's error is passed on. The grabber shares the connection and gets the display
// name, which is empty when none was given.
Result<std::shared_ptr<X11ScreenSource>> X11ScreenSource::open(const char* displayName)
{
    auto connection = XcbConnection::open(displayName);
    if (!connection)
        return Result<std::shared_ptr<X11ScreenSource>>(connection.error());
    const QByteArray name = displayName ? QByteArray(displayName) : QByteArray();
    auto grabber = std::make_shared<X11Grabber>(connection.value(), name);
    return Result<std::shared_ptr<X11ScreenSource>>(
        std::shared_ptr<X11ScreenSource>(new X11ScreenSource(connection.value(), std::move(grabber))));
}

// m_ownIds is read in windows, where the toolkit's own windows are given this process's pid.
X11ScreenSource::X11ScreenSource(std::shared_ptr<XcbConnection> connection, std::shared_ptr<X11Grabber> grabber)
    : m_connection(std::move(connection)), m_grabber(std::move(grabber)), m_ownIds(toolkitIds())
{
}

X11ScreenSource::~X11ScreenSource() = default;

Result<std::vector<X11ScreenSource::DisplayGeometry>> X11ScreenSource::displayGeometries()
{
    XcbConnection& c = *m_connection;
    if (c.failed())
        return Result<std::vector<DisplayGeometry>>::failure(QStringLiteral("the X connection was lost"));
    struct Monitor {
        QString name;
        QRect pixelRect;
        bool primary = false;
        std::uint32_t id = 0;
    };
    std::vector<Monitor> monitors;
    // Without RandR the list stays empty and falls back to the whole root below. The 1 passed to
    // get_monitors asks for active monitors only.
    if (c.hasRandr()) {
        XcbPtr<xcb_randr_get_monitors_reply_t> r(
            xcb_randr_get_monitors_reply(c.get(), xcb_randr_get_monitors(c.get(), c.root(), 1), nullptr));
        if (r) {
            // Every atom-name request goes out before any reply is read, so all names cost one
            // round trip.
            std::vector<xcb_get_atom_name_cookie_t> names;
            for (auto it = xcb_randr_get_monitors_monitors_iterator(r.get()); it.rem;
                 xcb_randr_monitor_info_next(&it)) {
                const xcb_randr_monitor_info_t* info = it.data;
                const int outputs = xcb_randr_monitor_info_outputs_length(info);
                Monitor m;
                m.pixelRect = QRect(info->x, info->y, info->width, info->height);
                m.primary = info->primary;
                // The first output's id when the monitor has outputs, else its name atom, so each
                // monitor gets an id.
                m.id = outputs > 0 ? xcb_randr_monitor_info_outputs(info)[0] : info->name;
                monitors.push_back(m);
                names.push_back(xcb_get_atom_name(c.get(), info->name));
            }
            for (std::size_t i = 0; i < names.size(); ++i) {
                XcbPtr<xcb_get_atom_name_reply_t> n(xcb_get_atom_name_reply(c.get(), names[i], nullptr));
                if (n)
                    monitors[i].name =
                        QString::fromUtf8(xcb_get_atom_name_name(n.get()), xcb_get_atom_name_name_length(n.get()));
            }
        }
    }
    // Monitors with empty rectangles are dropped; if none remain, the whole root becomes one
    // primary monitor named "screen" with id 1.
    std::erase_if(monitors, [](const Monitor& m) { return m.pixelRect.isEmpty(); });
    if (monitors.empty())
        monitors.push_back(Monitor{QStringLiteral("screen"), c.rootRect(), true, 1});
    // The primary moves to the front and the others keep their order; the front monitor becomes
    // the main display and the origin of all point frames. With no primary flagged, the first
    // RandR monitor takes that place.
    std::stable_partition(monitors.begin(), monitors.end(), [](const Monitor& m) { return m.primary; });

    const QPoint primaryOrigin = monitors.front().pixelRect.topLeft();
    std::vector<DisplayGeometry> out;
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const Monitor& m = monitors[i];
        DisplayGeometry g;
        g.scale = qtScale(m.name, m.pixelRect);
        g.pixelRect = m.pixelRect;
        g.display.displayID = m.id;
        g.display.name = m.name;
        g.display.isMain = i == 0;
        // Only the size is divided by the scale, not the offset: a primary at (0,0) of 2560×1440
        // at scale 2 gives frame (0,0,1280,720); a monitor at (2560,0) of 1920×1080 at scale 1
        // gives (2560,0,1920,1080).
        g.display.frame = QRectF(QPointF(m.pixelRect.topLeft() - primaryOrigin), QSizeF(m.pixelRect.size()) / g.scale);
        // The mode pairs the width in points, rounded, with the width in pixels: 2560 pixels at
        // scale 2 give 1280 and 2560.
        g.display.mode = DisplayMode{int(roundHalfAway(m.pixelRect.width() / g.scale)), m.pixelRect.width()};
        out.push_back(g);
    }
    return out;
}

Result<std::vector<Window>> X11ScreenSource::windows(const std::vector<DisplayGeometry>& displays)
{
    XcbConnection& c = *m_connection;
    const xcb_window_t root = c.root();
    const xcb_atom_t WINDOW = XCB_ATOM_WINDOW, CARDINAL = XCB_ATOM_CARDINAL, ATOM = XCB_ATOM_ATOM;
    const xcb_atom_t wmCheck = c.atom("_NET_SUPPORTING_WM_CHECK"), stackingAtom = c.atom("_NET_CLIENT_LIST_STACKING");
    const xcb_atom_t currentDesktopAtom = c.atom("_NET_CURRENT_DESKTOP"), wmDesktop = c.atom("_NET_WM_DESKTOP");
    const xcb_atom_t wmState = c.atom("_NET_WM_STATE"), hidden = c.atom("_NET_WM_STATE_HIDDEN");
    const xcb_atom_t wmPid = c.atom("_NET_WM_PID"), wmType = c.atom("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t typeDesktop = c.atom("_NET_WM_WINDOW_TYPE_DESKTOP"), typeDock = c.atom("_NET_WM_WINDOW_TYPE_DOCK");
    const xcb_atom_t wmName = c.atom("_NET_WM_NAME"), utf8 = c.atom("UTF8_STRING");

    // The three root queries are all sent before the first reply is read.
    auto checkCookie = getProperty(c, root, wmCheck, WINDOW);
    auto stackingCookie = getProperty(c, root, stackingAtom, WINDOW);
    auto desktopCookie = getProperty(c, root, currentDesktopAtom, CARDINAL);
    // A window manager counts as running when _NET_SUPPORTING_WM_CHECK names a window.
    const bool managed = !propertyValues<std::uint32_t>(c, checkCookie).empty();
    XcbPtr<xcb_get_property_reply_t> stacking(xcb_get_property_reply(c.get(), stackingCookie, nullptr));
    const auto currentDesktop = propertyValues<std::uint32_t>(c, desktopCookie);

    auto tree = takeReply(xcb_query_tree_reply, c.get(), xcb_query_tree(c.get(), root), "QueryTree");
    if (!tree)
        return Result<std::vector<Window>>(tree.error());
    const xcb_window_t* children = xcb_query_tree_children(tree.value().get());
    // The root's children in stacking order, bottom to top.
    const std::vector<xcb_window_t> topLevels(children, children + xcb_query_tree_children_length(tree.value().get()));

    std::vector<xcb_window_t> ids;
    // The client list is used only with a running manager and a WINDOW-typed property; otherwise
    // every child of the root is taken as it stands.
    if (managed && stacking && stacking->type == XCB_ATOM_WINDOW) {
        const auto* data = static_cast<const xcb_window_t*>(xcb_get_property_value(stacking.get()));
        ids.assign(data, data + xcb_get_property_value_length(stacking.get()) / 4);
        // The manager's list names the clients, but not every manager keeps it in stacking
        // order; the server's own order of the top-level window (the frame) of each client does.
        std::unordered_map<xcb_window_t, int> level;
        for (std::size_t i = 0; i < topLevels.size(); ++i)
            level.emplace(topLevels[i], int(i));
        std::unordered_map<xcb_window_t, int> rank;
        // `climbing` holds the clients not yet ranked, and `at` the ancestor each has reached. In
        // each round, a client whose ancestor is a root child takes that child's index as its
        // rank, and the rest ask QueryTree for their next parent. For example, a client C
        // reparented into frame F, root child number 5, misses in the first round, climbs to F,
        // and gets rank 5 in the second. The climb stops after 8 levels.
        std::vector<xcb_window_t> climbing = ids, at = ids;
        for (int depth = 0; depth < 8 && !climbing.empty(); ++depth) {
            std::vector<xcb_query_tree_cookie_t> cookies;
            std::vector<xcb_window_t> next, nextAt;
            for (std::size_t i = 0; i < climbing.size(); ++i) {
                if (auto it = level.find(at[i]); it != level.end())
                    rank[climbing[i]] = it->second;
                else {
                    next.push_back(climbing[i]);
                    nextAt.push_back(at[i]);
                }
            }
            for (xcb_window_t w : nextAt)
                cookies.push_back(xcb_query_tree(c.get(), w));
            climbing.clear();
            at.clear();
            for (std::size_t i = 0; i < cookies.size(); ++i) {
                XcbPtr<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c.get(), cookies[i], nullptr));
                // A failed reply, or a parent of none (the root has none), ends that client's
                // climb and leaves it unranked.
                if (r && r->parent != XCB_NONE) {
                    climbing.push_back(next[i]);
                    at.push_back(r->parent);
                }
            }
        }
        // Clients that never reached a root child are dropped, so each id left has a rank.
        std::erase_if(ids, [&](xcb_window_t w) { return !rank.count(w); });
        // The sort is stable, so clients that share one frame keep the manager's order.
        std::stable_sort(ids.begin(), ids.end(), [&](xcb_window_t a, xcb_window_t b) { return rank[a] < rank[b]; });
    } else {
        ids = topLevels;
    }
    // Bottom to top so far; the capture code wants front to back.
    std::reverse(ids.begin(), ids.end());

    // All nine requests for every window are sent before any reply is read.
    struct Cookies {
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
        xcb_translate_coordinates_cookie_t origin;
        xcb_get_property_cookie_t desktop, state, pid, type, name, legacyName;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(ids.size());
    for (xcb_window_t w : ids)
        cookies.push_back(Cookies{xcb_get_window_attributes(c.get(), w), xcb_get_geometry(c.get(), w),
                                  xcb_translate_coordinates(c.get(), w, root, 0, 0),
                                  getProperty(c, w, wmDesktop, CARDINAL), getProperty(c, w, wmState, ATOM),
                                  getProperty(c, w, wmPid, CARDINAL), getProperty(c, w, wmType, ATOM),
                                  getProperty(c, w, wmName, utf8), getProperty(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_ANY)});

    std::vector<Window> out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const Cookies& k = cookies[i];
        // Every reply is taken, also of windows skipped early, so none is left queued.
        XcbPtr<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(c.get(), k.attributes, nullptr));
        XcbPtr<xcb_get_geometry_reply_t> geometry(xcb_get_geometry_reply(c.get(), k.geometry, nullptr));
        XcbPtr<xcb_translate_coordinates_reply_t> origin(xcb_translate_coordinates_reply(c.get(), k.origin, nullptr));
        const auto desktop = propertyValues<std::uint32_t>(c, k.desktop);
        const auto state = propertyValues<std::uint32_t>(c, k.state);
        const auto pid = propertyValues<std::uint32_t>(c, k.pid);
        const auto type = propertyValues<std::uint32_t>(c, k.type);
        QString title = propertyText(c, k.name);
        // WM_NAME is asked for with any type; the text is used only when its format is 8.
        const QString legacy = propertyText(c, k.legacyName);
        if (!attributes || !geometry || !origin)
            continue; // vanished while we asked
        // Only mapped, viewable windows are kept, and input-only windows are skipped as they show
        // nothing.
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        // 0xFFFFFFFF is EWMH's "on all desktops"; windows without the property, or a server
        // without a current desktop, pass this test.
        if (!desktop.empty() && !currentDesktop.empty() && desktop[0] != 0xFFFFFFFFu && desktop[0] != currentDesktop[0])
            continue;
        if (std::find(state.begin(), state.end(), hidden) != state.end())
            continue;

        // The origin is the window's inside translated to root coordinates; the size excludes the
        // border.
        const QRect px(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
        // The window goes to the display it overlaps most. bestArea starts at -1, so when nothing
        // overlaps the first display wins. displays must not be empty; displayGeometries always
        // returns at least one.
        const DisplayGeometry* best = &displays.front();
        long long bestArea = -1;
        for (const DisplayGeometry& d : displays) {
            const QRect overlap = d.pixelRect.intersected(px);
            const long long area = overlap.isEmpty() ? 0 : static_cast<long long>(overlap.width()) * overlap.height();
            if (area > bestArea) {
                bestArea = area;
                best = &d;
            }
        }
        Window w;
        w.windowID = ids[i];
        // The window's pixel offset on its display is divided by the scale and added to the
        // display's frame: a window at root pixels (200,100) of 800×600 on the scale-2 primary at
        // (0,0) gets frame (100,50,400,300).
        w.frame =
            QRectF(QPointF(px.topLeft() - best->pixelRect.topLeft()) / best->scale + best->display.frame.topLeft(),
                   QSizeF(px.size()) / best->scale);
        if (!pid.empty())
            w.ownerPID = pid[0];
        // The toolkit's own windows take this process's pid, replacing any _NET_WM_PID value.
        if (m_ownIds.owns(ids[i]))
            w.ownerPID = ::getpid();
        // Desktop and dock windows are flagged, not removed.
        w.isDesktopElement = std::find(type.begin(), type.end(), typeDesktop) != type.end() ||
            std::find(type.begin(), type.end(), typeDock) != type.end();
        // _NET_WM_NAME wins; the legacy WM_NAME is used only when it is empty.
        w.title = title.isEmpty() ? legacy : title;
        out.push_back(std::move(w));
    }
    return out;
}

// Displays are read once and the same list places the windows, so both share one coordinate
// layout.
Result<ShareableContent> X11ScreenSource::shareableContent()
{
    auto displays = displayGeometries();
    if (!displays)
        return Result<ShareableContent>(displays.error());
    auto windowList = windows(displays.value());
    if (!windowList)
        return Result<ShareableContent>(windowList.error());
    ShareableContent content;
    for (const DisplayGeometry& g : displays.value())
        content.displays.push_back(g.display);
    content.windows = std::move(windowList.value());
    return content;
}

ThreadedFrameStream::Grab X11ScreenSource::grabFunction(const ContentFilter& filter,
                                                        const StreamConfiguration& configuration, bool still)
{
    // A filter that is neither a display nor a window keeps this error, and every call of the
    // closure then fails with it.
    GrabTarget target = Error{QStringLiteral("nothing to capture")};
    QSize output;
    // Otherwise the output stays a null QSize, and the grabber is passed that.
    if (configuration.width > 0 && configuration.height > 0)
        output = QSize(configuration.width, configuration.height);
    if (const auto* content = std::get_if<DisplayContent>(&filter)) {
        auto displays = displayGeometries();
        if (!displays) {
            target = displays.error();
        } else {
            // This stays the error unless a display with the filter's id is found.
            target = Error{QStringLiteral("display %1 is not connected").arg(content->displayID)};
            for (const DisplayGeometry& d : displays.value()) {
                if (d.display.displayID != content->displayID)
                    continue;
                // The source rectangle is in points relative to the display's frame, and the whole
                // display by default. At scale 2 on a display at pixel (0,0), a source of
                // (10.25,0,100,50) becomes pixels (21,0,200,100), as 20.5 rounds away from zero to
                // 21.
                const QRectF src = configuration.sourceRect.value_or(QRectF(QPointF(0, 0), d.display.frame.size()));
                const QRect px(d.pixelRect.x() + int(roundHalfAway(src.x() * d.scale)),
                               d.pixelRect.y() + int(roundHalfAway(src.y() * d.scale)),
                               int(roundHalfAway(src.width() * d.scale)), int(roundHalfAway(src.height() * d.scale)));
                target = RootAreaTarget{px, configuration.showsCursor};
                break;
            }
        }
    } else if (const auto* window = std::get_if<WindowContent>(&filter)) {
        target = WindowTarget{window->windowID};
    }
    // The stream's one scaled frame, reused from grab to grab.
    const X11Grabber::Kind kind = still ? X11Grabber::Kind::still : X11Grabber::Kind::streamFrame;
    // The closure holds its own share of the grabber, and `mutable` lets it reuse scratch across
    // calls.
    return [grabber = m_grabber, target = std::move(target), output, kind,
            scratch = QImage()](const std::function<void(const QImage&)>& use) mutable {
        if (const auto* area = std::get_if<RootAreaTarget>(&target))
            return grabber->grabRootArea(area->rectPx, area->withCursor, output, use, &scratch, kind);
        if (const auto* window = std::get_if<WindowTarget>(&target))
            return grabber->grabWindow(window->window, output, use, &scratch, kind);
        return Result<void>(std::get<Error>(target));
    };
}

// Runs the closure once as a still; the callback stores the frame in image, which is returned only
// when the grab succeeded.
Result<QImage> X11ScreenSource::grab(const ContentFilter& filter, const StreamConfiguration& configuration)
{
    QImage image;
    Result<void> grabbed = grabFunction(filter, configuration, true)([&image](const QImage& frame) { image = frame; });
    if (!grabbed)
        return Result<QImage>(grabbed.error());
    return image;
}

// The closure is built now, so the display's area is fixed when the stream is made, not updated as
// monitors change.
std::unique_ptr<FrameStream> X11ScreenSource::makeStream(const ContentFilter& filter,
                                                         const StreamConfiguration& configuration)
{
    auto stream = std::make_unique<ThreadedFrameStream>(
        grabFunction(filter, configuration, false), configuration.minimumFrameInterval, configuration.sampleThreadName);
    // Audio is attached only when the configuration asks for it and a source was set; otherwise
    // the stream delivers screen samples only.
    if (configuration.capturesAudio && m_audio)
        stream->setAudioSource(m_audio, configuration.audioThreadName);
    return stream;
}

void X11ScreenSource::setAudioSource(std::shared_ptr<AudioSource> source) { m_audio = std::move(source); }

// Twice the grabber's strip height for this width.
int X11ScreenSource::stillWarmUpRows(int widthPx) { return 2 * X11Grabber::stripRows(widthPx); }

bool X11ScreenSource::compositingActive() { return m_connection->compositingManagerRuns(); }

void X11ScreenSource::expectRepaint(quintptr nativeWindow, std::chrono::milliseconds bound, const QImage& beneath)
{
    m_grabber->expectRepaint(xcb_window_t(nativeWindow), bound, beneath);
}

// No awaited repaint maps to noneAwaited; otherwise the bool picks repainted or notRepainted.
ScreenSource::LateRepaint X11ScreenSource::awaitLateRepaint(std::chrono::milliseconds bound)
{
    const std::optional<bool> repainted = m_grabber->awaitLateRepaint(bound);
    if (!repainted)
        return LateRepaint::noneAwaited;
    return *repainted ? LateRepaint::repainted : LateRepaint::notRepainted;
}

bool X11ScreenSource::holdOffscreen(quintptr nativeWindow)
{
    XcbConnection& c = *m_connection;
    // Both Composite and XFixes are needed; without either, nothing changes on the server.
    if (!c.hasComposite() || !c.hasXFixes())
        return false;
    const auto window = xcb_window_t(nativeWindow);
    // Manual redirection: the server draws the window into a pixmap and leaves compositing it
    // to whoever redirected it, which nobody does, so the screen keeps what it shows. Refused
    // where a compositing manager holds a manual redirection already.
    if (!c.check(xcb_composite_redirect_window_checked(c.get(), window, XCB_COMPOSITE_REDIRECT_MANUAL), "Redirect"))
        return false;
    // An empty input shape, so clicks meanwhile reach the window the user sees.
    const xcb_xfixes_region_t empty = xcb_generate_id(c.get());
    // A region with zero rectangles, used as an input shape that takes no clicks.
    xcb_xfixes_create_region(c.get(), empty, 0, nullptr);
    // The checked request reports failure; the region is destroyed either way once the shape has
    // been set.
    const bool shaped = bool(c.check(
        xcb_xfixes_set_window_shape_region_checked(c.get(), window, XCB_SHAPE_SK_INPUT, 0, 0, empty), "InputShape"));
    xcb_xfixes_destroy_region(c.get(), empty);
    // On failure the redirection is undone, and sync waits until the server has processed it, so
    // the window is left as it was.
    if (!shaped) {
        xcb_composite_unredirect_window(c.get(), window, XCB_COMPOSITE_REDIRECT_MANUAL);
        c.sync();
    }
    return shaped;
}

bool X11ScreenSource::releaseOffscreen(quintptr nativeWindow)
{
    XcbConnection& c = *m_connection;
    const auto window = xcb_window_t(nativeWindow);
    // The toolkit unmaps through its own connection; only once the server has done that may
    // the redirection go, or the window would flash onto the screen.
    const XcbPtr<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c.get(), xcb_get_window_attributes(c.get(), window), nullptr));
    // A missing reply, as for a window already gone, counts as unmapped; a window still mapped
    // returns false with nothing undone.
    if (attributes && attributes->map_state != XCB_MAP_STATE_UNMAPPED)
        return false;
    xcb_composite_unredirect_window(c.get(), window, XCB_COMPOSITE_REDIRECT_MANUAL);
    // Setting no region brings back the window's default input shape.
    xcb_xfixes_set_window_shape_region(c.get(), window, XCB_SHAPE_SK_INPUT, 0, 0, XCB_XFIXES_REGION_NONE);
    // sync waits until the server has processed both requests before returning.
    c.sync();
    return true;
}

quintptr X11ScreenSource::inputFocus()
{
    XcbConnection& c = *m_connection;
    const XcbPtr<xcb_get_input_focus_reply_t> r(
        xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
    // Gives 0 when the reply fails or namesWindow, checked against the root, rejects the focused
    // window.
    return r && namesWindow(r->focus, c.root()) ? r->focus : 0;
}

void X11ScreenSource::restoreInputFocus(quintptr window, quintptr overlay)
{
    // A window of 0 means there is nothing to give focus back to.
    if (!window)
        return;
    // The toolkit hides the overlay through its own connection: a round trip there first, so the
    // focus read below is the one the unmap left (the overlay's revert-to-parent: the root).
    if (qGuiApp) {
        if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
            if (xcb_connection_t* qt = x11->connection())
                XcbPtr<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(qt, xcb_get_input_focus(qt), nullptr));
        }
    }
    // Runs on this source's own connection, with the root, the window to refocus and the overlay.
    giveKeyboardBack(m_connection->get(), m_connection->root(), xcb_window_t(window), xcb_window_t(overlay));
}

} // namespace zandrel::platform::x11
