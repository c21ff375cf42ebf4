// Window-manager hints through the EWMH properties and messages (_NET_WM_STATE_STICKY,
// _NET_WM_DESKTOP = all), sent on Qt's own X connection so they are ordered with Qt's requests
// for the same window. Does nothing when the application does not run on the xcb platform.
#pragma once

#include "platform/WindowManagerHints.h"

namespace zandrel::platform::x11 {

class X11WindowManagerHints : public WindowManagerHints {
public:
    void showOnAllDesktops(QWindow* window) override;
};

} // namespace zandrel::platform::x11
