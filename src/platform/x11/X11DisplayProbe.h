// Counts the displays of the X server named by DISPLAY without any Qt application object: Qt's
// X11 platform plugin aborts the process when it cannot connect, so a mode that must report a
// missing display in its own words asks here first.
#pragma once

namespace zandrel::platform::x11 {

// The active monitors of the default screen (every root screen when the server has no RandR 1.5);
// 0 when DISPLAY is unset or the server cannot be reached.
int x11DisplayCount();

} // namespace zandrel::platform::x11
