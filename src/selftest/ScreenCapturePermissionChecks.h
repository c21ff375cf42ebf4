// The Permissions section, the self-test's screen-capture permission check: whether this
// process may read the screen at all. Under X11 every client of the display may, so what fails
// here is reaching the screen and its displays.
#pragma once

#include "platform/ScreenSource.h"
#include "selftest/Harness.h"

namespace zandrel::SelfTest {

// "Screen Recording granted": the screen source lists its displays. Passes with their number and
// the first display's size in points ("1 display(s), 1920x1200"); fails with the source's error,
// or "no displays reported".
Body screenRecordingGranted(platform::ScreenSource& source);

} // namespace zandrel::SelfTest
