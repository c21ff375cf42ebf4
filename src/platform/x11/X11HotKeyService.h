// Hot keys on X11: each connect() opens a grabber with a connection of its own, and presses are
// made up through XTest on one more connection, opened on first use.
#pragma once

#include "platform/HotKeyService.h"

#include <memory>
#include <optional>
#include <string>

namespace zandrel::platform::x11 {

class XcbConnection;

class X11HotKeyService final : public HotKeyService {
public:
    // `displayName`: nothing = $DISPLAY.
    explicit X11HotKeyService(const char* displayName = nullptr);
    ~X11HotKeyService() override;

    std::unique_ptr<HotKeyGrabber> connect(HotKeyStatus& status) override;
    bool canSynthesizeKeys() override;
    HotKeyStatus pressKeys(QKeyCombination combination) override;
    HotKeyStatus releaseKeys(QKeyCombination combination) override;

private:
    const char* displayName() const { return m_displayName ? m_displayName->c_str() : nullptr; }
    // The XTest connection; nothing when the display cannot be reached.
    XcbConnection* input();
    HotKeyStatus fakeKeys(QKeyCombination combination, bool press);

    std::optional<std::string> m_displayName;
    std::shared_ptr<XcbConnection> m_input;
};

} // namespace zandrel::platform::x11
