// The hero movie's script: seventeen scenes composed on a 1280 × 800 stage from what the hero
// demo photographed of the real overlay and the real capture card, each frame handed to a sink
// (the movie recorder) with its hold in ticks of 1/30 s. The script draws none of the product's
// interface; it adds the page background, the keycap chip, the pointer, the drag image and the
// motion, timed by the curves below (the card's own springs in closed form).
//
// Stage points: origin at the stage's top-left corner, y down; one stage point is one movie
// pixel. Main thread (or any one thread): pure drawing, no screen.
#pragma once

#include "base/Result.h"

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QString>

#include <functional>

namespace zandrel::proofs::HeroScript {

inline constexpr QSize kStageSize(1280, 800);
inline constexpr QRectF kSelectionRect(360, 250, 560, 350);
inline constexpr QRectF kCardRect(24, 616, 240, 160);
inline constexpr QPointF kCardCentre(144, 696);
inline constexpr QRectF kPanelRect(6, 604, 276, 194);
inline constexpr QPointF kDropPoint(980, 240);
inline constexpr int kDragSteps = 34;
inline constexpr int kPosterStep = 32;
inline constexpr int kFrameCount = 142;
inline constexpr int kTickCount = 207;

// 1 − e^(−λt) (cos ωt + (λ/ω) sin ωt), t in seconds: the step response of a unit mass on a spring
// of stiffness λ² + ω² with damping 2λ, from rest: 0 at 0, overshooting 1 once, settling at 1.
double dampedSpring(double tSeconds, double lambda, double omega);
// The card's arrival (stiffness 340, damping 26) and hover (stiffness 380, damping 28) springs.
double arrivalSpring(double tSeconds);
double hoverSpring(double tSeconds);

// Drag step i (1 … 34): (360 + 560 e, 250 + 350 e), e the quadratic ease-in-out of i / 34.
QPointF dragPoint(int i);
// Scene 4, i = 0 … 6: the crosshair easing out from (290, 206) to the selection's corner.
QPointF approachPoint(int i);
// Scene 8, i = 0 … 16: the card's scale and opacity at t = i / 30 s.
double arrivalScale(int i);
double arrivalOpacity(int i);
// Scene 11, i = 1 … 6: the card's scale while the hover springs in over 0.25 s.
double hoverScale(int i);
// Scene 13, i = 1 … 26: the hovered look fading out as the drag begins.
double dragOutHoverOpacity(int i);
// The panel rectangle scaled by s about the nominal card centre, so the card grows and shrinks
// about its own centre while the panel's margins follow.
QRectF panelAt(double s);
// Scene 15, i = 1 … 6: the panel shrinking by up to 3 % a side as the card leaves.
QRectF dismissalRect(int i);

// The keycap chip's stage rectangle: centred, its pixel size taken as points, top at 736, or
// higher where that would cut the chip's bottom off the stage (the chip of a 2× screen is 72 rows
// high): its bottom then stands kChipMargin above the stage's bottom edge, and the chip in the
// 80 rows between the page and that edge.
inline constexpr double kChipTop = 736;
inline constexpr double kChipMargin = 4;
QRectF chipRect(const QImage& chip);

// What the hero demo prepares before the first frame.
struct Stage {
    QImage background; // the page under the stage, 1280 × 800 pixels
    QImage chip; // the keycap caption card
    QImage rest; // the card's panel photographed at rest (276 × 194 points)
    QImage hover; // the same panel hovered, with the drag hint
    QImage selection; // the captured region, 1120 × 700 pixels
    QRectF card; // the card as measured in the hovered panel, on the stage
};

// Takes each finished frame (or the reason it could not be drawn) with its hold.
using FrameSink = std::function<Result<void>(const Result<QImage>& frame, int hold)>;

// Scenes 1 to 3: the page, the keycap fading in, the keycap held.
Result<void> recordOpening(const Stage& stage, const FrameSink& sink);
// Scene 4: the crosshair approaching the selection's first corner over the dimmed overlay.
Result<void> recordApproach(const Stage& stage, const QImage& snapshot, const FrameSink& sink);
// Scene 5, drag step i: the overlay as the step left it, the crosshair at the step's point.
Result<QImage> dragFrame(const Stage& stage, const QImage& snapshot, int i);
// Scene 6: the finished selection held before the release.
Result<void> recordRelease(const Stage& stage, const QImage& snapshot, const FrameSink& sink);
// Scenes 7 to 17: the keycap fading, the card arriving, hovered, dragged out and leaving.
Result<void> recordCardStory(const Stage& stage, const FrameSink& sink);

} // namespace zandrel::proofs::HeroScript
