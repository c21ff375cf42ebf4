// Links into the desktop's own settings, where the alerts that name a settings pane send the
// user. Linux has no common way to open a pane: each desktop we know is asked through its own
// settings program; elsewhere nothing happens.
#pragma once

namespace zandrel::platform {

enum class DesktopSettingsPane {
    privacy,
    keyboardShortcuts,
};

// Starts the desktop's settings program on the pane, when the desktop and its program are known.
void openDesktopSettings(DesktopSettingsPane pane);

} // namespace zandrel::platform
