// Hot keys on X11: passive key grabs on the root window, made on a connection of this grabber's
// own and read from the main event loop through a socket notifier (no thread).
//
// A combination is grabbed on the key that carries its symbol at any level, once for each state
// of the lock keys (none, Caps Lock, Num Lock, both: the display matches modifiers exactly), all
// or nothing. Num Lock's modifier bit is read from the modifier map, not assumed; when the
// keyboard's map changes, the keys are looked up and grabbed again.
//
// A grabbed press makes the display hand this connection the whole keyboard until the key goes
// up, and the grabber keeps it so: given back at once, the keyboard would be grabbed again by
// each press the display repeats while the key is held, and the focused window would lose and
// regain the focus with every one of them. An overlay that a press opens takes the keyboard
// while the keys are still held by asking for it first (yieldKeyboard), so Escape reaches it.
//
// A key is down from its grabbed press until the display tells of its release: a raw release
// (XInput 2.1) of the keyboard device that typed it. The display sends those whoever holds the
// keyboard, this connection's grab included, which holds the core keyboard and never the device
// itself. A press of a key that is still down is the server's auto-repeat, which makes no raw
// events, and is dropped; so is the core release the auto-repeat sends before each repeated
// press. (Detectable auto-repeat would tell them apart too, but asking for it makes the display
// stop sending this connection the keyboard mapping changes the grabs follow.) Every other press
// is a new one. Events are handled in the order the display sent them, however late the main
// loop reads them: a busy main thread delays presses but loses none.
//
// Main thread.
#pragma once

#include "platform/HotKeyGrabber.h"
#include "platform/x11/X11Keymap.h"

#include <cstddef>
#include <map>
#include <memory>
#include <set>
#include <vector>

class QSocketNotifier;

namespace zandrel::platform::x11 {

class XcbConnection;

class X11HotKeyGrabber final : public HotKeyGrabber {
public:
    // Connects to `displayName` (nothing = $DISPLAY); nothing, with `status` set, when the
    // display cannot be reached (kHotKeyNoConnection) or reports no key releases (no XInput 2.1:
    // kHotKeyInvalid, and a line in the system log).
    static std::unique_ptr<X11HotKeyGrabber> open(const char* displayName, HotKeyStatus& status);
    ~X11HotKeyGrabber() override;

    HotKeyStatus installHandler(PressHandler handler) override;
    void removeHandler() override;
    HotKeyStatus grab(QKeyCombination combination, Ref& ref) override;
    void ungrab(Ref ref) override;
    void sync() override;
    void yieldKeyboard() override;

    // How many presses were taken for auto-repeat and dropped, since the grabber was opened.
    std::size_t repeatsDropped() const { return m_repeatsDropped; }

private:
    struct Grab {
        QKeyCombination combination;
        std::uint8_t keycode = 0; // 0: not grabbed (the key left the map)
        std::uint16_t modifiers = 0;
        std::vector<std::uint16_t> lockVariants;
    };

    X11HotKeyGrabber(std::shared_ptr<XcbConnection> connection, X11Keymap keymap, std::uint8_t inputOpcode);
    HotKeyStatus grabKey(Grab& grab);
    void ungrabKey(Grab& grab);
    void readEvents();
    // Events that arrived while a reply was awaited sit in xcb's queue, where the socket
    // notifier does not see them: read them on the next turn of the loop.
    void scheduleRead();
    void keyPressed(std::uint8_t keycode, std::uint16_t state);
    void mappingChanged();

    std::shared_ptr<XcbConnection> m_connection;
    X11Keymap m_keymap;
    std::map<Ref, Grab> m_grabs;
    Ref m_nextRef = 1;
    PressHandler m_handler;
    // The major opcode of XInput, which tags its raw events.
    std::uint8_t m_inputOpcode;
    std::unique_ptr<QSocketNotifier> m_notifier;
    // Grabbed keys pressed and not yet seen released.
    std::set<std::uint8_t> m_held;
    std::size_t m_repeatsDropped = 0;
    bool m_readScheduled = false;
    // Expires with this grabber, so that a handler that destroys it ends the event loop here.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zandrel::platform::x11
