// What every proof and demo mode shares around its own work: the process's standard output kept
// for the one result line, the first display, the scale of the main screen, and the end of the
// run (the success or failure line and the exit status).
//
// Main thread, except where said. A mode's body returns its outcome; runProofMode() prints the
// line and returns the status 0 or 1, so every failure of a body, its own or a platform error it
// passes on, ends in the same failure line.
#pragma once

#include "base/Result.h"
#include "platform/ScreenSource.h"
#include "proofs/ProofModes.h"

#include <QImage>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace zandrel {
class CapturePanelController;
class OCRResultPanelController;
} // namespace zandrel

namespace zandrel::proofs {

inline constexpr char kNoDisplays[] = "no displays reported";

// Before the application object exists: from here on, anything written to standard output (Qt,
// a library, a stray print) goes to standard error, and the result line alone to the real
// standard output. Also turns off Qt's debug and info messages unless QT_LOGGING_RULES asks for
// them; warnings still reach standard error.
void reserveStandardOutput();

// The result line on the reserved standard output, with a line feed.
void printResult(const QString& line);
// A failure line on standard error, with a line feed.
void printFailure(const ProofMode& mode, const QString& reason);

// The first display the screen reports; the screen's own error, or kNoDisplays.
Result<platform::Display> firstDisplay(platform::ScreenSource& screen);

// Pixels per point of the main screen (the one under the pointer, else the primary screen); 2
// without any screen. Screenshots are taken at this density and sheets drawn at it.
double mainScreenScale();

// The road of every PNG proof: the first display, its backdrop (DemoDraw::proofBaseImage), the
// mode's sheet drawn on it, the sheet written as PNG to the mode's fixed path. The sheet maker
// fails with the reason the mode prints; `encodeFailure` is the reason when the sheet cannot be
// encoded. Returns the (empty) summary of the success line.
using SheetMaker = Result<QImage> (*)(const QImage& base);
QCoro::Task<Result<QString>> writeSheetProof(platform::ScreenSource& screen, ModeKind kind, SheetMaker makeSheet,
                                             QString encodeFailure = QStringLiteral("could not encode the proof"));

// The process's shared objects that the modes show, made by its composition root; they outlive
// the mode's run.
struct Services {
    OCRResultPanelController& textResults;
    CapturePanelController& cards;
};

// A mode's work: the output written, it returns the summary its success line carries (empty
// for the PNG proofs) or the reason it failed.
using ModeBody = std::function<QCoro::Task<Result<QString>>(platform::ScreenSource& screen)>;

// The body of a mode, on the process's services. Every kind has one: the switch inside names
// each kind without a default, so a kind added without its body does not compile (-Wswitch is
// an error).
ModeBody modeBody(ModeKind kind, const Services& services);

// Awaits the body, prints the mode's line and returns its exit status (0 or 1), with which the
// mode frame ends the event loop.
QCoro::Task<int> runProofMode(ModeKind kind, Result<platform::ScreenSource*> screen, Services services);

} // namespace zandrel::proofs
