// How a command-line mode process ends when its display goes away: with the mode's own outcome
// line and status, never with Qt's abort and never with a status that contradicts a line already
// printed.
//
// Qt's X11 plugin aborts the process when it cannot connect (a server that vanished right after
// the mode's display probe), and ends it with exit(1) when the connection breaks later, also
// after a mode printed its success line. Installed before the application object exists, the
// guard turns a fatal Qt message into the mode's failure, and an exit() that nobody in the mode
// asked for into the status the mode announced, or into its failure when it announced none.
#pragma once

#include <QString>

namespace zandrel {

class ModeExitGuard {
public:
    enum class Stage {
        starting, // the application object could not be made: no display after all
        running,
    };
    // Prints the mode's failure for a display lost at `stage` (`reason` says what happened) and
    // returns the exit status to end with.
    using OnLost = int (*)(Stage stage, const QString& reason);

    // Once per process, before the application object exists. Main thread.
    static void install(OnLost onLost);
    // The application object exists: a later loss happens while running.
    static void started();
    // The mode printed its outcome: from now on the process ends with `status`, whatever happens
    // to the display.
    static void announce(int status);
    // The process ends normally from here (its status is the one main() returns).
    static void release();
};

} // namespace zandrel
