// The self-test's "Shortcuts" section: the real hot-key manager registers the three global
// combinations on the display, its handler receives presses of them and decodes each to its row
// (the hook observes; no capture starts), a second manager on a connection of its own is refused
// every combination with the status of a taken one, and unregistering frees them for a third.
//
// The presses are made up through the display's test extension, the self-test's only use of it;
// a row the manager could not grab is handed to its handler's decoding step instead, since a
// press would reach the program that owns it. Main thread.
#pragma once

#include "platform/HotKeyService.h"
#include "platform/ScreenSource.h"
#include "selftest/Report.h"

#include <QString>

#include <qcoro/qcorotask.h>

namespace zandrel::SelfTest {

// How long the handler may take to receive the presses of check 2, all three together.
inline constexpr int kHotKeyDeliveryBoundMs = 1000;

// Prints "\nShortcuts" and runs the four checks in order on managers whose ScreenCaptureManagers read
// `screen`. Without a screen (nothing) each check fails with `screenError`.
QCoro::Task<> runShortcutSuite(Report& report, platform::ScreenSource* screen, const QString& screenError,
                               platform::HotKeyService& service);

} // namespace zandrel::SelfTest
