// Hot keys on X11: passive key grabs on the root window, made on a connection of this grabber's
// own and read from the main event loop through a socket notifier (no thread).
//
// A combination is grabbed on the key that carries its symbol at any level, once for each state
// of the lock keys (none, Caps Lock, Num Lock, both: the display matches modifiers exactly), all
// or nothing. Num Lock's modifier bit is read from the modifier map, not assumed; when the
// keyboard's map changes, the keys are looked up and grabbed again.
//
// A grabbed press makes the display hand this connection the whole keyboard until the key goes
// up. The grabber gives it back at once, so an overlay that a press opens can take the keyboard
// (and Escape reaches it while the keys are still held). The key's release then goes elsewhere,
// so the grabber asks the display which keys are down while one of its keys is held, and counts
// a press again only once its key has been seen up: auto-repeat and a key pressed again without
// being let go are dropped.
//
// Main thread.
#pragma once

#include "platform/HotKeyGrabber.h"
#include "platform/x11/X11Keymap.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace zandrel::platform::x11 {

class XcbConnection;

class X11HotKeyGrabber final : public HotKeyGrabber {
public:
    // Connects to `displayName` (nothing = $DISPLAY); nothing, with `status` set, when the
    // display cannot be reached.
    static std::unique_ptr<X11HotKeyGrabber> open(const char* displayName, HotKeyStatus& status);
    ~X11HotKeyGrabber() override;

    HotKeyStatus installHandler(PressHandler handler) override;
    void removeHandler() override;
    HotKeyStatus grab(QKeyCombination combination, Ref& ref) override;
    void ungrab(Ref ref) override;
    void sync() override;

    // How often the held keys are asked for while one is down.
    static constexpr int kHeldPollMs = 20;

private:
    struct Grab {
        QKeyCombination combination;
        std::uint8_t keycode = 0; // 0: not grabbed (the key left the map)
        std::uint16_t modifiers = 0;
        std::vector<std::uint16_t> lockVariants;
    };

    X11HotKeyGrabber(std::shared_ptr<XcbConnection> connection, X11Keymap keymap);
    HotKeyStatus grabKey(Grab& grab);
    void ungrabKey(Grab& grab);
    void readEvents();
    // Events that arrived while a reply was awaited sit in xcb's queue, where the socket
    // notifier does not see them: read them on the next turn of the loop.
    void scheduleRead();
    void keyPressed(std::uint8_t keycode, std::uint16_t state);
    void mappingChanged();
    void pollHeldKeys();

    std::shared_ptr<XcbConnection> m_connection;
    X11Keymap m_keymap;
    std::map<Ref, Grab> m_grabs;
    Ref m_nextRef = 1;
    PressHandler m_handler;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_heldPoll;
    std::set<std::uint8_t> m_held;
    bool m_readScheduled = false;
    // Expires with this grabber, so that a handler that destroys it ends the event loop here.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace zandrel::platform::x11
