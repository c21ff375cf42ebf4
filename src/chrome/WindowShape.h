// The window shape of a floating window that shows one rounded card or slab, for where the
// window cannot be translucent. Without a compositing manager nothing blends a translucent
// window with what lies beneath: its transparent margins and the corners its rounding cuts off
// would show black. The shape leaves them out of the window, so the desktop shows there
// instead; the shadow drawn in the margins is lost with them.
#pragma once

#include <QRectF>
#include <QRegion>
#include <QSize>

namespace zandrel {

// The rounded rectangle `rounded` (window coordinates, logical pixels) with corner `radius`, as
// a region of a window of `window` size. Whole pixels, without blending: a pixel belongs to the
// shape when its centre lies inside the outline.
QRegion roundedWindowShape(const QSize& window, const QRectF& rounded, double radius);

} // namespace zandrel
