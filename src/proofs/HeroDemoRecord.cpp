// The --hero-demo mode's flow: the stage images, the staged card, the recording with the driven
// overlay, the verification and the poster.
#include "base/FileWriter.h"
#include "base/ImageEncoder.h"
#include "capture/ScreenSpace.h"
#include "proofs/DemoDraw.h"
#include "proofs/DemoMovieRecorder.h"
#include "proofs/DemoScene.h"
#include "proofs/HeroCard.h"
#include "proofs/HeroDemo.h"
#include "proofs/HeroScript.h"
#include "proofs/ModeFrame.h"
#include "proofs/ProofModes.h"
#include "proofs/ProofOutput.h"

#include <QScreen>

#include <memory>
#include <optional>

namespace zandrel::proofs::HeroDemo {

// Runs the whole mode in order: stage images from the first display's picture, the staged card,
// the movie's opening, the driven overlay, its verification, the card's story, then the poster
// file; the first failure ends it and is its result.
QCoro::Task<Result<QString>> record(platform::ScreenSource& screen, CapturePanelController& controller)
{
    using namespace HeroScript;
    const ProofMode& mode = proofMode(ModeKind::heroDemo);

    // Checks and stage images.
    Result<platform::Display> display = firstDisplay(screen);
    if (!display)
        co_return display.error();
    QScreen* main = ScreenSpace::mainScreen();
    if (!main)
        co_return Error{QStringLiteral("no NSScreen.main")};
    const QSizeF screenPt = main->geometry().size();
    if (Result<void> fits = checkScreenSize(screenPt); !fits)
        co_return fits.error();
    const double H = screenPt.height();
    // For example a main screen 1080 points high gives a lift of 280: stage y 0 lies at backdrop y
    // 280, so the stage is the screen's bottom 800 points.
    const double lift = H - kStageSize.height(); // a stage y in the backdrop's top-left points

    Result<QImage> base = co_await DemoDraw::proofBaseImage(screen, *display);
    if (!base)
        co_return base.error();
    // The backdrop takes the main screen's point size, its pixels stretched where the first
    // display's differ.
    QImage backdrop = base->convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const double density = backdrop.devicePixelRatio();
    // On a 1440 × 900 point screen at density 2 the backdrop becomes 2880 × 1800 pixels, whatever
    // size the first display's picture had.
    const QSize backdropPixels = (screenPt * density).toSize();
    if (backdrop.size() != backdropPixels)
        backdrop = backdrop.scaled(backdropPixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    backdrop.setDevicePixelRatio(density);
    // The page is painted into the backdrop itself, so the stage crops, the card's backdrop and
    // the overlay's frozen frame all show it.
    DemoScene::docsPage(backdrop, QRectF(150, 80 + lift, 980, 640));

    Stage stage;
    // The crop is asked for 1280 × 800 pixels: one pixel per stage point, whatever the screen's
    // density.
    Result<QImage> background = DemoDraw::crop(backdrop, QRectF(0, lift, 1280, 800), 1280, 800);
    if (!background)
        co_return background.error();
    stage.background = *background;
    const QRectF selection = kSelectionRect.translated(0, lift);
    Result<QImage> selectionImage = DemoDraw::crop(backdrop, selection, 1120, 700);
    if (!selectionImage)
        co_return selectionImage.error();
    stage.selection = *selectionImage;
    // Shaped as the capture path makes them: one point per pixel.
    QImage captured = *selectionImage;
    captured.setDevicePixelRatio(1);

    // The real card, staged and photographed.
    Result<QImage> panelBackdrop = DemoDraw::crop(backdrop, kPanelRect.translated(0, lift), 552, 388);
    if (!panelBackdrop)
        co_return panelBackdrop.error();
    panelBackdrop->setDevicePixelRatio(2);
    // The card is staged before the recorder exists; the movie later uses only its photographs and
    // measured frame.
    Result<StagedCard> card = co_await stageCard(screen, controller, captured, *panelBackdrop);
    if (!card)
        co_return card.error();
    stage.rest = card->rest;
    stage.hover = card->hover;
    stage.card = card->card;

    // The opening.
    Result<std::unique_ptr<DemoMovieRecorder>> made = DemoMovieRecorder::make(mode.outputs.front(), kStageSize);
    if (!made)
        co_return made.error();
    DemoMovieRecorder& recorder = **made;
    // The sink holds the recorder by reference; `made` owns it until this coroutine ends.
    const FrameSink append = [&recorder](const Result<QImage>& frame, int hold) {
        return recorder.append(frame, hold);
    };
    std::optional<QImage> chip = DemoDraw::captionCard(keycapText());
    if (!chip)
        co_return Error{QStringLiteral("keycap chip failed to render")};
    stage.chip = *chip;
    if (Result<void> r = recordOpening(stage, append); !r)
        co_return r.error();

    // The real overlay, driven; the poster is the frame of drag step 32, kept until the movie
    // has verified.
    std::optional<QByteArray> poster;
    // Before the drag come the approach frames, each step appends one drag frame, after the last
    // step comes the release.
    const OverlayScenes scenes{
        [&](const QImage& snapshot) { return recordApproach(stage, snapshot, append); },
        [&](int i, const QImage& snapshot) -> Result<void> {
            Result<QImage> frame = dragFrame(stage, snapshot, i);
            // The poster is encoded only from a frame that was built; a failed frame still goes to
            // the recorder.
            if (frame && i == kPosterStep) {
                Result<QByteArray> encoded = ImageEncoder::encode(*frame, ImageEncoder::Format::png);
                if (encoded)
                    poster = std::move(encoded.value());
                if (!poster)
                    return Error{QStringLiteral("poster PNG encode failed")};
            }
            return recorder.append(frame, 1);
        },
        [&](const QImage& snapshot) { return recordRelease(stage, snapshot, append); },
    };
    // The full-screen backdrop, not the stage crop, goes to the overlay, which shows it as its
    // frozen frame.
    Result<QRectF> measured = co_await driveOverlay(screen, backdrop, scenes);
    if (!measured)
        co_return measured.error();
    // The movie is already partly recorded here; a measured rectangle 2 points or more off any of
    // (360, 200, 560, 350) ends the mode.
    if (Result<void> r = verifyOverlayRect(*measured); !r)
        co_return r.error();

    // The card's story and the end.
    if (Result<void> r = recordCardStory(stage, append); !r)
        co_return r.error();
    Result<QString> summary = co_await recorder.finish();
    if (!summary)
        co_return summary.error();
    // No poster remains when the drive never reached the poster step.
    if (!poster)
        co_return Error{QStringLiteral("poster PNG encode failed")};
    // The poster file is written only after the movie has been finished, readable by its owner
    // alone.
    if (Result<void> r = FileWriter::replace(mode.outputs.at(1), *poster, FileWriter::Access::owner); !r)
        co_return r.error();
    co_return *summary + QStringLiteral("; caption \"") + card->caption + QStringLiteral("\"");
}

} // namespace zandrel::proofs::HeroDemo
