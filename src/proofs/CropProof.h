// The --crop-proof mode: one PNG sheet of what the editor's crop does to an annotated capture.
// Panel 1 photographs the real editing canvas (never shown on screen) with a pending 16:9 crop,
// panel 2 is the document flattened before the commit with the pending rectangle outlined,
// panel 3 the document flattened after the commit, at its own point size.
//
// Main thread. The sheet is 1280 points wide and 1900 points plus the committed height high
// (2430 for the 942 × 530 point crop), at the main screen's density.
#pragma once

#include "base/Result.h"
#include "model/AnnotationDocument.h"
#include "platform/ScreenSource.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <memory>

class QPainter;

namespace zandrel::proofs::CropProof {

// The pending crop: origin (180, 130), 530 points high, 16:9 wide (942.222… points).
QRectF pendingCropRect();

// The mode: backdrop of the first display, sheet, PNG at /tmp/zandrel-crop-proof.png.
QCoro::Task<Result<QString>> run(platform::ScreenSource& screen);

// The sheet from a backdrop: its central 1200 × 800 points, the seven annotations, the three
// panels and their captions. Fails with the reason the mode prints.
Result<QImage> makeSheet(const QImage& base);

// The canvas bound to the document and to a tool state with the crop tool, the 16:9 preset and
// the pending rectangle, in a borderless window that is never shown, drawn into an image of the
// image's point size at the main screen's density.
Result<QImage> renderLiveCanvas(const std::shared_ptr<AnnotationDocument>& document, const QImage& image,
                                const QRectF& cropRect);

// One caption label at x whose box ends 6 points above `panelTop`, the top edge of the panel it
// names.
void drawCaption(QPainter& painter, const QString& text, double x, double panelTop);

} // namespace zandrel::proofs::CropProof
