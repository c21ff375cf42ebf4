// The hero demo's staging of the real capture card: presented by the shared card controller for
// the demo's capture, held open, given the stage's page as what lies behind it, photographed at
// rest and hovered, measured and taken down again. The movie then uses only these photographs.
//
// Main thread; suspends the caller for the card's animations (1.2 s and 0.9 s) and the window
// captures.
#pragma once

#include "base/Result.h"
#include "platform/ScreenSource.h"

#include <QImage>
#include <QRectF>
#include <QString>
#include <qcoro/qcorotask.h>

namespace zandrel {
class CapturePanelController;
} // namespace zandrel

namespace zandrel::proofs::HeroDemo {

struct StagedCard {
    QImage rest; // the card's window at rest, 276 × 194 points at the screen's density
    QImage hover; // the same window hovered, showing the drag hint
    QRectF card; // the card as measured in the hovered window, on the stage
    QString caption; // the hovered card's caption; empty when it has none
};

// `controller` presents the card; `captured` is the demo's capture (one point per pixel);
// `panelBackdrop` the stage under the card's window (276 × 194 points), shown behind the card in
// place of the live desktop. "present() left no panel" when no card appeared; a window capture's
// failure passes on.
QCoro::Task<Result<StagedCard>> stageCard(platform::ScreenSource& screen, CapturePanelController& controller,
                                          const QImage& captured, const QImage& panelBackdrop);

// The measured card on the stage: f, the card's frame in its container (the nominal 240 × 160
// card, origin bottom left), placed at the nominal card (24, 616).
QRectF cardOnStage(const QRectF& f);

} // namespace zandrel::proofs::HeroDemo
