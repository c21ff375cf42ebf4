// The --blur-demo mode: a short movie of the editor's blur hiding credentials. An editor window
// showing an environment file with four secret values is drawn over a crop of the display's
// backdrop; a blur region sweeps across the values with the arrow pointer on its leading edge,
// the camera zooms in on the blurred values, holds, zooms back out and holds again. Every blurred
// frame is flattened by the real annotation document and compositor, so the blur in the movie is
// the blur an export makes.
//
// Main thread. The scene is 960 × 600 points at two pixels per point; the movie is 960 × 600
// pixels, one pixel per scene point.
#pragma once

#include "base/Result.h"
#include "platform/ScreenSource.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <qcoro/qcorotask.h>

namespace zandrel::proofs::BlurDemo {

// The mode's body: the movie written to /tmp/zandrel-blur-demo.mp4, its summary returned.
QCoro::Task<Result<QString>> record(platform::ScreenSource& screen);

struct Scene {
    QImage image; // 960 × 600 points, 1920 × 1200 pixels
    QRectF secret; // scene points: the four credential values
};

// The backdrop's region at 28 % from the left and 22 % from the top, 960 × 600 points (not
// clamped to the backdrop), with the environment-file window drawn over it.
Result<Scene> makeScene(const QImage& base);

// The scene flattened by the compositor with a blur over the first `width` points of the secret
// rectangle (none below one point), scaled down to a 960 × 600-pixel frame.
Result<QImage> blurFrame(const QImage& scene, double width, const QRectF& secret);

// A sweep frame: the blur frame with the arrow pointer's hot spot on the blur's leading edge, 8
// points above the secret rectangle's bottom.
Result<QImage> sweepFrame(const QImage& blurred, double width, const QRectF& secret);

// The 960 × 600-pixel frame magnified by `zoom` (at least 1) about the focus point (scene
// points), the magnified picture pushed back wherever it would leave an edge of the frame bare.
Result<QImage> zoomFrame(const QImage& frame, double zoom, QPointF focus);

} // namespace zandrel::proofs::BlurDemo
