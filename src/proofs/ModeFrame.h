// What every proof and demo mode shares around its own work: the process's standard output kept
// for the one result line, the first display, the scale of the main screen, and the end of the
// run (the success or failure line).
//
// Main thread, except where said. The modes themselves use these helpers; which body a kind runs
// and how its outcome ends the run is proofs/ModeRunner's, so no mode includes the others.
#pragma once

#include "base/Result.h"
#include "platform/ScreenSource.h"
#include "proofs/ProofModes.h"

#include <QString>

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

} // namespace zandrel::proofs
