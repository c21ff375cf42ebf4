#include "proofs/PanelPreview.h"

#include "base/Image.h"
#include "chrome/ChromeAppearance.h"
#include "panel/card/CapturePanel.h"
#include "panel/card/CapturePanelContentView.h"
#include "panel/card/CapturePanelController.h"
#include "panel/card/PassthroughImageView.h"
#include "proofs/DemoDraw.h"
#include "proofs/DemoMath.h"
#include "proofs/DemoScene.h"
#include "proofs/ModeFrame.h"
#include "proofs/ProofDrawing.h"
#include "proofs/ProofModes.h"
#include "proofs/ProofOutput.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cstdint>
#include <optional>

namespace zandrel::proofs::PanelPreview {

namespace {

constexpr int kPanelsPerPass = 4;
// How far a column reaches beyond the cards' windows on every side.
constexpr double kColumnMargin = 16;

Error failure(const QString& description) { return Error{description}; }

// A new image of the rectangle's size holding the image's region there (points, origin top
// left), copied; what lies outside the image stays transparent.
QImage regionCopy(const QImage& image, const QRectF& region)
{
    QImage out = proofImage(region.size(), mainScreenScale());
    if (out.isNull())
        return out;
    QPainter painter(&out);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    drawRegion(painter, QRectF(QPointF(0, 0), region.size()), image, region);
    return out;
}

// The card's window alone at the main screen's scale for a size in points; an image of that
// point size.
QCoro::Task<Result<QImage>> captureWindow(platform::ScreenSource& screen, std::uint32_t windowID, QSizeF size)
{
    const double scale = mainScreenScale();
    const QSize pixels(static_cast<int>(size.width() * scale), static_cast<int>(size.height() * scale));
    Result<QImage> shot = co_await DemoDraw::windowScreenshot(screen, windowID, pixels);
    if (!shot)
        co_return shot;
    QImage image = std::move(shot.value());
    image.setDevicePixelRatio(scale);
    co_return image;
}

// Lays the desktop the card covers behind its whole window, margins and shadow included.
void layBackdrop(CapturePanel& panel, const QImage& base, const QPointF& screenOrigin)
{
    CapturePanelContentView* content = panel.content();
    const QRectF frame = QRectF(panel.frame()).translated(-screenOrigin);
    auto* view = new PassthroughImageView(content->rect(), content);
    view->setImage(regionCopy(base, frame));
    view->setScaling(PassthroughImageView::Scaling::axesIndependently);
    view->setResizesWithParent(true);
    view->stackUnder(content->assembly());
    view->show();
    // Without a compositing manager the window is cut to the card's shape, which would leave
    // the margins unpainted in its photograph; with the desktop painted behind it the window is
    // opaque everywhere, so it takes its whole rectangle.
    panel.clearMask();
}

} // namespace

const std::array<Aspect, 4>& aspects()
{
    static const std::array<Aspect, 4> rows{{
        {16.0 / 9.0, true},
        {1.0, false},
        {4.0, false},
        {9.0 / 16.0, true},
    }};
    return rows;
}

QImage cropToAspect(const QImage& image, double ratio)
{
    const QSizeF size = pointSize(image);
    const double w = size.width(), h = size.height();
    if (w <= 0 || h <= 0)
        return image;
    // Centred either way, so the same rectangle from the top as from the bottom.
    const QRectF crop =
        w / h <= ratio ? QRectF(0, (h - w / ratio) / 2, w, w / ratio) : QRectF((w - ratio * h) / 2, 0, ratio * h, h);
    return regionCopy(image, crop);
}

void stageHovered(const std::vector<CapturePanel*>& panels)
{
    // The hint is set from here, so no hint exposure is counted in the settings.
    bool hintShown = false;
    for (std::size_t i = 0; i < panels.size() && i < aspects().size(); ++i) {
        if (!aspects()[i].hovered || !panels[i])
            continue;
        CapturePanelContentView* content = panels[i]->content();
        content->setDragHintOverridden(true);
        content->setShowsDragHint(!hintShown);
        hintShown = true;
        content->updateCaption();
        content->setHovered(true, false);
        content->freezeCountdown();
    }
}

QString countFailure(qsizetype held)
{
    return QStringLiteral("expected %1 panels on screen, controller holds %2 \u2014 screen too short?")
        .arg(kPanelsPerPass)
        .arg(held);
}

Result<QImage> makeSheet(const std::vector<QImage>& columns)
{
    if (columns.size() != 2 || columns[0].isNull() || pointSize(columns[0]) != pointSize(columns[1]))
        return failure(QStringLiteral("appearance passes produced mismatched columns"));
    const QSizeF column = pointSize(columns[0]);
    const double W = 2 * column.width() + 12, H = column.height();
    QImage sheet = proofImage({W, H}, mainScreenScale());
    if (sheet.isNull())
        return failure(QStringLiteral("could not encode the preview"));
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.fillRect(QRectF(0, 0, W, H), QColor::fromRgbF(0.45f, 0.45f, 0.45f));
    painter.drawImage(QRectF(QPointF(0, 0), column), columns[0]);
    painter.drawImage(QRectF(QPointF(column.width() + 12, 0), column), columns[1]);
    painter.end();
    return sheet;
}

QCoro::Task<Result<QString>> run(platform::ScreenSource& screen, CapturePanelController& controller)
{
    Result<platform::Display> display = firstDisplay(screen);
    if (!display)
        co_return Result<QString>(display.error());

    // With a backdrop file the cards show the code diff scene, else the screenshot itself.
    QImage base, source;
    if (std::optional<QImage> file = DemoDraw::proofBaseFile(display.value())) {
        base = std::move(*file);
        source = DemoScene::codeDiffWindowImage(1000, 840);
    } else {
        Result<QImage> shot = co_await DemoDraw::displayScreenshot(screen, display.value());
        if (!shot)
            co_return Result<QString>(shot.error());
        base = std::move(shot.value());
        source = base;
    }

    // The machine's screens and compositing, as the application gives them: translucent cards
    // where a compositing manager runs.
    controller.setServices(CapturePanelController::servicesFor(screen, nullptr));
    std::vector<QImage> columns;
    for (Appearance appearance : {Appearance::dark, Appearance::light}) {
        std::vector<QPointer<CapturePanel>> panels;
        for (const Aspect& row : aspects()) {
            controller.present(cropToAspect(source, row.ratio), [](const QImage&) { return false; });
            const QList<CapturePanel*> held = controller.panels();
            if (held.isEmpty() || (!panels.empty() && held.back() == panels.back().data()))
                co_return Result<QString>(failure(QStringLiteral("present() left no panel for aspect ") +
                                                  DemoMath::shortestDecimal(row.ratio)));
            ChromeAppearance::force(held.back(), appearance);
            panels.emplace_back(held.back());
        }
        if (controller.panels().size() != kPanelsPerPass)
            co_return Result<QString>(failure(countFailure(controller.panels().size())));

        const QScreen* own = panels.back()->screen() ? panels.back()->screen() : QGuiApplication::primaryScreen();
        if (!own)
            co_return Result<QString>(failure(QStringLiteral("panels have no screen")));
        const QPointF screenOrigin = own->geometry().topLeft();
        for (const QPointer<CapturePanel>& panel : panels)
            layBackdrop(*panel, base, screenOrigin);

        std::vector<CapturePanel*> staged;
        for (const QPointer<CapturePanel>& panel : panels)
            staged.push_back(panel.data());
        stageHovered(staged);

        // The loop runs meanwhile: the arrival and hover animations settle.
        co_await QCoro::sleepFor(std::chrono::milliseconds(kSettleMs));

        Result<platform::ShareableContent> content = screen.shareableContent();
        if (!content)
            co_return Result<QString>(content.error());
        QRectF columnRect;
        for (const QPointer<CapturePanel>& panel : panels) {
            // A card that closed itself meanwhile (an auto-close shorter than this pass) has no
            // window left to photograph.
            if (!panel)
                co_return Result<QString>(failure(countFailure(controller.panels().size())));
            columnRect = columnRect.isNull() ? QRectF(panel->frame()) : columnRect.united(QRectF(panel->frame()));
        }
        columnRect.adjust(-kColumnMargin, -kColumnMargin, kColumnMargin, kColumnMargin);
        QImage column = regionCopy(base, columnRect.translated(-screenOrigin));
        if (column.isNull())
            co_return Result<QString>(failure(QStringLiteral("could not encode the preview")));
        for (const QPointer<CapturePanel>& panel : panels) {
            // Each photograph is awaited, and the loop runs meanwhile: a card may have closed
            // itself during the ones before.
            if (!panel)
                co_return Result<QString>(failure(countFailure(controller.panels().size())));
            const auto windowID = static_cast<std::uint32_t>(panel->effectiveWinId());
            if (!DemoDraw::listedWindow(content.value(), windowID))
                co_return Result<QString>(failure(QStringLiteral("panel window %1 not shareable").arg(windowID)));
            const QRectF frame(panel->frame());
            Result<QImage> picture = co_await captureWindow(screen, windowID, frame.size());
            if (!picture)
                co_return Result<QString>(picture.error());
            QPainter painter(&column);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(frame.topLeft() - columnRect.topLeft(), frame.size()), picture.value());
        }
        columns.push_back(std::move(column));
        while (!controller.entries().empty())
            controller.dismissEntry(controller.entries().front(), false, 0);
    }

    Result<QImage> sheet = makeSheet(columns);
    if (!sheet)
        co_return Result<QString>(sheet.error());
    Result<void> written = writePng(sheet.value(), proofMode(ModeKind::panelPreview).outputs.front(),
                                    QStringLiteral("could not encode the preview"));
    if (!written)
        co_return Result<QString>(written.error());
    co_return QString();
}

} // namespace zandrel::proofs::PanelPreview
