// Which body each proof and demo mode runs, and how its outcome ends the run: the body's result
// becomes the mode's one success or failure line and the exit status 0 or 1, so every failure of
// a body, its own or a platform error it passes on, ends in the same failure line.
//
// Main thread. Kept apart from proofs/ModeFrame, whose helpers every mode uses, so that the
// modes and the table that names them do not include each other.
#pragma once

#include "base/Result.h"
#include "platform/ScreenSource.h"
#include "proofs/ProofModes.h"

#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

namespace zandrel {
class CapturePanelController;
class OCRResultPanelController;
} // namespace zandrel

namespace zandrel::proofs {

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
