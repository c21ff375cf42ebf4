// A message the program puts up on its own, not in answer to the user's last click or key: a
// recording that stopped, failed or was saved, hot keys another program holds. It comes while
// the user may be typing elsewhere: into the tray menu (a quick "Record Screen" from the
// keyboard), an editor, another program.
#pragma once

class QWidget;

namespace zandrel {

// Before the top-level `window` (a message box) is first shown: it appears without taking the
// keyboard, and above the windows the user works in. Qt closes every open menu when a window or
// dialog is shown (a tool window leaves them open), and the window manager gives a new window the
// keyboard unless asked not to; either way the keys typed meanwhile went to the message, where
// Enter or Space dismisses it unread. A click on it activates it as on any window. Keeps its
// title bar and its other flags.
//
// It stays a window the window manager manages, to be moved by its title bar and given the
// keyboard by a click, so it stays in the manager's layers: kept above ordinary windows, yet,
// as EWMH's stacking order has it, under a full-screen window that has the focus until the user
// leaves that window (jwm, Mutter, KWin, Openbox).
void prepareUnaskedMessage(QWidget& window);

} // namespace zandrel
