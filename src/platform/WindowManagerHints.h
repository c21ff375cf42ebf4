// Requests to the window manager that Qt has no API for: keeping a floating window on every
// desktop (workspace) while it is open, asking whether a compositing manager runs on a window's
// screen (a window can only draw its own translucent shadow where one does), and limiting where
// a window takes the mouse.
#pragma once

class QRegion;
class QWindow;

namespace zandrel::platform {

class WindowManagerHints {
public:
    virtual ~WindowManagerHints() = default;

    // Asks for the top-level window to appear on every desktop. Before the window is shown this
    // sets the hints the window manager reads when it takes the window on; once it is shown it
    // sends the request as a message. Calling it at both times is harmless.
    virtual void showOnAllDesktops(QWindow* window) = 0;

    // Whether a compositing manager runs on the screen that holds the window, so translucent
    // pixels of the window really blend with what lies beneath.
    virtual bool compositingActive(QWindow* window) = 0;

    // Limits the part of a shown window that takes pointer input to the region (the window's
    // logical coordinates); input elsewhere reaches the windows beneath. Unlike a window mask it
    // leaves the window drawn whole, so a translucent margin stays visible yet clicks through.
    virtual void setInputRegion(QWindow* window, const QRegion& region) = 0;
};

} // namespace zandrel::platform
