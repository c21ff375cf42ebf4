#include "platform/x11/X11HotKeyService.h"

#include "platform/x11/X11HotKeyGrabber.h"
#include "platform/x11/X11Keymap.h"
#include "platform/x11/XcbConnection.h"

#include <xcb/xtest.h>

#include <algorithm>
#include <vector>

namespace zandrel::platform::x11 {

namespace {

constexpr std::uint32_t kShiftLKeysym = 0xffe1;
constexpr std::uint32_t kControlLKeysym = 0xffe3;

} // namespace

X11HotKeyService::X11HotKeyService(const char* displayName)
{
    if (displayName)
        m_displayName = std::string(displayName);
}

X11HotKeyService::~X11HotKeyService() = default;

std::unique_ptr<HotKeyGrabber> X11HotKeyService::connect(HotKeyStatus& status)
{
    return X11HotKeyGrabber::open(displayName(), status);
}

XcbConnection* X11HotKeyService::input()
{
    if (m_input && m_input->failed())
        m_input.reset();
    if (!m_input) {
        if (auto opened = XcbConnection::open(displayName()))
            m_input = std::move(opened.value());
    }
    return m_input.get();
}

bool X11HotKeyService::canSynthesizeKeys()
{
    XcbConnection* c = input();
    return c && c->hasXTest();
}

HotKeyStatus X11HotKeyService::pressKeys(QKeyCombination combination) { return fakeKeys(combination, true); }

HotKeyStatus X11HotKeyService::releaseKeys(QKeyCombination combination) { return fakeKeys(combination, false); }

HotKeyStatus X11HotKeyService::fakeKeys(QKeyCombination combination, bool press)
{
    XcbConnection* c = input();
    if (!c || !c->hasXTest())
        return kHotKeyNoConnection;
    // Read afresh: the user may have switched layouts since the last press.
    auto keymap = X11Keymap::load(*c);
    if (!keymap)
        return kHotKeyNoConnection;
    const Qt::KeyboardModifiers modifiers = combination.keyboardModifiers();
    if (!coreModifiers(modifiers))
        return kHotKeyInvalid;
    std::vector<std::uint8_t> keys;
    if (modifiers & Qt::ControlModifier)
        keys.push_back(keymap.value().keycodeFor(kControlLKeysym));
    if (modifiers & Qt::ShiftModifier)
        keys.push_back(keymap.value().keycodeFor(kShiftLKeysym));
    keys.push_back(keymap.value().keycodeFor(latin1Keysym(combination.key())));
    for (std::uint8_t key : keys)
        if (!key)
            return kHotKeyInvalid;
    if (!press)
        std::reverse(keys.begin(), keys.end());

    std::vector<xcb_void_cookie_t> cookies;
    for (std::uint8_t key : keys)
        cookies.push_back(xcb_test_fake_input_checked(c->get(), press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, key,
                                                      XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0));
    HotKeyStatus status = kHotKeyOk;
    for (const xcb_void_cookie_t& cookie : cookies)
        if (!c->check(cookie, "XTest key") && status == kHotKeyOk)
            status = c->failed() ? kHotKeyNoConnection : kHotKeyInvalid;
    return status;
}

} // namespace zandrel::platform::x11
