#include "capture/OverlayWindow.h"

#include "base/Geometry.h"
#include "capture/CaptureEngine.h"
#include "capture/ScreenSpace.h"
#include "platform/HotKeyGrabber.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QTimer>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <memory>

namespace zandrel::OverlayWindow {

using namespace platform;

namespace {
constexpr char kLevelProperty[] = "zandrelWindowLevel";
constexpr char kFocusBeforeProperty[] = "zandrelFocusBefore";
} // namespace

void setWindowLevel(QWidget& window, int level) { window.setProperty(kLevelProperty, level); }

int windowLevel(const QWidget& window) { return window.property(kLevelProperty).toInt(); }

void configure(QWidget& window, QScreen& screen, bool translucent)
{
    // Override-redirect: no window manager places, decorates or stacks it below a panel.
    window.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::X11BypassWindowManagerHint);
    window.setAttribute(Qt::WA_TranslucentBackground, translucent);
    window.setAttribute(Qt::WA_NoSystemBackground, true);
    window.setAttribute(Qt::WA_DeleteOnClose, false);
    window.setScreen(&screen);
    window.setGeometry(screen.geometry());
}

QCoro::Task<std::optional<QImage>> freezeScreen(ScreenSource& source, QScreen* screen, int topRows)
{
    if (!screen)
        co_return std::nullopt;
    Result<ShareableContent> content = source.shareableContent();
    if (!content || content.value().displays.empty())
        co_return std::nullopt;
    // The display that shows this screen: the one whose frame holds the screen's centre.
    QScreen* primary = QGuiApplication::primaryScreen();
    const QRectF screenPoints =
        QRectF(screen->geometry()).translated(primary ? -QPointF(primary->geometry().topLeft()) : QPointF());
    const Display* display = &content.value().displays.front();
    for (const Display& d : content.value().displays)
        if (Geometry::containsPoint(d.frame, screenPoints.center())) {
            display = &d;
            break;
        }
    const double dpr = screen->devicePixelRatio();
    QRectF area = screenPoints;
    int heightPx = int(Geometry::roundHalfAway(screenPoints.height() * dpr));
    if (topRows > 0 && topRows < heightPx) {
        area.setHeight(topRows / dpr);
        heightPx = topRows;
    }
    StreamConfiguration configuration;
    configuration.sourceRect = area.translated(-display->frame.topLeft());
    configuration.width = int(Geometry::roundHalfAway(screenPoints.width() * dpr));
    configuration.height = heightPx;
    configuration.showsCursor = false;
    CaptureEngine engine(source.weak_from_this().lock());
    Result<QImage> image = co_await engine.capture(DisplayContent{display->displayID}, configuration);
    if (!image)
        co_return std::nullopt;
    image.value().setDevicePixelRatio(dpr);
    co_return std::move(image.value());
}

QCoro::Task<Backdrop> backdrop(ScreenSource& source)
{
    Backdrop b;
    b.screen = ScreenSpace::mainScreen();
    if (!b.screen)
        co_return b;
    b.translucent = source.compositingActive();
    if (!b.translucent)
        b.frozen = co_await freezeScreen(source, b.screen);
    co_return b;
}

void noteFocusBefore(QWidget& window, ScreenSource& source)
{
    window.setProperty(kFocusBeforeProperty, QVariant::fromValue(quint64(source.inputFocus())));
}

void takeDown(QWidget* window, ScreenSource& source, bool keep, const QImage& beneath)
{
    if (!window)
        return;
    const bool created = window->testAttribute(Qt::WA_WState_Created);
    if (window->isVisible() && created)
        source.expectRepaint(quintptr(window->winId()), kRepaintBound, beneath);
    window->releaseKeyboard();
    window->releaseMouse();
    window->hide();
    const auto focusBefore = quintptr(window->property(kFocusBeforeProperty).value<quint64>());
    window->setProperty(kFocusBeforeProperty, QVariant());
    if (focusBefore && created)
        source.restoreInputFocus(focusBefore, quintptr(window->winId()));
    if (!keep)
        window->deleteLater();
}

void grabKeyboard(QWidget& window)
{
    // A hot key whose keys are still down holds the keyboard (the press that opened this overlay,
    // typically) until asked.
    HotKeyGrabber::yieldKeyboardOfEveryGrabber();
    // An override-redirect window gets keys only through a grab.
    window.grabKeyboard();
    QWindow* handle = window.windowHandle();
    if (!handle || handle->setKeyboardGrabEnabled(true))
        return;
    // Refused: another client holds the keyboard for a moment, or a hot key's press this program
    // had not read yet, or a repeat of one that came between the yield and the grab, took it.
    // Qt does not ask again, and without the grab Escape would never reach the overlay.
    auto* retry = new QTimer(&window);
    retry->setInterval(10);
    auto tries = std::make_shared<int>(0);
    QObject::connect(retry, &QTimer::timeout, &window, [&window, retry, tries] {
        QWindow* h = window.windowHandle();
        const bool wanted = window.isVisible() && QWidget::keyboardGrabber() == &window && h;
        if (wanted)
            HotKeyGrabber::yieldKeyboardOfEveryGrabber();
        const bool done = !wanted || h->setKeyboardGrabEnabled(true) || ++*tries >= 100;
        if (done) {
            retry->stop();
            retry->deleteLater();
        }
    });
    retry->start();
}

void prepareBackingStore(QWidget& window)
{
    window.winId(); // creates the native window and its backing store, unmapped
    QBackingStore* store = window.backingStore();
    if (!store)
        return;
    const QRegion all(QRect(QPoint(0, 0), window.size()));
    store->resize(window.size());
    store->beginPaint(all);
    if (QPaintDevice* device = store->paintDevice()) {
        QPainter p(device);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(QRect(QPoint(0, 0), window.size()), Qt::transparent);
    }
    store->endPaint();
}

} // namespace zandrel::OverlayWindow
