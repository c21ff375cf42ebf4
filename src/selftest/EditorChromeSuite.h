// The self-test's checks that drive the editor the way a user does, through a real editor
// window and its chrome: the "Editor chrome" section (palette, style controls, undo and redo,
// Copy with text typed in place, the crop bar) and "Editor never magnifies a small capture",
// which the runner runs in the Shortcuts section. Each check opens its own editor window and
// closes it on every way out; the windows of the chrome checks are never shown, their buttons
// are pressed in code and their canvas gets synthesized mouse events.
#pragma once

#include "selftest/Report.h"

#include <QImage>
#include <QPointF>
#include <QString>
#include <qcoro/qcorotask.h>

class QWidget;

namespace zandrel {
class AnnotationCanvasView;
}

namespace zandrel::SelfTest {

// Prints the "Editor chrome" heading and runs its three checks through the harness.
QCoro::Task<> runEditorChromeSuite(Report& report);

QCoro::Task<QString> checkPaletteDrivesTools();
QCoro::Task<QString> checkStyleControlsInk();
QCoro::Task<QString> checkUndoCopyAndCropBar();

// Shows an editor on a 300 x 200 point capture and measures how wide its canvas drew it.
QCoro::Task<QString> checkNeverMagnifies();
// The measuring half of checkNeverMagnifies: finds the canvas in the window's content, makes it
// draw now and compares the width it last drew the image at with the image's width in points.
// A canvas that never drew the image fails.
QString judgeMagnification(QWidget* content, double imageWidth);

// 640 x 400 points of 8 x 8 point cells, every cell its own colour (red across, green up, blue
// one half), at the pixel density of the primary screen.
QImage makeChromeFixture();

// The canvas point of an image point: the fitted image rectangle's origin plus the point times
// the display scale, as the canvas's fit is at the moment of the call.
QPointF canvasPointOf(const AnnotationCanvasView* canvas, const QPointF& imagePoint);

// One whole drag (down at `from`, dragged to the midpoint and to `to`, up at `to`) handed to the
// canvas's own mouse handling; the points are image points, mapped through the canvas's fit as
// it is at that moment. Throws "canvas is not in a window".
void synthesizeCanvasDrag(AnnotationCanvasView* canvas, const QPointF& from, const QPointF& to);

} // namespace zandrel::SelfTest
