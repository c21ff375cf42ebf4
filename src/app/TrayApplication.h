// The composition root of the tray application: picks the X11 backends, makes the application
// delegate, and runs the event loop until the user quits.
#pragma once

class QApplication;

namespace zandrel {

class SingleInstance;

// Runs the tray application in `app`; the exit status. `instance`, when it owns the display,
// hears later starts, which open the menu.
int runTrayApplication(QApplication& app, SingleInstance* instance = nullptr);

} // namespace zandrel
