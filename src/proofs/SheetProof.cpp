/*
 * Captures the backdrop, runs the mode's sheet maker on it, and writes the PNG, stopping at the
 * first failed step and passing its error on unchanged. On success it returns an empty summary, so
 * the success line has no parentheses.
 */
#include "proofs/SheetProof.h"

#include "proofs/DemoDraw.h"
#include "proofs/ProofOutput.h"

namespace zandrel::proofs {

QCoro::Task<Result<QString>> writeSheetProof(platform::ScreenSource& screen, ModeKind kind, SheetMaker makeSheet,
                                             QString encodeFailure)
{
    Result<QImage> base = co_await DemoDraw::proofBaseImage(screen);
    if (!base)
        co_return Result<QString>(base.error());
    Result<QImage> sheet = makeSheet(base.value());
    if (!sheet)
        co_return Result<QString>(sheet.error());
    Result<void> written = writePng(sheet.value(), proofMode(kind).outputs.front(), encodeFailure);
    if (!written)
        co_return Result<QString>(written.error());
    co_return QString();
}

} // namespace zandrel::proofs
