// The screen-capture permission check of the menu's captures and the alert that every capture
// path shows when the permission is missing. Neither keeps state.
#pragma once

#include "platform/ScreenSource.h"

#include <qcoro/qcorotask.h>

#include <functional>

namespace zandrel {

// True when the screen source delivers its content; otherwise shows the alert (by default the
// one below) and gives false. Any failure of the source counts as a missing permission; every
// call asks again. Main thread.
QCoro::Task<bool> ensureScreenCapturePermission(platform::ScreenSource& source, std::function<void()> showAlert = {});

// The modal warning with "Open Settings" (default) and "Cancel"; returns when answered. The
// first button calls `openSettings` (by default openScreenRecordingSettings). Main thread.
void showScreenRecordingPermissionAlert(const std::function<void()>& openSettings = {});

// Opens the desktop's privacy settings where one is known (GNOME, KDE), else does nothing.
void openScreenRecordingSettings();

} // namespace zandrel
