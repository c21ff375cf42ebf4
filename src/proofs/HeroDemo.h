// The --hero-demo mode: the product's showcase movie, /tmp/zandrel-hero-demo.mp4, and its poster
// /tmp/zandrel-hero-poster.png. The area capture told end to end on a documentation page: the
// hot key as a keycap chip, the real selection overlay dimming the screen while synthesised
// mouse events drag a selection across the page (its reported rectangle checked against what
// was dragged), the real capture card photographed at rest and hovered, then dragged out of and
// leaving. The frames are composed by the movie script (HeroScript).
//
// The stage is the bottom-left 1280 × 800 points of the main screen; a stage point (x, y) lies
// at (x, y + H − 800) in the overlay's own (top-left) coordinates, H the main screen's height.
// The mouse events are handed straight to the overlay's view inside this process, never posted
// to the X server: nothing outside the process moves.
//
// Main thread. The overlay's selectArea() runs as a second task, started before the drive and
// awaited after the mouse-up.
#pragma once

#include "base/Result.h"
#include "platform/ScreenSource.h"

#include <QImage>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>

class QWidget;

namespace zandrel {
class CapturePanelController;
class SelectionView;
} // namespace zandrel

namespace zandrel::proofs::HeroDemo {

// The mode's body: the movie and its poster written, the movie's summary and the staged card's
// caption returned ("…; caption \"1120 × 700 · …\""). `controller` presents the staged card.
QCoro::Task<Result<QString>> record(platform::ScreenSource& screen, CapturePanelController& controller);

// The keycap chip's text: the area capture's hot key in the platform's key form.
QString keycapText();

// "(1024.0, 768.0)" and "(360.0, 200.0, 560.0, 350.0)": each number in its shortest decimal
// form that reads back the same, always with a fractional part.
QString sizeText(QSizeF size);
QString rectText(const QRectF& rect);

// "screen (1279.0, 800.0) is smaller than the canvas" for a main screen under 1280 × 800 points.
Result<void> checkScreenSize(QSizeF screenPoints);

// The overlay's rectangle relative to the main screen (bottom-left origin) against the dragged
// (360, 200, 560, 350): "overlay measured …, demo drew …" when any value is 2 points off or more.
Result<void> verifyOverlayRect(const QRectF& measured);

// The visible selection overlay among the application's windows: the first marked at the
// selection overlay's level that is frameless and is a selection view; null when there is none.
SelectionView* findSelectionOverlay();

// What the view itself draws over the stage (the window's own background is no part of it), at
// the view's screen's pixel density: 2560 × 1600 pixels on a 2× screen. "overlay produced no
// caching rep" when the pixels cannot be had.
Result<QImage> snapshotView(QWidget& view, double screenHeight);

// What the drive hands the movie: the snapshot before the drag, one per drag step (1 … 34) and
// the one after the last step. A failure stops the drive and is its result.
struct OverlayScenes {
    std::function<Result<void>(const QImage& snapshot)> before;
    std::function<Result<void>(int step, const QImage& snapshot)> step;
    std::function<Result<void>(const QImage& snapshot)> after;
};

// Shows the real overlay over the main screen (showing `backdrop`, the screen's picture with
// the page painted in, as what lies beneath it), drives its view with a mouse-down at the
// selection's first corner, 34 eased drags and a mouse-up at its far corner, photographing it
// on the way, and returns the rectangle it reported relative to the main screen's frame
// (bottom-left origin). "selection overlay window not found", "selection overlay reported no
// rect", a snapshot's failure or a scene's pass on. The overlay is dismissed in every case.
QCoro::Task<Result<QRectF>> driveOverlay(platform::ScreenSource& screen, const QImage& backdrop,
                                         const OverlayScenes& scenes);

} // namespace zandrel::proofs::HeroDemo
