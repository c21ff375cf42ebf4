// Window-manager hints through the EWMH properties and messages (_NET_WM_STATE_STICKY,
// _NET_WM_DESKTOP = all) and the input shape through XFixes, sent on Qt's own X connection so
// they are ordered with Qt's requests for the same window, and the compositing manager's
// selection (_NET_WM_CM_Sn) of the window's screen. Does nothing (and finds no compositing) when
// the application does not run on the xcb platform.
#pragma once

#include "platform/WindowManagerHints.h"

namespace zandrel::platform::x11 {

class X11WindowManagerHints : public WindowManagerHints {
public:
    void showOnAllDesktops(QWindow* window) override;
    bool compositingActive(QWindow* window) override;
    void setInputRegion(QWindow* window, const QRegion& region) override;
};

} // namespace zandrel::platform::x11
