// The composition root of the tray application: picks the X11 backends, makes the application
// delegate, and runs the event loop until the user quits.
#pragma once

class QApplication;

namespace zandrel {

// Runs the tray application in `app`; the exit status.
int runTrayApplication(QApplication& app);

} // namespace zandrel
