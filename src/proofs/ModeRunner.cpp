/*
 * Maps each mode kind to a callable body and runs it as a coroutine, turning its outcome into one
 * success or failure line and an exit status. modeBody binds the bodies that need a controller to
 * the matching one in Services. runProofMode turns a missing screen, a body's error or a thrown
 * std::exception into the same failure path.
 */
#include "proofs/ModeRunner.h"

#include "proofs/BlurDemo.h"
#include "proofs/CropDemo.h"
#include "proofs/CropProof.h"
#include "proofs/EditorProof.h"
#include "proofs/EditorUIProof.h"
#include "proofs/HeroDemo.h"
#include "proofs/ModeFrame.h"
#include "proofs/OCRUIProof.h"
#include "proofs/PanelPreview.h"

#include <cstdlib>
#include <exception>

namespace zandrel::proofs {

ModeBody modeBody(ModeKind kind, const Services& services)
{
    switch (kind) {
    case ModeKind::panelPreview:
        // The capture binds to the controller object that Services refers to, not to the Services
        // value, so the body stays valid after the by-value services parameter of runProofMode is
        // gone.
        return [&controller = services.cards](platform::ScreenSource& screen) {
            return PanelPreview::run(screen, controller);
        };
    case ModeKind::editorProof:
        return &EditorProof::run;
    case ModeKind::cropProof:
        return &CropProof::run;
    case ModeKind::editorUIProof:
        return &EditorUIProof::run;
    case ModeKind::ocrUIProof:
        return [&controller = services.textResults](platform::ScreenSource& screen) {
            return OCRUIProof::run(screen, controller);
        };
    case ModeKind::blurDemo:
        return &BlurDemo::record;
    case ModeKind::cropDemo:
        return &CropDemo::makeMovie;
    case ModeKind::heroDemo:
        return [&controller = services.cards](platform::ScreenSource& screen) {
            return HeroDemo::record(screen, controller);
        };
    }
    // Only a value outside the enumeration gets here: -Wswitch refuses a kind without its case.
    std::abort();
}

QCoro::Task<int> runProofMode(ModeKind kind, Result<platform::ScreenSource*> screen, Services services)
{
    const ProofMode& mode = proofMode(kind);
    // Starts as an empty success; each path below overwrites it before it is read.
    Result<QString> outcome = QString();
    if (!screen)
        outcome = screen.error();
    else {
        // Whatever a body throws (an allocation that failed) still ends in the mode's own line.
        try {
            outcome = co_await modeBody(kind, services)(*screen.value());
        } catch (const std::exception& e) {
            outcome = Error{QString::fromLocal8Bit(e.what())};
        }
    }
    if (outcome) {
        printResult(successLine(mode, outcome.value()));
        co_return 0;
    }
    // Exit status 1 follows the failure line; the success line above pairs with status 0.
    printFailure(mode, outcome.description());
    co_return 1;
}

} // namespace zandrel::proofs
