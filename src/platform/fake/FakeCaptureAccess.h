// Capture access with a switch: granted by default, denied for the tests of the refusal paths.
#pragma once

#include "platform/CaptureAccess.h"

#include <atomic>

namespace zandrel::platform::fake {

class FakeCaptureAccess final : public CaptureAccess {
public:
    void setGranted(bool granted) { m_granted = granted; }
    int preflightCalls() const { return m_preflights; }

    bool preflight() override
    {
        ++m_preflights;
        return m_granted;
    }
    bool request() override { return m_granted; }

private:
    std::atomic<bool> m_granted{true};
    std::atomic<int> m_preflights{0};
};

} // namespace zandrel::platform::fake
