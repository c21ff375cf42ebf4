// The --ocr-ui-proof mode: the real text-recognition result panel on the screen, filled with a
// fixed result of five lines (one uncertain, one with a documentation address, one with an
// e-mail address) over a terminal window with a failed deployment, photographed through the
// capture layer in the dark and then the light appearance; the two tiles side by side on one PNG
// sheet, /tmp/zandrel-ocr-ui.png, dark on the left.
//
// Main thread. Each tile is the panel's frame outset by 140 points left and right and 96 above
// and below, so the sheet is 2 × (panel width + 280) + 36 by panel height + 216 points, at the
// main screen's density.
#pragma once

#include "base/Result.h"
#include "ocr/OCRLine.h"
#include "platform/ScreenSource.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <vector>

namespace zandrel {
class OCRResultPanelController;
} // namespace zandrel

namespace zandrel::proofs::OCRUIProof {

// How far a tile reaches beyond the panel's frame on each side.
inline constexpr double kTileMarginX = 140;
inline constexpr double kTileMarginY = 96;
// Each pass settles this long before its photograph.
inline constexpr int kSettleMs = 800;

// The recognised lines the panel shows: a deploy command, the registry push (confidence 0.31,
// the only uncertain line), the TLS error, the documentation address and the on-call address.
// The registry's host ends in a suffix that is no public domain, so the panel's detectors find
// exactly the documentation link and the e-mail address.
const std::vector<OCRLine>& fixtureLines();

// The mode: two photographs of the panel that `controller` presents, the sheet, PNG at
// /tmp/zandrel-ocr-ui.png.
QCoro::Task<Result<QString>> run(platform::ScreenSource& screen, OCRResultPanelController& controller);

// The panel's window alone, found by its id in the screen's list ("panel window <id> not
// shareable" when it is not there), at the main screen's scale; an image whose point size is the
// window's size.
QCoro::Task<Result<QImage>> captureWindow(platform::ScreenSource& screen, const QWidget& panel);

// One tile: the backdrop's region `tileRect` (its points, origin top left) with the panel's
// picture over it, kTileMarginX and kTileMarginY in from the tile's edges.
QImage makeTile(const QImage& backdrop, const QRectF& tileRect, const QImage& panelPicture);

// The two tiles side by side on grey; "appearance passes produced mismatched tiles" unless there
// are exactly two of one size.
Result<QImage> makeSheet(const std::vector<QImage>& tiles);

} // namespace zandrel::proofs::OCRUIProof
