// The road the still PNG proofs share, apart from proofs/ModeFrame because it draws on
// proofs/DemoDraw, which itself uses the mode frame's helpers.
#pragma once

#include "base/Result.h"
#include "platform/ScreenSource.h"
#include "proofs/ProofModes.h"

#include <QImage>
#include <QString>
#include <qcoro/qcorotask.h>

namespace zandrel::proofs {

// The road of every PNG proof: the first display's backdrop (DemoDraw::proofBaseImage), the
// mode's sheet drawn on it, the sheet written as PNG to the mode's fixed path. The sheet maker
// fails with the reason the mode prints; `encodeFailure` is the reason when the sheet cannot be
// encoded. Returns the (empty) summary of the success line.
using SheetMaker = Result<QImage> (*)(const QImage& base);
QCoro::Task<Result<QString>> writeSheetProof(platform::ScreenSource& screen, ModeKind kind, SheetMaker makeSheet,
                                             QString encodeFailure = QStringLiteral("could not encode the proof"));

} // namespace zandrel::proofs
