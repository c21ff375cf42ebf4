// Window-manager hints on X11: floating windows kept above the managed ones by restacking them
// (X11FloatingWindows), the input shape through XFixes, sent on Qt's own X connection so it is
// ordered with Qt's requests for the same window, and the compositing manager's selection
// (_NET_WM_CM_Sn) of the window's screen. Does nothing (and finds no compositing) when the
// application does not run on the xcb platform.
#pragma once

#include "platform/WindowManagerHints.h"

#include <memory>

namespace zandrel::platform::x11 {

class X11FloatingWindows;

class X11WindowManagerHints : public WindowManagerHints {
public:
    X11WindowManagerHints();
    ~X11WindowManagerHints() override;

    void keepAbove(QWindow* window, KeyboardFocus focus) override;
    void takeKeyboardFocus(QWindow* window) override;
    bool compositingActive(QWindow* window) override;
    void setInputRegion(QWindow* window, const QRegion& region) override;

private:
    // The process's one keeper of floating windows, shared with every other hints object; made
    // when a first window is kept.
    std::shared_ptr<X11FloatingWindows> m_floating;
};

} // namespace zandrel::platform::x11
