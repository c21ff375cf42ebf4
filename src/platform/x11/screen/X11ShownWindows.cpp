#include "platform/x11/screen/X11ShownWindows.h"

#include <xcb/shape.h>
#include <xcb/xfixes.h>

#include <functional>

namespace zandrel::platform::x11 {

namespace {

// How deep the window tree is walked for the windows' own parts of the screen, and how many
// windows at most: toolkits nest a few levels; a program of thousands of child windows is read
// no further, and its pixels then count as its top window's.
constexpr int kTreeDepth = 12;
constexpr std::size_t kTreeWindows = 4096;

} // namespace

QRegion boundingShape(XcbConnection& e, xcb_window_t window, const QRect& inside, const QRect& outer)
{
    // The shape's region is given from the window's inside origin.
    if (!e.hasXFixes())
        return outer;
    const xcb_xfixes_region_t region = xcb_generate_id(e.get());
    xcb_xfixes_create_region_from_window(e.get(), region, window, XCB_SHAPE_SK_BOUNDING);
    XcbPtr<xcb_xfixes_fetch_region_reply_t> fetched(
        xcb_xfixes_fetch_region_reply(e.get(), xcb_xfixes_fetch_region(e.get(), region), nullptr));
    xcb_xfixes_destroy_region(e.get(), region);
    if (!fetched)
        return outer;
    const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(fetched.get());
    QRegion covered;
    for (int i = 0; i < xcb_xfixes_fetch_region_rectangles_length(fetched.get()); ++i)
        covered += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    return covered.translated(inside.topLeft()) & outer;
}

std::vector<ShownWindow> shownWindows(XcbConnection& e, const xcb_window_t* first, const xcb_window_t* last)
{
    struct Cookies {
        xcb_window_t window;
        xcb_get_window_attributes_cookie_t attributes;
        xcb_get_geometry_cookie_t geometry;
    };
    std::vector<Cookies> cookies;
    cookies.reserve(std::size_t(last - first));
    for (const xcb_window_t* w = first; w != last; ++w)
        cookies.push_back({*w, xcb_get_window_attributes(e.get(), *w), xcb_get_geometry(e.get(), *w)});
    std::vector<ShownWindow> shown;
    for (const Cookies& k : cookies) {
        // Every reply is taken, so none is left queued.
        XcbPtr<xcb_get_window_attributes_reply_t> a(xcb_get_window_attributes_reply(e.get(), k.attributes, nullptr));
        XcbPtr<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(e.get(), k.geometry, nullptr));
        if (!a || !g || a->map_state != XCB_MAP_STATE_VIEWABLE || a->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        const int outer = 2 * g->border_width;
        shown.push_back({k.window, QRect(g->x, g->y, g->width + outer, g->height + outer), g->border_width});
    }
    return shown;
}

QRegion shownShape(XcbConnection& e, const ShownWindow& shown)
{
    const QRect inside = shown.outer.adjusted(shown.border, shown.border, -shown.border, -shown.border);
    return boundingShape(e, shown.window, inside, shown.outer);
}

std::vector<QRegion> ownRegions(XcbConnection& e, const QRegion& within)
{
    std::vector<QRegion> owners(1);
    // Walks one window: `visible`, its part of the screen that no sibling or ancestor hides;
    // `inside`, the root pixel of its inside's top-left (where its children's coordinates start).
    const std::function<void(xcb_window_t, const QRegion&, QPoint, std::size_t, int)> walk =
        [&](xcb_window_t window, const QRegion& visible, QPoint inside, std::size_t slot, int depth) {
            QRegion own = visible;
            auto tree = depth < kTreeDepth && owners.size() < kTreeWindows
                ? takeReply(xcb_query_tree_reply, e.get(), xcb_query_tree(e.get(), window), "QueryTree")
                : Result<XcbPtr<xcb_query_tree_reply_t>>::failure(QString());
            if (tree) {
                const xcb_window_t* children = xcb_query_tree_children(tree.value().get());
                const std::vector<ShownWindow> shown =
                    shownWindows(e, children, children + xcb_query_tree_children_length(tree.value().get()));
                // From the top down: a child shows what no sibling above it covers.
                QRegion above;
                for (auto c = shown.rbegin(); c != shown.rend(); ++c) {
                    const QRect outer = c->outer.translated(inside);
                    const QRegion childVisible = (visible & outer) - above;
                    above += outer;
                    own -= outer;
                    if (!childVisible.intersects(within) || owners.size() >= kTreeWindows)
                        continue;
                    const std::size_t childSlot = owners.size();
                    owners.emplace_back();
                    walk(c->window, childVisible, outer.topLeft() + QPoint(c->border, c->border), childSlot, depth + 1);
                }
            }
            owners[slot] = own;
        };
    walk(e.root(), QRegion(e.rootRect()), QPoint(0, 0), 0, 0);
    return owners;
}

} // namespace zandrel::platform::x11
