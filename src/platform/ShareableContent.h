// What the screen can show: the displays and the windows of the desktop, as one snapshot.
//
// Every rectangle here is in global points with the origin at the top-left corner of the
// primary display and y growing downwards. A point is a logical pixel of the desktop: a display
// of scale 2 shows two pixels per point. Only a backend knows how points land on its frame
// buffer; everything above the platform layer speaks points.
#pragma once

#include <QPoint>
#include <QRectF>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace zandrel::platform {

// The display's current mode: its width in points and in pixels.
struct DisplayMode {
    int width = 0;
    int pixelWidth = 0;
};

struct Display {
    std::uint32_t displayID = 0;
    QRectF frame; // points, top-left origin at the primary display
    std::optional<DisplayMode> mode; // nothing when the mode cannot be read
    bool isMain = false; // the primary display, whose top-left is the origin
    QString name;
};

struct Window {
    std::uint32_t windowID = 0;
    QRectF frame; // points, top-left origin at the primary display
    std::optional<std::int64_t> ownerPID; // nothing when the window does not say
    bool isDesktopElement = false; // desktop background, docks and panels
    QString title;
};

struct ShareableContent {
    std::vector<Display> displays; // the primary display first
    std::vector<Window> windows; // viewable windows of the current desktop, front to back
};

} // namespace zandrel::platform
