// The keyboard's map as a client of the display reads it: which key code carries a symbol, and
// which modifier bit Num Lock sets. Both change when the user switches layouts (the display
// then announces a mapping change, and the map is read again).
#pragma once

#include "base/Result.h"

#include <QKeyCombination>

#include <cstdint>
#include <optional>
#include <vector>

namespace zandrel::platform::x11 {

class XcbConnection;

class X11Keymap {
public:
    static Result<X11Keymap> load(XcbConnection& connection);

    // The key code that carries `keysym` at any level, the lowest level first (on a layout
    // where "3" needs Shift, the key that gives "3" with Shift); 0 when no key carries it.
    std::uint8_t keycodeFor(std::uint32_t keysym) const;

    // The modifier bit that the Num Lock key sets; 0 when no modifier carries Num Lock.
    std::uint16_t numLockMask() const { return m_numLockMask; }

private:
    bool carries(std::uint8_t keycode, std::uint32_t keysym) const;

    std::uint8_t m_firstKeycode = 0;
    int m_perKeycode = 0;
    std::vector<std::uint32_t> m_keysyms;
    std::uint16_t m_numLockMask = 0;
};

// The X keysym of a Latin-1 Qt key (digits, letters, punctuation: Qt's codes are those
// keysyms); 0 for any other key.
std::uint32_t latin1Keysym(Qt::Key key);

// The core modifier bits of Qt's Shift and Control; nothing for a combination with other
// modifiers, which hot keys do not use.
std::optional<std::uint16_t> coreModifiers(Qt::KeyboardModifiers modifiers);

} // namespace zandrel::platform::x11
