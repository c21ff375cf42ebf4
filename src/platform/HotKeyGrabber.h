// One client's system-wide key combinations: a connection of its own to the display on which
// it grabs combinations for the whole screen and receives their presses. Another client may
// own a combination already; then the grab fails and says so, and nothing of it is kept.
//
// Statuses are the numbers the hot-key texts print: 0 for success and the negative codes
// below, so a failure reads the same whatever backend produced it.
//
// While a key of a grabbed combination is down, its grabber holds the whole keyboard: the display
// hands it over with the press and takes it back when the key goes up. The focused window thus
// sees one change of focus for the whole hold, not one for each time the key repeats. A window
// of this program that is about to take the keyboard (an overlay a press opened, while the keys
// are still down) first asks every grabber of the process to let go.
//
// Main thread: grabs, and the presses, which reach the handler from the main event loop.
#pragma once

#include <QKeyCombination>

#include <cstdint>
#include <functional>

namespace zandrel::platform {

using HotKeyStatus = std::int32_t;

inline constexpr HotKeyStatus kHotKeyOk = 0;
// Another client (or an earlier grab of this one) owns the combination.
inline constexpr HotKeyStatus kHotKeyTaken = -9878;
// The key is not on the keyboard's map, the combination cannot be grabbed, or the display
// refused the request for another reason.
inline constexpr HotKeyStatus kHotKeyInvalid = -9879;
// Nothing took the press: no handler, or a combination that is not one of ours.
inline constexpr HotKeyStatus kHotKeyNotHandled = -9874;
// The display cannot be reached.
inline constexpr HotKeyStatus kHotKeyNoConnection = -9868;

class HotKeyGrabber {
public:
    // One grab, as long as it is held; never 0.
    using Ref = std::uint32_t;
    // A press of a grabbed combination, as grabbed.
    using PressHandler = std::function<void(QKeyCombination)>;

    HotKeyGrabber();
    virtual ~HotKeyGrabber();
    HotKeyGrabber(const HotKeyGrabber&) = delete;
    HotKeyGrabber& operator=(const HotKeyGrabber&) = delete;

    // Starts delivering presses to `handler`, replacing any earlier one. Each press is
    // delivered once, when it goes down, in the order typed, however late the main loop gets
    // to it: a key held down and repeating is not a new press, a key let go and pressed again
    // is.
    virtual HotKeyStatus installHandler(PressHandler handler) = 0;
    // Presses are dropped from now on; grabs stay.
    virtual void removeHandler() = 0;

    // Grabs the combination whatever the lock keys (Caps Lock, Num Lock) are; all or nothing.
    // `ref` is set on success only.
    virtual HotKeyStatus grab(QKeyCombination combination, Ref& ref) = 0;
    // Releases one grab; an unknown ref does nothing.
    virtual void ungrab(Ref ref) = 0;

    // Returns once the display has carried out every request sent before: a grab that another
    // client makes after this sees the combinations released here.
    virtual void sync() = 0;

    // Gives back the keyboard that a key still down holds, once the display has it back; a later
    // press, or a repeat of the key while nobody else holds the keyboard, takes it again.
    virtual void yieldKeyboard() {}

    // Every grabber of this process yields: called right before one of our windows takes the
    // keyboard.
    static void yieldKeyboardOfEveryGrabber();
};

} // namespace zandrel::platform
