#include "app/AppDelegate.h"

#include "app/AppIdentity.h"
#include "app/PanelEditors.h"
#include "app/PostCaptureRoad.h"
#include "app/QuickSave.h"
#include "app/StatusBarController.h"
#include "base/SystemLog.h"
#include "capture/AreaSelectionOverlay.h"
#include "capture/OverlayWindow.h"
#include "capture/ScreenCaptureManager.h"
#include "capture/ScreenSpace.h"
#include "editor/pin/PinManager.h"
#include "ocr/OCRResultPanelController.h"
#include "ocr/TextRecognizer.h"
#include "panel/card/CapturePanelController.h"
#include "panel/history/CaptureHistory.h"
#include "platform/CaptureAccess.h"
#include "platform/DesktopNotifications.h"
#include "platform/WindowManagerHints.h"
#include "recording/RecorderViewModel.h"
#include "settings/SettingsStore.h"
#include "shortcuts/ShortcutManager.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

namespace zandrel {

namespace {

constexpr std::chrono::milliseconds kDockPoll{50};
constexpr int kDockPollLimit = 40;

// One grab of a band at the top of the main screen, dropped at once: the buffers a still is read
// through are made and touched now rather than by the first command. Only as many rows as the
// source says make them ready: a whole 4K still would hold 32 MB for seconds after launch, and its
// memory, freed just before a user's first command, is no warmer for it once they have rested. The
// grab runs on the capture stream's thread; the main thread only waits.
QCoro::Task<> warmCapture(platform::ScreenSource& screen)
{
    QScreen* main = ScreenSpace::mainScreen();
    if (!main)
        co_return;
    const int widthPx = int(std::ceil(main->geometry().width() * main->devicePixelRatio()));
    const int rows = screen.stillWarmUpRows(widthPx);
    try {
        co_await OverlayWindow::freezeScreen(screen, main, rows);
    } catch (const std::exception&) {
        // Only a warm-up: the first capture then pays for its own buffers.
    }
}

// The sides the icon is drawn at; a tray asking for another size gets the smallest of them at
// least as large, scaled down.
constexpr std::array<int, 6> kIconSides{16, 18, 22, 24, 32, 48};

QPixmap drawnIcon(int side)
{
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(side / 18.0, side / 18.0);
    AppDelegate::drawStatusIcon(painter, QRectF(0, 0, 18, 18));
    painter.end();
    return QPixmap::fromImage(image);
}

// The status icon, each side drawn the first time it is asked for. Drawn all up front, the six
// antialiased sides were a sixth of the work before the icon docked, and a tray shows one. It
// answers exactly as an icon holding the six pixmaps does (Qt's own picks the smallest side at
// least as large as the size asked, else the largest, and scales it down smoothly); whatever is
// not a square in the normal mode (a disabled icon, another shape) is asked of such an icon,
// made then.
class StatusIconEngine final : public QIconEngine {
public:
    QIconEngine* clone() const override { return new StatusIconEngine(*this); }
    QString key() const override { return QStringLiteral("ZandrelStatusIcon"); }

    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        if (mode != QIcon::Normal || state != QIcon::Off)
            return full().availableSizes(mode, state);
        QList<QSize> sizes;
        for (int side : kIconSides)
            sizes.append(QSize(side, side));
        return sizes;
    }

    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (!drawnDirectly(size, mode, state))
            return full().actualSize(size, mode, state);
        const int side = std::min(sideFor(size.width()), size.width());
        return {side, side};
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (!drawnDirectly(size, mode, state))
            return full().pixmap(size, mode, state);
        const QPixmap& drawn = drawnSide(sideFor(size.width()));
        if (drawn.width() <= size.width())
            return drawn;
        return drawn.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPaintDevice* device = painter->device();
        const double dpr = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, pixmap(rect.size() * dpr, mode, state));
    }

private:
    static bool drawnDirectly(const QSize& size, QIcon::Mode mode, QIcon::State state)
    {
        return mode == QIcon::Normal && state == QIcon::Off && size.width() == size.height() && size.width() > 0;
    }

    static int sideFor(int asked)
    {
        for (int side : kIconSides)
            if (side >= asked)
                return side;
        return kIconSides.back();
    }

    const QPixmap& drawnSide(int side)
    {
        const auto at = std::size_t(std::find(kIconSides.begin(), kIconSides.end(), side) - kIconSides.begin());
        if (m_drawn[at].isNull())
            m_drawn[at] = drawnIcon(side);
        return m_drawn[at];
    }

    QIcon& full()
    {
        if (m_full.isNull()) {
            for (std::size_t i = 0; i < kIconSides.size(); ++i)
                m_full.addPixmap(drawnSide(kIconSides[i]));
        }
        return m_full;
    }

    std::array<QPixmap, kIconSides.size()> m_drawn;
    QIcon m_full;
};

} // namespace

