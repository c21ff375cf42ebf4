/*
 * Reads the server's keyboard mapping and modifier mapping and keeps the keysyms as one flat table
 * with a row of m_perKeycode levels per key code, starting at m_firstKeycode. It also records the
 * modifier bit whose keys carry the Num Lock keysym. Only load fills a map; carries and keycodeFor
 * then index the table as (keycode - m_firstKeycode) * m_perKeycode + level. Two free helpers turn
 * Qt keys and modifiers into X keysyms and core modifier bits.
 */
#include "platform/x11/X11Keymap.h"

#include "platform/x11/XcbConnection.h"

#include <xcb/xcb.h>

namespace zandrel::platform::x11 {

namespace {

constexpr std::uint32_t kNumLockKeysym = 0xff7f;

} // namespace

Result<X11Keymap> X11Keymap::load(XcbConnection& connection)
{
    xcb_connection_t* c = connection.get();
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    // Both requests go out before either reply is awaited, so loading costs one round trip.
    auto keyboardCookie = xcb_get_keyboard_mapping(c, setup->min_keycode, std::uint8_t(count));
    auto modifierCookie = xcb_get_modifier_mapping(c);

    // Both replies are collected before either is checked, so a failed first request still leaves
    // the second reply taken.
    auto keyboard = takeReply(xcb_get_keyboard_mapping_reply, c, keyboardCookie, "GetKeyboardMapping");
    auto modifiers = takeReply(xcb_get_modifier_mapping_reply, c, modifierCookie, "GetModifierMapping");
    if (!keyboard)
        return Result<X11Keymap>(keyboard.error());
    if (!modifiers)
        return Result<X11Keymap>(modifiers.error());

    X11Keymap map;
    map.m_firstKeycode = setup->min_keycode;
    map.m_perKeycode = keyboard.value()->keysyms_per_keycode;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(keyboard.value().get());
    const int length = xcb_get_keyboard_mapping_keysyms_length(keyboard.value().get());
    map.m_keysyms.assign(syms, syms + length);

    // Eight modifiers (Shift, Lock, Control, Mod1 to Mod5), each with the same number of key
    // codes; Num Lock's bit is whichever lists a key that carries Num Lock.
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(modifiers.value().get());
    const int perModifier = modifiers.value()->keycodes_per_modifier;
    // The outer condition stops at the first modifier found, so the lowest bit wins when several
    // carry Num Lock.
    for (int modifier = 0; modifier < 8 && !map.m_numLockMask; ++modifier) {
        for (int i = 0; i < perModifier; ++i) {
            // Codes are laid out modifier by modifier, perModifier slots each; a zero slot holds
            // no key and is skipped.
            const xcb_keycode_t code = codes[modifier * perModifier + i];
            if (code && map.carries(code, kNumLockKeysym)) {
                // For example, Num Lock listed under modifier 4 (Mod2) gives the mask 1 << 4 =
                // 0x10.
                map.m_numLockMask = std::uint16_t(1u << modifier);
                break;
            }
        }
    }
    return map;
}

bool X11Keymap::carries(std::uint8_t keycode, std::uint32_t keysym) const
{
    if (keycode < m_firstKeycode || m_perKeycode <= 0)
        return false;
    // For example, first key code 8 and 4 levels: key code 10 starts at index (10 - 8) * 4 = 8.
    const std::size_t row = std::size_t(keycode - m_firstKeycode) * std::size_t(m_perKeycode);
    // The size check keeps a short table from being read past its end.
    for (int level = 0; level < m_perKeycode && row + std::size_t(level) < m_keysyms.size(); ++level)
        if (m_keysyms[row + std::size_t(level)] == keysym)
            return true;
    return false;
}

std::uint8_t X11Keymap::keycodeFor(std::uint32_t keysym) const
{
    if (keysym == 0 || m_perKeycode <= 0)
        return 0;
    const std::size_t keys = m_keysyms.size() / std::size_t(m_perKeycode);
    // Levels form the outer loop, so every key's level 0 is tried before any key's level 1.
    for (int level = 0; level < m_perKeycode; ++level)
        for (std::size_t key = 0; key < keys; ++key)
            if (m_keysyms[key * std::size_t(m_perKeycode) + std::size_t(level)] == keysym)
                return std::uint8_t(m_firstKeycode + key);
    return 0;
}

std::uint32_t latin1Keysym(Qt::Key key)
{
    const int code = int(key);
    // For example, Qt::Key_A is 0x41 and yields keysym 0x41; codes below 0x20 or above 0xff yield
    // 0.
    return code >= 0x20 && code <= 0xff ? std::uint32_t(code) : 0;
}

std::optional<std::uint16_t> coreModifiers(Qt::KeyboardModifiers modifiers)
{
    // No modifiers at all still give an engaged optional holding mask 0.
    if (modifiers & ~(Qt::ShiftModifier | Qt::ControlModifier))
        return std::nullopt;
    std::uint16_t mask = 0;
    if (modifiers & Qt::ShiftModifier)
        mask |= XCB_MOD_MASK_SHIFT;
    if (modifiers & Qt::ControlModifier)
        mask |= XCB_MOD_MASK_CONTROL;
    return mask;
}

} // namespace zandrel::platform::x11
