// The --crop-demo mode: a short movie of the editor's crop tool on an annotated picture. A
// pointer glides in, drags out a 16:9 crop on the real editing canvas, slides it left until it
// snaps flush against the image's left edge, and the committed crop grows to fill the picture.
// The real document, tool state, canvas, crop snapping and compositor do the work; the demo
// checks that the snap really landed.
//
// Main thread. Image points, canvas points and movie pixels coincide: 960 × 600, origin top
// left.
#pragma once

#include "base/Result.h"
#include "platform/ScreenSource.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <optional>

namespace zandrel {
class AnnotationCanvasView;
}

namespace zandrel::proofs::CropDemo {

// The mode's body: the movie written to /tmp/zandrel-crop-demo.mp4, its summary returned.
QCoro::Task<Result<QString>> makeMovie(platform::ScreenSource& screen);

// The picture the crop works on: with ZANDREL_PROOF_BASE present at all (even empty) the
// built-in e-mail scene, else the region at 45 % across and 35 % down of the display's
// screenshot; 960 × 600 points at two pixels per point.
QCoro::Task<Result<QImage>> makeScene(platform::ScreenSource& screen, const platform::Display& display);

// The 16:9 rectangle dragged from the anchor (140, 120) to the pointer (clamped into the image),
// shrunk to the room on the side the pointer went.
QRectF dragRect(QPointF pointer);

// The rectangle the drag left, moved by `travel` points across, clamped into the image and
// snapped within 6 points to the image's edges and centre lines.
QRectF movedRect(const QRectF& dragged, double travel);

// The canvas as it draws itself now, at the main screen's density.
Result<QImage> snapshotCanvas(AnnotationCanvasView& canvas);

// A 960 × 600-pixel frame of the picture with the arrow pointer's hot spot at the cursor (none
// when hidden).
Result<QImage> renderFrame(const QImage& picture, std::optional<QPointF> cursor);

} // namespace zandrel::proofs::CropDemo
