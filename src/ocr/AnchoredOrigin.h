// Where the result panel and the notice go: 12 points below the area the user selected,
// centred on it, or above it when there is no room below; kept 10 points inside the visible
// frame of the screen the area is on; centred on the main screen without an area.
//
// Qt's global coordinates (top-left origin, y down). The window's slab sits `margins` into the
// window, so the window's origin is the slab's less the margins.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

namespace zandrel {

// The origin of the window for a slab of `slabSize`, and the screens to choose from: each
// screen's frame and visible frame, in the system's screen order, the main one given apart.
struct ScreenFrames {
    QRectF frame;
    QRectF visibleFrame;
};
QPointF anchoredOrigin(const std::optional<QRectF>& anchor, QSizeF slabSize, QPointF margins,
                       const std::vector<ScreenFrames>& screens, const std::optional<ScreenFrames>& mainScreen);

// The same on the application's screens, the primary one as the main screen.
QPointF anchoredOrigin(const std::optional<QRectF>& anchor, QSizeF slabSize, QPointF margins);

} // namespace zandrel
