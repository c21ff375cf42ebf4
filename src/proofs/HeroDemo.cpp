#include "proofs/HeroDemo.h"

#include "capture/AreaSelectionOverlay.h"
#include "capture/OverlayWindow.h"
#include "capture/ScreenSpace.h"
#include "model/ImageAllocation.h"
#include "proofs/DemoMath.h"
#include "proofs/HeroScript.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeySequence>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWidget>
#include <qcoro/qcorotimer.h>

#include <chrono>
#include <cmath>
#include <optional>

namespace zandrel::proofs::HeroDemo {

using namespace std::chrono_literals;
using DemoMath::shortestDecimal;

namespace {

constexpr QRectF kExpectedOverlayRect(360, 200, 560, 350);

// Seconds since boot, in the milliseconds a Qt event carries.
quint64 uptimeMs()
{
    timespec ts{};
    ::clock_gettime(CLOCK_BOOTTIME, &ts);
    return quint64(ts.tv_sec) * 1000 + quint64(ts.tv_nsec) / 1'000'000;
}

// A left-button event at a point of the view, handed straight to it: the real handler runs with
// exactly this location and nothing else on the machine sees the event.
void sendMouse(QWidget& view, QEvent::Type type, QPointF at)
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, at, view.mapToGlobal(at), button, held, Qt::NoModifier);
    event.setTimestamp(uptimeMs());
    QCoreApplication::sendEvent(&view, &event);
}

} // namespace

QString sizeText(QSizeF size)
{
    return QStringLiteral("(%1, %2)").arg(shortestDecimal(size.width()), shortestDecimal(size.height()));
}

QString rectText(const QRectF& r)
{
    return QStringLiteral("(%1, %2, %3, %4)")
        .arg(shortestDecimal(r.x()), shortestDecimal(r.y()), shortestDecimal(r.width()), shortestDecimal(r.height()));
}

Result<void> checkScreenSize(QSizeF screenPoints)
{
    if (screenPoints.width() < HeroScript::kStageSize.width() ||
        screenPoints.height() < HeroScript::kStageSize.height())
        return Error{QStringLiteral("screen ") + sizeText(screenPoints) +
                     QStringLiteral(" is smaller than the canvas")};
    return {};
}

Result<void> verifyOverlayRect(const QRectF& measured)
{
    const QRectF& e = kExpectedOverlayRect;
    const bool off = !(std::abs(measured.x() - e.x()) < 2) || !(std::abs(measured.y() - e.y()) < 2) ||
        !(std::abs(measured.width() - e.width()) < 2) || !(std::abs(measured.height() - e.height()) < 2);
    if (off)
        return Error{QStringLiteral("overlay measured ") + rectText(measured) + QStringLiteral(", demo drew ") +
                     rectText(e)};
    return {};
}

SelectionView* findSelectionOverlay()
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (!window->isVisible() || OverlayWindow::windowLevel(*window) != OverlayWindow::kSelectionOverlayLevel ||
            !window->windowFlags().testFlag(Qt::FramelessWindowHint))
            continue;
        if (auto* view = dynamic_cast<SelectionView*>(window))
            return view;
    }
    return nullptr;
}

Result<QImage> snapshotView(QWidget& view, double screenHeight)
{
    const double dpr = view.devicePixelRatioF();
    const QSize stage = HeroScript::kStageSize;
    QImage image =
        allocateImage(QSize(int(stage.width() * dpr), int(stage.height() * dpr)), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return Error{QStringLiteral("overlay produced no caching rep")};
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    // The stage's rectangle in the view's top-left coordinates; its own background is left out.
    const QRect region(0, int(screenHeight) - stage.height(), stage.width(), stage.height());
    view.render(&image, QPoint(0, 0), QRegion(region), QWidget::DrawChildren);
    return image;
}

QCoro::Task<Result<QRectF>> driveOverlay(platform::ScreenSource& screen, const QImage& backdrop,
                                         const OverlayScenes& scenes)
{
    QScreen* main = ScreenSpace::mainScreen();
    if (!main)
        co_return Error{QStringLiteral("no NSScreen.main")};
    const double H = main->geometry().height();
    const auto inView = [H](QPointF stagePoint) { return QPointF(stagePoint.x(), stagePoint.y() + H - 800); };

    // What the tray application does at launch: a full-screen window made ready ahead of use.
    AreaSelectionOverlay::prepare(screen);
    AreaSelectionOverlay overlay(screen);
    // Started now, awaited after the mouse-up: it shows the overlay and waits for its result.
    QCoro::Task<std::optional<QRectF>> selection = overlay.selectArea();
    co_await QCoro::sleepFor(150ms);
    // Here the overlay first reads the screen (the frozen frame it shows where no compositing
    // manager runs), which can take longer than the 0.15 s it is given: it is looked for again
    // every 10 ms, for at most 3 s.
    QElapsedTimer waited;
    waited.start();
    SelectionView* view = findSelectionOverlay();
    while (!view && waited.elapsed() < 3000) {
        co_await QCoro::sleepFor(10ms);
        view = findSelectionOverlay();
    }
    if (!view)
        co_return Error{QStringLiteral("selection overlay window not found")};
    // What lies beneath the overlay in the movie is the page, not the live desktop: the view
    // shows the backdrop as its frozen frame, so that its own drawing (the dimming, the clear
    // selection, the outline and the label) lies over the page in every snapshot, whether or
    // not a compositing manager makes the window translucent.
    QImage beneath = backdrop;
    const QSize screenPixels = (QSizeF(main->geometry().size()) * main->devicePixelRatio()).toSize();
    if (beneath.size() != screenPixels)
        beneath = beneath.scaled(screenPixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    beneath.setDevicePixelRatio(main->devicePixelRatio());
    view->setFrozenFrame(std::move(beneath));

    Result<QImage> first = snapshotView(*view, H);
    if (!first)
        co_return first.error();
    if (Result<void> r = scenes.before(*first); !r)
        co_return r.error();

    sendMouse(*view, QEvent::MouseButtonPress, inView(HeroScript::kSelectionRect.topLeft()));
    for (int i = 1; i <= HeroScript::kDragSteps; ++i) {
        sendMouse(*view, QEvent::MouseMove, inView(HeroScript::dragPoint(i)));
        Result<QImage> snapshot = snapshotView(*view, H);
        if (!snapshot)
            co_return snapshot.error();
        if (Result<void> r = scenes.step(i, *snapshot); !r)
            co_return r.error();
    }
    Result<QImage> last = snapshotView(*view, H);
    if (!last)
        co_return last.error();
    if (Result<void> r = scenes.after(*last); !r)
        co_return r.error();
    sendMouse(*view, QEvent::MouseButtonRelease, inView(HeroScript::kSelectionRect.bottomRight()));

    const std::optional<QRectF> reported = co_await selection;
    overlay.dismiss();
    if (!reported)
        co_return Error{QStringLiteral("selection overlay reported no rect")};
    QScreen* primary = QGuiApplication::primaryScreen();
    const QRectF frame =
        primary ? ScreenSpace::fromQtGlobal(main->geometry(), primary->geometry()) : QRectF(main->geometry());
    co_return reported->translated(-frame.topLeft());
}

QString keycapText() { return QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_4).toString(QKeySequence::NativeText); }

} // namespace zandrel::proofs::HeroDemo
