// Requests that uncover or clear windows, with a marker request right behind them that no other
// client's request comes between: the X server fills what they expose before the marker, and
// every program's drawing in answer comes after it, so the damage events' sequence numbers tell
// the two apart. Without that a server that turns to other clients between two requests (it does
// under load, when its time slice ran out while it waited for the processor) would take a
// program's quick answer in before the marker, and the wait would count it for the server's fill.
#pragma once

#include "platform/x11/XcbConnection.h"

#include <cstdint>
#include <functional>

namespace zandrel::platform::x11 {

// Sends `requests` (which only queue requests on `e`) and the marker behind them while the server
// serves no other client, and waits for the marker's answer; the marker's sequence number.
std::uint32_t sendMarked(XcbConnection& e, const std::function<void()>& requests);

// For tests: runs on the sending thread once the requests have gone out, before the marker, as a
// server that serves other clients in between would.
void setBeforeMarkerForTests(std::function<void()> hook);

} // namespace zandrel::platform::x11
