/*
 * Photographs the real text-result panel once in the dark and once in the light appearance over a
 * composed terminal backdrop, then joins the two photographs on one PNG sheet. For each pass run
 * presents the fixture lines and waits for the detection chips. It forces the appearance, lays the
 * backdrop's matching region behind the panel's slab and lets the event loop settle. It then
 * captures the window with captureWindow, frames it with makeTile and closes the panel before the
 * next pass. makeSheet checks and places the tiles, and writePng stores the sheet at the mode's
 * first output.
 */
#include "proofs/OCRUIProof.h"

#include "base/Image.h"
#include "chrome/ChromeAppearance.h"
#include "chrome/EditorSlabView.h"
#include "ocr/OCRResultContentView.h"
#include "ocr/OCRResultPanel.h"
#include "ocr/OCRResultPanelController.h"
#include "panel/card/PassthroughImageView.h"
#include "proofs/DemoDraw.h"
#include "proofs/DemoScene.h"
#include "proofs/ModeFrame.h"
#include "proofs/ProofDrawing.h"
#include "proofs/ProofModes.h"
#include "proofs/ProofOutput.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cstdint>

namespace zandrel::proofs::OCRUIProof {

namespace {

Error failure(const QString& description) { return Error{description}; }

} // namespace

const std::vector<OCRLine>& fixtureLines()
{
    // Built once on first call and returned by reference for the rest of the program.
    static const std::vector<OCRLine> lines{
        {QStringLiteral("$ relay deploy --env staging --tag 2026-09-05.2"), 1.0f},
        {QStringLiteral("pushing to registry.relay.internal:5000 \u2026 error"), 0.31f},
        {QStringLiteral("ERROR: TLS handshake timed out after 30 s (attempt 3/3)"), 1.0f},
        {QStringLiteral("docs: docs.relayctl.dev/deploy"), 1.0f},
        {QStringLiteral("on call: m.okafor@relayops.io"), 1.0f},
    };
    return lines;
}

QCoro::Task<Result<QImage>> captureWindow(platform::ScreenSource& screen, const QWidget& panel)
{
    // Narrowed to 32 bits to compare with the window ids in the screen's shareable list.
    const auto windowID = static_cast<std::uint32_t>(panel.effectiveWinId());
    Result<platform::ShareableContent> content = screen.shareableContent();
    if (!content)
        co_return Result<QImage>(content.error());
    if (!DemoDraw::listedWindow(content.value(), windowID))
        co_return Result<QImage>(failure(QStringLiteral("panel window %1 not shareable").arg(windowID)));
    const double scale = mainScreenScale();
    const QSizeF size = panel.geometry().size();
    // A 400 × 300 point panel at scale 2 asks for 800 × 600 pixels; fractional products are
    // truncated.
    const QSize pixels(static_cast<int>(size.width() * scale), static_cast<int>(size.height() * scale));
    Result<QImage> shot = co_await DemoDraw::windowScreenshot(screen, windowID, pixels);
    if (!shot)
        co_return shot;
    QImage image = std::move(shot.value());
    // With the ratio set, the image's point size is the panel's size again, which makeTile relies
    // on when it draws it into points.
    image.setDevicePixelRatio(scale);
    co_return image;
}

QImage makeTile(const QImage& backdrop, const QRectF& tileRect, const QImage& panelPicture)
{
    QImage tile = proofImage(tileRect.size(), mainScreenScale());
    if (tile.isNull())
        return tile;
    QPainter painter(&tile);
    // Source mode replaces the tile's pixels with the backdrop's, alpha included, instead of
    // blending over them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    drawRegion(painter, QRectF(QPointF(0, 0), tileRect.size()), backdrop, tileRect);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    // With the tile made from the frame outset by both margins, this is the frame's own size: a
    // 400 × 300 frame gives a 680 × 492 tile and a 400 × 300 panel area.
    const QSizeF panelSize(tileRect.width() - 2 * kTileMarginX, tileRect.height() - 2 * kTileMarginY);
    painter.drawImage(QRectF(QPointF(kTileMarginX, kTileMarginY), panelSize), panelPicture);
    return tile;
}

Result<QImage> makeSheet(const std::vector<QImage>& tiles)
{
    if (tiles.size() != 2 || tiles[0].isNull() || pointSize(tiles[0]) != pointSize(tiles[1]))
        return failure(QStringLiteral("appearance passes produced mismatched tiles"));
    const QSizeF tile = pointSize(tiles[0]);
    // Each tile has 12 points on each side and between the two. A 680 × 492 tile gives a 1396 ×
    // 516 sheet, with the tiles at x 12 and 704.
    const double W = 2 * tile.width() + 36, H = tile.height() + 24;
    QImage sheet = proofImage({W, H}, mainScreenScale());
    if (sheet.isNull())
        return failure(QStringLiteral("could not encode the proof"));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(QRectF(0, 0, W, H), QColor::fromRgbF(0.45f, 0.45f, 0.45f));
    for (std::size_t i = 0; i < tiles.size(); ++i)
        painter.drawImage(QRectF(12 + double(i) * (tile.width() + 12), 12, tile.width(), tile.height()), tiles[i]);
    painter.end();
    return sheet;
}

QCoro::Task<Result<QString>> run(platform::ScreenSource& screen, OCRResultPanelController& controller)
{
    Result<QImage> base = co_await DemoDraw::proofBaseImage(screen);
    if (!base)
        co_return Result<QString>(base.error());
    QImage backdrop = std::move(base.value());
    const QSizeF backSize = pointSize(backdrop);
    DemoScene::terminalWindow(backdrop, QPointF(backSize.width() / 2, backSize.height() / 2));

    std::vector<QImage> tiles;
    for (Appearance appearance : {Appearance::dark, Appearance::light}) {
        // Each pass presents anew, since the previous pass closed its panel.
        controller.present(fixtureLines(), std::nullopt);
        QPointer<OCRResultPanel> panel = controller.panel();
        if (!panel)
            co_return Result<QString>(failure(QStringLiteral("present() left no panel")));
        // The chips come from the detectors' thread; the panel is photographed with them.
        if (panel->resultContent()->detectionsPending()) {
            // Waits at most 10 s. A timeout gives a false result, and the QPointer becomes null if
            // the panel was deleted while waiting.
            const auto shown = co_await qCoro(panel->resultContent(), &OCRResultContentView::detectionsShown,
                                              std::chrono::milliseconds(10000));
            if (!shown || !panel)
                co_return Result<QString>(failure(QStringLiteral("the panel's chips never came")));
        }
        ChromeAppearance::force(panel, appearance);
        const QScreen* own = panel->screen() ? panel->screen() : QGuiApplication::primaryScreen();
        if (!own)
            co_return Result<QString>(failure(QStringLiteral("panel has no screen")));

        // The panel's place on its screen, which the backdrop stands for.
        const QRectF frame = QRectF(panel->geometry()).translated(-QPointF(own->geometry().topLeft()));
        QImage under = proofImage(frame.size(), mainScreenScale());
        {
            QPainter painter(&under);
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            drawRegion(painter, QRectF(QPointF(0, 0), frame.size()), backdrop, frame);
        }
        OCRResultContentView* content = panel->resultContent();
        // Parented to the content view so it goes away with the panel, and stacked under the slab
        // so the slab draws over it.
        auto* backdropView = new PassthroughImageView(content->rect(), content);
        backdropView->setImage(under);
        backdropView->setScaling(PassthroughImageView::Scaling::axesIndependently);
        backdropView->setResizesWithParent(true);
        backdropView->stackUnder(content->slab());
        backdropView->show();

        // The loop runs meanwhile: the slab's show animation ends and the panel draws in its
        // appearance.
        co_await QCoro::sleepFor(std::chrono::milliseconds(kSettleMs));
        if (!panel)
            co_return Result<QString>(failure(QStringLiteral("the panel closed before its photograph")));
        Result<QImage> picture = co_await captureWindow(screen, *panel);
        if (!picture)
            co_return Result<QString>(picture.error());
        // The tile rectangle is the frame outset by the margins, so makeTile's panel area falls
        // exactly where the panel stood on the backdrop.
        tiles.push_back(makeTile(backdrop, frame.adjusted(-kTileMarginX, -kTileMarginY, kTileMarginX, kTileMarginY),
                                 picture.value()));
        // Closed only if one is still held, so the next pass's present() starts from no panel.
        if (controller.panel())
            controller.closePanelNow();
    }

    Result<QImage> sheet = makeSheet(tiles);
    if (!sheet)
        co_return Result<QString>(sheet.error());
    Result<void> written = writePng(sheet.value(), proofMode(ModeKind::ocrUIProof).outputs.front(),
                                    QStringLiteral("could not encode the proof"));
    if (!written)
        co_return Result<QString>(written.error());
    // The empty summary that the PNG proofs' success line carries.
    co_return QString();
}

} // namespace zandrel::proofs::OCRUIProof
