// The --panel-preview mode: real quick-access cards on the screen, presented through the shared
// card stack with images of four aspect ratios (16:9 and 9:16 staged hovered, the first with the
// drag-out hint in its caption), each card's window photographed through the capture layer over
// the piece of desktop it covers; once in the dark and once in the light appearance, the two
// columns side by side on one PNG sheet, /tmp/zandrel-panel-preview.png, dark on the left.
//
// Main thread. With the stack's layout (276 × 194 point windows 174 points apart) a column is
// 308 × 748 points and the sheet 628 × 748, at the main screen's density. A screen too short for
// four cards ends the run with the stack's count, never with a sheet of fewer cards.
#pragma once

#include "base/Result.h"
#include "platform/ScreenSource.h"

#include <QImage>
#include <QString>
#include <qcoro/qcorotask.h>

#include <array>
#include <vector>

namespace zandrel {
class CapturePanel;
class CapturePanelController;
} // namespace zandrel

namespace zandrel::proofs::PanelPreview {

struct Aspect {
    double ratio; // width over height of the card's image
    bool hovered; // staged in the hovered look
};

// 16:9 hovered, 1:1, 4:1, 9:16 hovered, in presenting order.
const std::array<Aspect, 4>& aspects();

// The cards settle this long (arrival and hover) before their photographs.
inline constexpr int kSettleMs = 1500;

// The mode: two passes of four cards that `controller` presents, the sheet, PNG at
// /tmp/zandrel-panel-preview.png.
QCoro::Task<Result<QString>> run(platform::ScreenSource& screen, CapturePanelController& controller);

// The centred crop of the image to a width-over-height ratio: the full width and a centred band
// when the image is no wider than the ratio, else the full height and a centred band; at the
// main screen's density. The image itself when a side is not positive.
QImage cropToAspect(const QImage& image, double ratio);

// The hover staging of one pass's cards, in presenting order: each hovered row's card takes the
// hovered look with its countdown frozen, the first with the drag-out hint in its caption, the
// later ones without.
void stageHovered(const std::vector<CapturePanel*>& panels);

// "expected 4 panels on screen, controller holds <n> — screen too short?"
QString countFailure(qsizetype held);

// The two columns side by side with a 12-point grey gap; "appearance passes produced mismatched
// columns" unless there are two of one size.
Result<QImage> makeSheet(const std::vector<QImage>& columns);

} // namespace zandrel::proofs::PanelPreview
