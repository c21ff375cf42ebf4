// Our floating windows that bypass the window manager (override-redirect) yet must show above
// every window it manages, as desktop notifications do: a window manager never stacks a window it
// does not manage, so this restacks them itself. It watches the root's children on a connection of
// its own and, when a window of the managed layers (one the manager manages, its frame, a dock)
// comes to lie above one of ours, puts ours back just above it, in their own order, never higher:
// menus, overlays and lockers that bypass the manager too stay where they are.
//
// It also stands in for the window manager's part in their keyboard focus: it gives them the
// focus (by a click, or when asked) and, when one hides holding it, gives it back to the window
// that had it before.
//
// One per process, shared by every hints object; main thread only. Requests about our windows go
// on Qt's own connection, ordered with Qt's requests for them.
#pragma once

#include "platform/x11/XcbConnection.h"

#include <QObject>
#include <QPointer>
#include <QWindow>

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QSocketNotifier;

namespace zandrel::platform::x11 {

class X11FloatingWindows : public QObject {
public:
    // The process's keeper, made on first use and kept while anyone holds it; null where the
    // application does not run on the xcb platform or the display cannot be opened.
    static std::shared_ptr<X11FloatingWindows> shared();
    ~X11FloatingWindows() override;

    // See WindowManagerHints::keepAbove and takeKeyboardFocus.
    void keepAbove(QWindow* window, bool focusByClick);
    void takeKeyboardFocus(QWindow* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Kept {
        QWindow* window = nullptr; // identity only: it may be gone
        QPointer<QWindow> alive;
        xcb_window_t id = XCB_WINDOW_NONE;
        bool focusByClick = false;
        // The window that had the keyboard before this one took it; none while it holds none.
        xcb_window_t focusBefore = XCB_WINDOW_NONE;
    };

    X11FloatingWindows(xcb_connection_t* toolkit, std::shared_ptr<XcbConnection> watch);
    Kept* find(const QWindow* window);
    void readEvents();
    void landed(xcb_window_t window);
    void restack();
    bool inManagedLayers(xcb_window_t window);
    void hidden(const QWindow* window);
    void handBack(xcb_window_t window, xcb_window_t before);
    xcb_atom_t atom(const char* name);

    xcb_connection_t* m_toolkit;
    std::shared_ptr<XcbConnection> m_watch;
    QSocketNotifier* m_events;
    std::vector<Kept> m_kept;
    // Root children restacked or mapped since the last restack.
    std::vector<xcb_window_t> m_landed;
    bool m_restackQueued = false;
    // Of the override-redirect root children seen: whether each belongs to the managed layers.
    std::unordered_map<xcb_window_t, bool> m_overrideLayers;
    std::unordered_map<std::string, xcb_atom_t> m_atoms;
};

} // namespace zandrel::platform::x11
