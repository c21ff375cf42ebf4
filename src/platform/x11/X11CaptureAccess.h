// Screen-capture access under X11: every client of the display may read it, so access is
// granted while the display connection works. (Wayland sessions are not supported.)
#pragma once

#include "platform/CaptureAccess.h"

#include <memory>

namespace zandrel::platform::x11 {

class XcbConnection;

class X11CaptureAccess final : public CaptureAccess {
public:
    explicit X11CaptureAccess(const char* displayName = nullptr);
    ~X11CaptureAccess() override;
    bool preflight() override;
    bool request() override;

private:
    std::shared_ptr<XcbConnection> m_connection;
};

} // namespace zandrel::platform::x11