AppDelegate::AppDelegate(Platform platform, Services services)
    : m_platform(platform),
      m_settings(services.settings),
      m_pins(services.pins),
      m_editors(services.editors),
      m_updater(services.updater),
      m_recognizer(services.recognizer),
      m_textResults(services.textResults),
      m_cards(services.cards),
      m_history(services.history),
      m_tellUser(std::move(services.tellUser)),
      m_quickSave(std::move(services.quickSave))
{
}

AppDelegate::~AppDelegate() = default;

void AppDelegate::applicationDidFinishLaunching()
{
    m_statusItem = std::make_unique<QSystemTrayIcon>();
    m_captureManager = std::make_unique<ScreenCaptureManager>(m_platform.screen);
    m_captureManager->showsCursor = [&settings = m_settings] { return settings.showCursor(); };
    RecorderViewModel::Services recorder =
        RecorderViewModel::defaultServices(m_platform.screen, &m_platform.access, m_platform.hints);
    recorder.capturesSystemAudio = [&settings = m_settings] { return settings.captureSystemAudio(); };
    m_recorderViewModel = std::make_unique<RecorderViewModel>(std::move(recorder));
    m_statusBarController = std::make_unique<StatusBarController>(
        *m_statusItem, *m_captureManager,
        StatusBarController::Services{
            m_platform.screen, m_platform.access, m_platform.input, m_settings, m_pins, m_editors, m_updater,
            m_recognizer, m_textResults, m_history, m_platform.clipboard,
            [this](const QString& title, const QString& message) { tellUser(title, message); }});
    m_statusBarController->setRecorderViewModel(m_recorderViewModel.get());

    m_statusItem->setIcon(statusIcon());
    m_statusItem->setToolTip(QStringLiteral("Zandrel"));
    connect(m_statusItem.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Qt names the second press of a double click apart; to a user it is another click (the
        // icon has no window to open), also when it comes soon after the menu was dismissed.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::Context ||
            reason == QSystemTrayIcon::DoubleClick)
            m_statusBarController->showMenu();
    });

    connect(&m_settings, &SettingsStore::saveFailed, this, [this](const QString& path, const QString& reason) {
        tellUser(QStringLiteral("Settings Not Saved"),
                 QStringLiteral("The change holds until Zandrel quits, but it could not be saved to %1: %2.")
                     .arg(path, reason));
    });
    m_road = std::make_unique<PostCaptureRoad>(m_settings, *m_quickSave);
    connect(m_quickSave.get(), &QuickSave::failed, this, [this](const QString& folder, const QString& reason) {
        tellUser(QStringLiteral("Capture Not Saved"),
                 QStringLiteral("The capture could not be saved to %1: %2.").arg(folder, reason));
    });
    if (CaptureHistory* history = m_history) {
        connect(history, &CaptureHistory::saveFailed, this, [this](const QString& error) {
            tellUser(QStringLiteral("Capture Not Kept in History"),
                     QStringLiteral("The capture could not be saved into the history: %1.").arg(error));
        });
        m_road->saveToHistory = [history](const QImage& image) -> std::optional<QByteArray> {
            auto saved = history->save(image);
            return saved ? std::optional<QByteArray>(std::move(saved->png)) : std::nullopt;
        };
    }

    CapturePanelController& cards = m_cards;
    CapturePanelController::Services cardServices =
        CapturePanelController::servicesFor(m_platform.screen, m_platform.hints);
    cardServices.settings = &m_settings;
    cards.setServices(std::move(cardServices));
    PanelEditors::connectCards(cards, m_editors, m_pins);
    m_road->presentCard = [&cards](const ImageRef& image, const std::optional<QByteArray>& png,
                                   PostCaptureRoad::CardSave save) {
        if (image)
            cards.present(*image, std::move(save), png.value_or(QByteArray()));
    };

    // Subscribed before anything that may wait for the user, so no capture goes unhandled.
    m_cancellables.insert(m_captureManager->capturedImage.subscribe(this, [this](const ImageRef& image) {
        if (image)
            m_road->captureReceived(image);
    }));

    // After the subscription: a capture started by a hot key goes the usual road. The alert about
    // taken combinations is not modal and nothing here waits for its answer, so the hot keys that
    // did register, and the menu, capture while it is up.
    if (m_platform.hotKeys) {
        m_shortcuts = std::make_unique<ShortcutManager>(*m_captureManager, *m_platform.hotKeys);
        m_shortcuts->registerHotKeys();
    }
    // Shown once the keys are held, so an icon in the tray means its keys work: the grabs are
    // answered before the dock request leaves.
    m_statusItem->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        SystemLog::write(QStringLiteral("[Zandrel] No system tray is running; the icon docks when one starts"));
    if (m_shortcuts)
        m_shortcuts->reportRegistrationFailures();

    m_platform.access.request();

    m_pins.setWindowManagerHints(m_platform.hints);
    m_textResults.setWindowManagerHints(m_platform.hints);
    // Once the icon has docked (or a tray is not coming soon): the first area command then finds
    // its overlay ready instead of allocating and touching it for the whole screen, which takes
    // hundreds of milliseconds at 4K. Done earlier, that work would hold back the dock request
    // itself. The text recogniser is not loaded here: it holds 10 to 14 MB for as long as it
    // lives, and a text capture loads it while the user selects (see TextRecognizer).
    auto* waiting = new QTimer(this);
    waiting->setInterval(kDockPoll);
    connect(waiting, &QTimer::timeout, this, [this, waiting, polls = 0]() mutable {
        if (m_statusItem->geometry().isEmpty() && ++polls < kDockPollLimit)
            return;
        waiting->deleteLater();
        AreaSelectionOverlay::prepare(m_platform.screen);
        warmCapture(m_platform.screen);
        // Its mapped pages (about 8 MB) spare the first text capture the loader's work.
        m_recognizer.openLibrary();
    });
    waiting->start();
}

