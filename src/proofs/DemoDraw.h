// The pictures every proof and demo starts from: the backdrop of a display (an image file named
// by ZANDREL_PROOF_BASE, else a screenshot of the display) and the screenshot of one of our own
// windows. Main thread; the captures suspend the caller while the capture thread works.
#pragma once

#include "base/Result.h"
#include "platform/ScreenSource.h"

#include <QImage>
#include <QSizeF>
#include <qcoro/qcorotask.h>

class QWidget;

namespace zandrel::proofs::DemoDraw {

// The display's whole picture, without the pointer, at the main screen's scale: the pixel size
// is the display's whole point size times that scale, truncated, and the image's point size is
// the display's. The capture's error is passed on.
QCoro::Task<Result<QImage>> displayScreenshot(platform::ScreenSource& screen, platform::Display display);

// The backdrop of the display: the image file that ZANDREL_PROOF_BASE names, stretched to the
// display's point size at the main screen's scale; when the variable is unset or empty or the
// file cannot be read as an image (see readProofBaseFile), silently the display screenshot.
QCoro::Task<Result<QImage>> proofBaseImage(platform::ScreenSource& screen, platform::Display display);

// One window of ours alone (nothing of what lies behind it), at the main screen's scale for a
// size in points, without the pointer; a pixel image (one point per pixel). "window <id> not
// shareable" when the screen does not list it; errors of the screen are passed on.
QCoro::Task<Result<QImage>> captureWindow(platform::ScreenSource& screen, const QWidget& window, QSizeF size);

} // namespace zandrel::proofs::DemoDraw
