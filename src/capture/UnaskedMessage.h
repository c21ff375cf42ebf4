// A message the program puts up on its own, not in answer to the user's last click or key: a
// recording that stopped, failed or was saved, hot keys another program holds. It comes while
// the user may be typing elsewhere: into the tray menu (a quick "Record Screen" from the
// keyboard), an editor, another program.
#pragma once

class QWidget;

namespace zandrel {

// Before the top-level `window` (a message box) is first shown: it appears without taking the
// keyboard. Qt closes every open menu when a window or dialog is shown (a tool window leaves them
// open), and the window manager gives a new window the keyboard unless asked not to; either way
// the keys typed meanwhile went to the message, where Enter or Space dismisses it unread. A click
// on it activates it as on any window. Keeps its title bar and its other flags.
void prepareUnaskedMessage(QWidget& window);

} // namespace zandrel
