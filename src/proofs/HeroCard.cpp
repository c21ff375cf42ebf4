#include "proofs/HeroCard.h"

#include "base/Geometry.h"
#include "chrome/ChromeAppearance.h"
#include "panel/card/CapturePanel.h"
#include "panel/card/CapturePanelContentView.h"
#include "panel/card/CapturePanelController.h"
#include "panel/card/CardMetrics.h"
#include "panel/card/PassthroughImageView.h"
#include "proofs/DemoDraw.h"
#include "proofs/HeroScript.h"

#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <QTransform>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace zandrel::proofs::HeroDemo {

using namespace std::chrono_literals;

namespace {

// Where no compositing manager runs, the card's window is shaped to the card and a capture of it
// holds black where the shape leaves the window out: that is no part of the card, so it is made
// transparent and the stage shows there, as it does around the real window.
QImage clippedToShape(const QImage& capture, const QWidget& window)
{
    const QRegion shape = window.mask();
    if (shape.isEmpty())
        return capture;
    const double scale = double(capture.width()) / window.width();
    QImage clipped(capture.size(), QImage::Format_ARGB32_Premultiplied);
    clipped.fill(Qt::transparent);
    QPainter painter(&clipped);
    painter.setClipRegion(QTransform::fromScale(scale, scale).map(shape));
    painter.drawImage(QPoint(0, 0), capture);
    painter.end();
    return clipped;
}

void dismissAll(CapturePanelController& controller)
{
    while (!controller.entries().empty())
        controller.dismissEntry(controller.entries().front(), false, 0);
}

} // namespace

QRectF cardOnStage(const QRectF& f)
{
    const QRectF nominal = HeroScript::kCardRect;
    return Geometry::flipped(f, nominal.height()).translated(nominal.topLeft());
}

QCoro::Task<Result<StagedCard>> stageCard(platform::ScreenSource& screen, CapturePanelController& controller,
                                          const QImage& captured, const QImage& panelBackdrop)
{
    controller.setServices(CapturePanelController::servicesFor(screen, nullptr));
    dismissAll(controller);
    controller.present(captured, [](const QImage&) { return false; });
    const QList<CapturePanel*> panels = controller.panels();
    if (panels.isEmpty() || !panels.back())
        co_return Error{QStringLiteral("present() left no panel")};
    QPointer<CapturePanel> panel = panels.back();
    CapturePanelContentView* content = panel->content();

    // Reported hovered, the card cannot close itself while it is staged.
    controller.panelHoverChanged(true, panel);
    ChromeAppearance::force(panel, Appearance::dark);

    // The stage under the panel stands in for the desktop behind the card, wherever the real
    // window stands on the screen.
    auto* behind = new PassthroughImageView(content->rect(), content);
    behind->setImage(panelBackdrop);
    behind->setScaling(PassthroughImageView::Scaling::axesIndependently);
    behind->setResizesWithParent(true);
    behind->stackUnder(content->assembly());
    behind->show();

    co_await QCoro::sleepFor(1200ms);
    if (!panel)
        co_return Error{QStringLiteral("present() left no panel")};
    Result<QImage> rest = co_await DemoDraw::captureWindow(screen, *panel, QSizeF(276, 194));
    if (!rest)
        co_return rest.error();

    // The caption carries the size of the card's drag-out file once it is written: waited for
    // (a few seconds at most), so that the caption, and the result line naming it, is the same
    // on every run.
    QElapsedTimer waited;
    waited.start();
    while (panel && content->dragFileDestination() && !content->dragFileReady() && waited.elapsed() < 5000)
        co_await QCoro::sleepFor(10ms);
    if (!panel)
        co_return Error{QStringLiteral("present() left no panel")};

    content->setDragHintOverridden(true);
    content->setShowsDragHint(true);
    content->updateCaption();
    content->setHovered(true, false);
    content->freezeCountdown();
    co_await QCoro::sleepFor(900ms);
    if (!panel)
        co_return Error{QStringLiteral("present() left no panel")};
    Result<QImage> hover = co_await DemoDraw::captureWindow(screen, *panel, QSizeF(276, 194));
    if (!hover)
        co_return hover.error();

    // The card's frame in the window (origin bottom left), moved into its container.
    const QRectF inWindow = content->cardFrame();
    const QRectF f = inWindow.translated(-CardMetrics::marginLeft, -CardMetrics::marginBottom);
    const QString caption = panel->captionText().value_or(QString());
    const QImage restShot = clippedToShape(*rest, *panel), hoverShot = clippedToShape(*hover, *panel);
    dismissAll(controller);
    co_return StagedCard{restShot, hoverShot, cardOnStage(f), caption};
}

} // namespace zandrel::proofs::HeroDemo
