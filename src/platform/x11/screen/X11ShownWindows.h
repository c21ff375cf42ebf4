// What the window tree shows where: the windows that show pixels, the part of the screen their
// shapes cover, and the part each one paints itself. A window grab asks it what covers a window;
// the repaint watch, which program a damaged pixel waits for.
#pragma once

#include "platform/x11/XcbConnection.h"

#include <QRect>
#include <QRegion>

#include <vector>

namespace zandrel::platform::x11 {

// A mapped window that shows pixels (not an input-only one): its outer rectangle, border
// included, in its parent's pixels.
struct ShownWindow {
    xcb_window_t window = 0;
    QRect outer;
    int border = 0;
};

// Those of the windows from `first` up to `last`, in that order.
std::vector<ShownWindow> shownWindows(XcbConnection& e, const xcb_window_t* first, const xcb_window_t* last);

// The part of its outer rectangle that the window's bounding shape covers, in its parent's pixels:
// a shaped window (rounded, cut to a slab) shows what lies beneath its cut-away corners.
QRegion shownShape(XcbConnection& e, const ShownWindow& shown);

// The part of `outer` that the bounding shape of `window`, whose inside lies at `inside`, covers.
// `outer` itself where the server cannot tell.
QRegion boundingShape(XcbConnection& e, xcb_window_t window, const QRect& inside, const QRect& outer);

// The part of the screen that each window showing within `within` paints itself: its visible
// part less its children's. The first is the root's, the bare desktop.
std::vector<QRegion> ownRegions(XcbConnection& e, const QRegion& within);

} // namespace zandrel::platform::x11
