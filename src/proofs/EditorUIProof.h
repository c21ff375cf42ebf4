// The --editor-ui-proof mode: the real editor window on the screen, photographed through the
// capture layer in four states (dark and light, each with the arrow tool and with a pending 16:9
// crop) and laid out as four tiles over a piece of the desktop on one PNG sheet,
// /tmp/zandrel-editor-ui.png. The left column is dark, the right light; the top row shows the
// arrow tool, the bottom row the crop.
//
// Main thread. The window is photographed by its id as the screen lists it, never drawn by us,
// so the sheet shows what a user sees, chrome included. The sheet is (2 cw + 36) × (2 ch + 36)
// points for cells of the tile size plus 120 (2636 × 1796 for the 1180 × 760 window), at the
// main screen's density.
#pragma once

#include "base/Result.h"
#include "model/AnnotationDocument.h"
#include "platform/ScreenSource.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <vector>

namespace zandrel::proofs::EditorUIProof {

// The editor window's place on the screen, from the main display's bottom-left corner.
inline const QRectF kWindowFrame{80, 80, 1180, 760};
// The pending crop of the crop tiles, in image points.
inline const QRectF kCropRect{200, 130, 800, 450};
// Each state settles this long before its photograph.
inline constexpr int kSettleMs = 700;

// The mode: four photographs of the editor, the sheet, PNG at /tmp/zandrel-editor-ui.png.
QCoro::Task<Result<QString>> run(platform::ScreenSource& screen);

// The image the editor opens when there is no backdrop file: the screenshot's central 1200 × 800
// points (the origin raised to 0 on a smaller screen, the extent kept, the rest transparent),
// at the main screen's density.
QImage centralRegion(const QImage& screenshot);

// The six annotations of the fixture, added to the document in their order.
void addFixture(AnnotationDocument& document);

// One window of ours alone, found by its id in the screen's list ("editor window <id> not
// shareable" when it is not there), at the scale of the window's own screen (2 without one); an
// image whose point size is the window's size.
QCoro::Task<Result<QImage>> captureWindow(platform::ScreenSource& screen, const QWidget& window);

// The sheet of the four tiles (dark arrow, dark crop, light arrow, light crop) over the
// backdrop's central region; "expected 4 tiles, rendered <n>" for another count.
Result<QImage> makeSheet(const std::vector<QImage>& tiles, const QImage& backdrop);

} // namespace zandrel::proofs::EditorUIProof
