/*
 * Grants capture access while the connection opened at construction exists and has not failed;
 * request only repeats that check.
 */
#include "platform/x11/X11CaptureAccess.h"

#include "platform/x11/XcbConnection.h"

namespace zandrel::platform::x11 {

X11CaptureAccess::X11CaptureAccess(const char* displayName)
{
    // A failed open leaves the connection null.
    if (auto c = XcbConnection::open(displayName))
        m_connection = c.value();
}

X11CaptureAccess::~X11CaptureAccess() = default;

bool X11CaptureAccess::preflight() { return m_connection && !m_connection->failed(); }

bool X11CaptureAccess::request() { return preflight(); }

} // namespace zandrel::platform::x11
