// What our floating windows need of the window system beyond Qt's API: staying above the windows
// of other programs as desktop notifications do (also above a focused full-screen one), the
// keyboard for such a window that no window manager hands it, asking whether a compositing
// manager runs on a window's screen (a window can only draw its own translucent shadow where one
// does), and limiting where a window takes the mouse.
#pragma once

class QRegion;
class QWindow;

namespace zandrel::platform {

class WindowManagerHints {
public:
    virtual ~WindowManagerHints() = default;

    // Whether a window kept above takes the keyboard when the user clicks it, as a window the
    // window manager manages would: to edit its text, to close it with Escape.
    enum class KeyboardFocus { never, byClick };

    // Keeps a top-level window that bypasses the window manager (Qt::X11BypassWindowManagerHint,
    // set before its native window is made) above every window the window manager manages,
    // whenever it is shown and for as long as it lives: above ordinary windows, those the manager
    // keeps above and a focused full-screen one. It never climbs over other windows that bypass
    // the manager (menus, selection overlays, a screen locker), and windows kept so keep their
    // order among themselves. Being no window manager's, it shows on every desktop. Call once,
    // before or after it is first shown.
    virtual void keepAbove(QWindow* window, KeyboardFocus focus) = 0;

    // Gives a shown window kept above the keyboard now, as a window manager gives it to a window
    // it activates. Whichever way such a window took the keyboard, when it hides holding it the
    // keyboard goes back to the window that had it before, if that one still shows.
    virtual void takeKeyboardFocus(QWindow* window) = 0;

    // Whether a compositing manager runs on the screen that holds the window, so translucent
    // pixels of the window really blend with what lies beneath.
    virtual bool compositingActive(QWindow* window) = 0;

    // Limits the part of a shown window that takes pointer input to the region (the window's
    // logical coordinates); input elsewhere reaches the windows beneath. Unlike a window mask it
    // leaves the window drawn whole, so a translucent margin stays visible yet clicks through.
    virtual void setInputRegion(QWindow* window, const QRegion& region) = 0;
};

} // namespace zandrel::platform
