// The --self-test mode: drives the system's real components against the machine's real services
// and prints a pass/fail report with the exit status 0 (all passed), 1 (any failed) or 2 (no
// display). A run is in two stages. The preflight prints the header and probes for a display
// before any Qt application object exists, because the X11 platform plugin aborts the process
// when it finds no display. Then run() works through the sections inside the event loop, each
// check awaited on the main thread before the next starts, and ends the loop with the status.
#pragma once

#include "platform/ClipboardReader.h"
#include "platform/HotKeyService.h"
#include "platform/ScreenSource.h"
#include "selftest/Report.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

namespace zandrel {
class CaptureHistory;
class CapturePanelController;
class OCRResultPanelController;
class TextRecognizer;
} // namespace zandrel

namespace zandrel::SelfTest {

// Who is being tested, for the report's header.
struct Identity {
    QString bundleIdentifier; // empty: none
    std::optional<QString> version; // nothing: unknown
};

// "Zandrel self-test — <identifier> <version>" and a line feed, so that printed it is followed
// by an empty line.
QString headerText(const Identity& identity);

// How many displays are attached and awake; called before any Qt application object exists.
using DisplayProbe = std::function<int()>;

// The run's report on standard output, for the life of the process.
Report& report();

// Prints the header and probes for a display. Without one it prints the notice and returns the
// exit status 2; otherwise nothing, and the run goes on in the event loop.
std::optional<int> preflight(Report& report, const Identity& identity, const DisplayProbe& probe);

// The three lines of the no-display notice; the run then ends with the exit status 2.
void printNoDisplayNotice(Report& report);

// The machine's services that the sections drive. A service that could not be had is nothing,
// with the reason; the checks that need it fail with that reason.
struct Machine {
    std::shared_ptr<platform::ScreenSource> screenSource;
    QString screenSourceError;
    std::shared_ptr<platform::ClipboardReader> clipboardReader;
    std::shared_ptr<platform::HotKeyService> hotKeys;
};

// The services of the display this process runs on. Needs the application object.
Machine openMachine();

// The process's shared objects that the sections drive, made by its composition root; they
// outlive the run.
struct Services {
    TextRecognizer& recognizer;
    OCRResultPanelController& textResults;
    // The user's history, which the history checks save into and list.
    CaptureHistory& history;
    // The card stack, given this machine's screens by the run.
    CapturePanelController& cards;
};

// Runs every section in report order into the report and prints the summary; returns the exit
// status.
QCoro::Task<int> runSections(Report& report, Machine& machine, Services services);

// The mode's runner: runSections() on the process's report and machine; returns the exit status,
// with which the mode frame ends the event loop. Runs on the main thread inside the event loop.
QCoro::Task<int> run(Services services);

} // namespace zandrel::SelfTest