void AppDelegate::applicationWillTerminate()
{
    // Given back while the process still runs, so another program can take them at once.
    if (m_shortcuts)
        m_shortcuts->unregisterHotKeys();
    // Quitting during a recording finishes the movie first.
    if (m_recorderViewModel)
        m_recorderViewModel->finishBeforeQuit();
}

void AppDelegate::tellUser(const QString& title, const QString& message)
{
    if (m_tellUser) {
        m_tellUser(title, message);
        return;
    }
    // Where the desktop runs a notification service, the message shows as the desktop's own do,
    // above every window, and stays in the desktop's list where it keeps one.
    platform::notifyDesktop(QString::fromLatin1(kApplicationName), title, message,
                            [delegate = QPointer<AppDelegate>(this), title, message] {
                                if (delegate)
                                    delegate->tellUserItself(title, message);
                            });
}

void AppDelegate::tellUserItself(const QString& title, const QString& message)
{
    if (m_statusItem && m_statusItem->isVisible() && !m_statusItem->geometry().isEmpty() &&
        QSystemTrayIcon::supportsMessages()) {
        m_statusItem->showMessage(title, message, QSystemTrayIcon::Warning);
        // Under an XEmbed tray Qt draws the balloon itself, as a tooltip window that bypasses the
        // window manager: the next window the manager raises would cover it. (A status notifier
        // tray hands the message to the notification service instead, and no balloon shows.)
        if (m_platform.hints) {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->inherits("QBalloonTip") && window->isVisible() && window->windowHandle())
                    m_platform.hints->keepAbove(window->windowHandle(),
                                                platform::WindowManagerHints::KeyboardFocus::never);
            }
        }
        return;
    }
    m_textResults.showNotice(message, std::nullopt);
}

std::optional<QString> AppDelegate::saveImageToPictures(const QImage& image)
{
    return m_quickSave ? m_quickSave->saveImageToPictures(image) : std::nullopt;
}

bool AppDelegate::drawStatusIcon(QPainter& painter, const QRectF& rect)
{
    // One path for the whole glyph, stroked twice: a dark rim under a light core.
    QPainterPath frame;
    frame.addRoundedRect(rect.adjusted(1.5, 1.5, -1.5, -1.5), 3, 3);

    const QRectF inner = rect.adjusted(4, 4, -4, -4);
    const double arm = 4;
    QPainterPath brackets;
    brackets.moveTo(inner.left(), inner.top() + arm); // top left
    brackets.lineTo(inner.left(), inner.top());
    brackets.lineTo(inner.left() + arm, inner.top());
    brackets.moveTo(inner.right() - arm, inner.top()); // top right
    brackets.lineTo(inner.right(), inner.top());
    brackets.lineTo(inner.right(), inner.top() + arm);
    brackets.moveTo(inner.right(), inner.bottom() - arm); // bottom right
    brackets.lineTo(inner.right(), inner.bottom());
    brackets.lineTo(inner.right() - arm, inner.bottom());
    brackets.moveTo(inner.left() + arm, inner.bottom()); // bottom left
    brackets.lineTo(inner.left(), inner.bottom());
    brackets.lineTo(inner.left(), inner.bottom() - arm);

    QPainterPath dot;
    dot.addEllipse(QRectF(rect.center().x() - 1.25, rect.center().y() - 1.25, 2.5, 2.5));

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    const auto strokeAll = [&](const QColor& color, double extra) {
        QPen framePen(color, 1.4 + extra);
        framePen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(framePen);
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(frame);
        QPen bracketPen(color, 1.6 + extra);
        bracketPen.setCapStyle(Qt::RoundCap);
        bracketPen.setJoinStyle(Qt::RoundJoin);
        painter.setPen(bracketPen);
        painter.drawPath(brackets);
        painter.setPen(extra > 0 ? QPen(color, extra) : Qt::NoPen);
        painter.setBrush(color);
        painter.drawPath(dot);
    };
    strokeAll(QColor(0, 0, 0, 150), 1.6);
    strokeAll(QColor(0xF4, 0xF4, 0xF4), 0);
    painter.restore();
    return true;
}

QIcon AppDelegate::statusIcon() { return QIcon(new StatusIconEngine); }

} // namespace zandrel
