// How a command-line mode process ends when its display goes away: with the mode's own outcome
// line and status, never with Qt's abort or crash and never with a status that contradicts a line
// already printed.
//
// Qt's X11 plugin aborts the process when it cannot connect (a server that vanished right after
// the mode's display probe), crashes on a missing reply when the server goes away while it sets
// up its connection (it reads every interned atom's reply unchecked), and ends the process with
// exit(1) when the connection breaks later, also after a mode printed its success line.
// Installed before the application object exists, the guard turns a fatal Qt message, and a crash
// while the application object is made once the display no longer answers, into the mode's
// failure; and an exit() that nobody in the mode asked for into the status the mode announced, or
// into its failure when it announced none.
#pragma once

#include <QByteArray>
#include <QString>

namespace zandrel {

class ModeExitGuard {
public:
    // What the mode prints, and its status, when the display is gone before the application
    // object could be made: written as it stands, also from a fault handler, so it is made up
    // front.
    struct LostAtStart {
        int status = 1;
        QByteArray standardOutput;
        QByteArray standardError;
    };
    // Prints the mode's failure for a display lost while it runs (`reason` says what happened)
    // and returns the exit status to end with.
    using OnLost = int (*)(const QString& reason);

    // Once per process, before the application object exists. Main thread.
    static void install(LostAtStart atStart, OnLost whileRunning);
    // The application object exists: a later loss happens while running.
    static void started();
    // The mode printed its outcome: from now on the process ends with `status`, whatever happens
    // to the display.
    static void announce(int status);
    // The process ends normally from here (its status is the one main() returns).
    static void release();
};

} // namespace zandrel
