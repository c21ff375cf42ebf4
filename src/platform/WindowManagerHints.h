// Requests to the window manager that Qt has no API for: keeping a floating window on every
// desktop (workspace) while it is open.
#pragma once

class QWindow;

namespace zandrel::platform {

class WindowManagerHints {
public:
    virtual ~WindowManagerHints() = default;

    // Asks for the top-level window to appear on every desktop. Before the window is shown this
    // sets the hints the window manager reads when it takes the window on; once it is shown it
    // sends the request as a message. Calling it at both times is harmless.
    virtual void showOnAllDesktops(QWindow* window) = 0;
};

} // namespace zandrel::platform
