#include "app/StatusBarController.h"

#include "app/ClipboardImage.h"
#include "app/PanelEditors.h"
#include "app/SettingsWindowController.h"
#include "app/UpdaterController.h"
#include "base/ImageLimit.h"
#include "base/SystemLog.h"
#include "capture/ScreenCaptureManager.h"
#include "capture/ScreenCapturePermission.h"
#include "capture/ScrollingCapture.h"
#include "capture/SelfTimerOverlay.h"
#include "chrome/ChromeSymbols.h"
#include "editor/EditorWindowController.h"
#include "editor/OpenEditors.h"
#include "editor/pin/PinManager.h"
#include "ocr/OCRCapture.h"
#include "panel/history/CaptureHistory.h"
#include "panel/history/HistoryWindowController.h"
#include "platform/ScreenSource.h"
#include "recording/RecorderViewModel.h"

#include <QAction>
#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include <chrono>
#include <exception>

namespace zandrel {

namespace {

// How long a capture waits at most for the screen beneath a closed menu to be repainted.
constexpr std::chrono::milliseconds kMenuRepaintBound{300};

// Symbols fill the style's 16-pixel small-icon box.
constexpr double kSymbolPointSize = 12.4;

// Menu symbols in the menu's own text colour: nothing tints them for us.
QIcon menuIcon(const QString& symbol, const QMenu& menu)
{
    if (symbol.isEmpty() || !ChromeSymbols::has(symbol))
        return {};
    const double dpr = menu.devicePixelRatioF();
    QIcon icon;
    icon.addPixmap(QPixmap::fromImage(ChromeSymbols::image(
                       symbol, kSymbolPointSize, menu.palette().color(QPalette::Active, QPalette::Text), dpr)),
                   QIcon::Normal);
    icon.addPixmap(QPixmap::fromImage(ChromeSymbols::image(
                       symbol, kSymbolPointSize, menu.palette().color(QPalette::Disabled, QPalette::Text), dpr)),
                   QIcon::Disabled);
    return icon;
}

// The menu a chosen item belongs to, up to the one that was popped up.
QMenu* rootMenu(QMenu* menu)
{
    while (menu) {
        auto* parent = qobject_cast<QMenu*>(menu->parentWidget());
        if (!parent)
            break;
        menu = parent;
    }
    return menu;
}

} // namespace

StatusBarController::StatusBarController(QSystemTrayIcon& statusItem, ScreenCaptureManager& captureManager,
                                         Services services)
    : m_statusItem(statusItem),
      m_captureManager(captureManager),
      m_services(services),
      m_ocrCapture(
          std::make_unique<OCRCapture>(services.screen, services.access, services.recognizer, services.textResults))
{
    if (CaptureHistory* history = m_services.history) {
        m_historyController = std::make_unique<HistoryWindowController>(*history);
        PanelEditors::connectHistory(*m_historyController, m_services.editors);
    }
    m_settingsController = std::make_unique<SettingsWindowController>(m_services.settings, m_services.history);
}

StatusBarController::~StatusBarController() { delete m_menu.data(); }

namespace {

// The recorder's phase as a menu shows it: idle, starting, recording or saving. The elapsed
// time is left out: a built menu's time does not tick.
int recorderPhase(const MenuState& state)
{
    return (state.recording ? 1 : 0) | (state.recorderStarting ? 2 : 0) | (state.recorderSaving ? 4 : 0);
}

} // namespace

void StatusBarController::setRecorderViewModel(RecorderViewModel* recorder)
{
    m_recorder = recorder;
    m_recorderState = recorder ? recorder->state.subscribe(this, [this](RecorderViewModel::State) { followRecorder(); })
                               : Subscription();
}

void StatusBarController::followRecorder()
{
    // A menu opened while a recording was saved (or started) offers a disabled item that says so;
    // left as built, it would still refuse "Record Screen" once the movie is saved, and a user who
    // opened the menu to record again would have to close and reopen it.
    if (!m_menu || !m_menuEntries)
        return;
    const MenuState state = menuState();
    if (recorderPhase(state) == m_menuRecorderPhase)
        return;
    m_menuRecorderPhase = recorderPhase(state);
    const std::vector<MenuEntry> entries = m_menuEntries(state);
    const QList<QAction*> actions = m_menu->actions();
    // buildMenu adds one action to the menu for each entry, in order.
    for (size_t i = 0; i < entries.size() && i < size_t(actions.size()); ++i) {
        const MenuEntry& entry = entries[i];
        if (entry.kind != MenuEntry::Kind::item || entry.action != MenuAction::recordScreen)
            continue;
        QAction* action = actions[qsizetype(i)];
        action->setText(entry.title);
        action->setIcon(menuIcon(entry.symbol, *m_menu));
        action->setIconText(entry.symbolDescription);
        action->setEnabled(entry.enabled);
    }
}

MenuState StatusBarController::menuState() const
{
    MenuState state;
    if (m_recorder) {
        state.hasRecorder = true;
        state.recording = m_recorder->state() == RecorderViewModel::State::recording;
        state.formattedDuration = m_recorder->formattedDuration();
        state.recorderStarting = m_recorder->isStarting();
        state.recorderSaving = m_recorder->state() == RecorderViewModel::State::stopping;
    }
    state.scrollingAvailable = m_services.input != nullptr;
    state.historyAvailable = m_historyController != nullptr;
    state.textCaptureAvailable = true;
    return state;
}

void StatusBarController::showMenu() { openStatusMenu(QCursor::pos()); }

void StatusBarController::showMenuByIcon()
{
    // The icon's window as docked in the tray; empty until it docks.
    const QRect icon = m_statusItem.geometry();
    openStatusMenu(icon.isEmpty() ? QCursor::pos() : icon.center());
}

void StatusBarController::openStatusMenu(const QPoint& at)
{
    if (m_menu)
        m_menu->close();
    popUp(statusMenuEntries, QStringLiteral("Zandrel"), at);
}

void StatusBarController::popUp(std::vector<MenuEntry> (*entries)(const MenuState&), const QString& title,
                                const QPoint& at)
{
    const MenuState state = menuState();
    QMenu* menu = buildMenu(entries(state), title);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    m_menu = menu;
    m_menuEntries = entries;
    m_menuRecorderPhase = recorderPhase(state);
    menu->popup(at);
}

QMenu* StatusBarController::buildMenu(const std::vector<MenuEntry>& entries, const QString& title)
{
    auto* menu = new QMenu();
    menu->setTitle(title);
    // Qt matches a shortcut of a menu's item only while the menu hangs in a visible widget (a
    // menu bar); a popup of its own never does. Its key equivalents also live on this empty
    // child, which is visible exactly while the menu is, so they act while it is open.
    auto* keys = new QWidget(menu);
    keys->setGeometry(0, 0, 0, 0);
    for (const MenuEntry& entry : entries) {
        switch (entry.kind) {
        case MenuEntry::Kind::separator:
            menu->addSeparator();
            break;
        case MenuEntry::Kind::sectionHeader:
            menu->addSection(entry.title);
            break;
        case MenuEntry::Kind::submenu: {
            QMenu* sub = buildMenu(entry.children, entry.title);
            sub->setParent(menu, sub->windowFlags());
            QAction* action = menu->addMenu(sub);
            action->setIcon(menuIcon(entry.symbol, *menu));
            action->setIconText(entry.symbolDescription);
            action->setEnabled(entry.enabled);
            break;
        }
        case MenuEntry::Kind::item: {
            QAction* action = menu->addAction(entry.title);
            action->setIcon(menuIcon(entry.symbol, *menu));
            action->setIconText(entry.symbolDescription);
            action->setShortcut(entry.keyEquivalent);
            if (!entry.keyEquivalent.isEmpty())
                keys->addAction(action);
            action->setEnabled(entry.enabled);
            if (entry.action) {
                const MenuAction chosen = *entry.action;
                const int tag = entry.tag;
                connect(action, &QAction::triggered, this, [this, chosen, tag, menu] { choose(chosen, tag, menu); });
            }
            break;
        }
        }
    }
    return menu;
}

void StatusBarController::choose(MenuAction action, int tag, QMenu* menu)
{
    // A key equivalent triggers its item with the menu still open; a click has closed it.
    if (QMenu* root = rootMenu(menu)) {
        if (root->isVisible())
            root->close();
        m_services.screen.expectRepaint(quintptr(root->winId()), kMenuRepaintBound, QImage());
    }
    QTimer::singleShot(0, this, [this, action, tag] { perform(action, tag); });
}

void StatusBarController::perform(MenuAction action, int tag)
{
    switch (action) {
    case MenuAction::captureAllInOne:
        captureAllInOne();
        return;
    case MenuAction::openFromClipboard:
        // Detached: it runs on while the clipboard is read and never lets an exception out.
        openFromClipboard(false);
        return;
    case MenuAction::pinToScreen:
        openFromClipboard(true);
        return;
    case MenuAction::openSettings:
        m_settingsController->show();
        return;
    case MenuAction::checkForUpdates:
        m_services.updater.checkForUpdates();
        return;
    case MenuAction::quit:
        QCoreApplication::quit();
        return;
    case MenuAction::showHistory:
        if (m_historyController)
            m_historyController->show();
        return;
    case MenuAction::captureText:
        startTextCapture();
        return;
    case MenuAction::recordScreen:
        // Detached like the capture launchers; the model refuses a toggle while it starts or
        // stops and never lets an exception out of the task.
        if (m_recorder)
            m_recorder->toggleRecording();
        return;
    case MenuAction::captureArea:
    case MenuAction::capturePreviousArea:
    case MenuAction::captureFullscreen:
    case MenuAction::captureWindow:
    case MenuAction::scrollingCapture:
    case MenuAction::selfTimerAction:
        startCaptureTask(action, tag);
        return;
    }
}

void StatusBarController::captureAllInOne() { popUp(allInOneEntries, QString(), QCursor::pos()); }

void StatusBarController::startTextCapture()
{
    // Detached like the other launchers; start() never throws, so nothing escapes the task.
    m_ocrCapture->start();
}

void StatusBarController::startCaptureTask(MenuAction action, int tag)
{
    // Detached: the task runs on by itself once it first waits, and this returns at once.
    runCaptureTask(action, tag);
}

QCoro::Task<> StatusBarController::runCaptureTask(MenuAction action, int tag)
{
    // The top of a detached task: an exception escaping it would end the tray process.
    try {
        if (!co_await ensureScreenCapturePermission(m_services.screen))
            co_return;
        switch (action) {
        case MenuAction::captureArea:
            co_await m_captureManager.captureArea();
            break;
        case MenuAction::capturePreviousArea:
            co_await m_captureManager.capturePreviousArea();
            break;
        case MenuAction::captureFullscreen:
            co_await m_captureManager.captureFullscreen();
            break;
        case MenuAction::captureWindow:
            co_await m_captureManager.captureWindow();
            break;
        case MenuAction::scrollingCapture: {
            if (!m_services.input)
                break;
            ScrollingCapture scrolling(m_services.screen, m_services.access, *m_services.input);
            QObject::connect(&scrolling, &ScrollingCapture::accessMissing,
                             [] { showScreenRecordingPermissionAlert(); });
            scrolling.showsCursor = m_captureManager.cursorShown();
            ImageRef image = co_await scrolling.start();
            const bool delivered = image != nullptr;
            if (image)
                m_captureManager.capturedImage.set(std::move(image));
            // A result that stopped short of the page's end would pass for the whole page. Told
            // once the result is out, beside it: the capture hands over only once no menu holds
            // the pointer, and the message takes no keyboard.
            if (const QString why = scrolling.earlyStopReason(); !why.isEmpty() && m_services.tellUser)
                m_services.tellUser(delivered ? QStringLiteral("Scrolling Capture Stopped Early")
                                              : QStringLiteral("Scrolling Capture Failed"),
                                    why);
            break;
        }
        case MenuAction::selfTimerAction: {
            SelfTimerOverlay overlay(m_services.screen);
            co_await overlay.countdown(tag);
            co_await m_captureManager.captureArea();
            break;
        }
        default:
            break;
        }
    } catch (const std::exception& e) {
        SystemLog::write(QStringLiteral("[Zandrel] Capture stopped on an unexpected error: ") +
                         QString::fromLocal8Bit(e.what()));
    }
}

QCoro::Task<> StatusBarController::openFromClipboard(bool pin)
{
    try {
        // Held weakly across the read: the controller may be gone when it ends.
        QPointer<StatusBarController> self = this;
        const ClipboardImage read = co_await ClipboardImage::read(m_services.clipboard);
        if (!self)
            co_return;
        const auto tell = [this](const QString& title, const QString& message) {
            if (m_services.tellUser)
                m_services.tellUser(title, message);
        };
        switch (read.outcome) {
        case ClipboardImage::Outcome::none:
            co_return;
        case ClipboardImage::Outcome::unanswered:
            SystemLog::write(QStringLiteral("[Zandrel] The clipboard could not be read: ") + read.reason);
            tell(QStringLiteral("Clipboard Not Available"),
                 QStringLiteral("The program that holds the clipboard did not answer. Copy the image again, then try "
                                "once more."));
            co_return;
        case ClipboardImage::Outcome::unusable:
            SystemLog::write(QStringLiteral("[Zandrel] The clipboard's image could not be read: ") + read.reason);
            tell(QStringLiteral("Clipboard Image Unusable"),
                 QStringLiteral("The image on the clipboard could not be read."));
            co_return;
        case ClipboardImage::Outcome::tooLarge:
            SystemLog::write(QStringLiteral("[Zandrel] The clipboard's image is too large: ") + read.reason);
            tell(QStringLiteral("Clipboard Image Too Large"),
                 QStringLiteral("The image on the clipboard is too large to open: %1.")
                     .arg(ImageLimit::exceeded(read.size)));
            co_return;
        case ClipboardImage::Outcome::image:
            break;
        }
        if (pin) {
            m_services.pins.pin(read.image);
            co_return;
        }
        // The list holds the editor until its window closes, so a closed editor's image and undo
        // snapshots go with it.
        m_services.editors.open(read.image)->showWindow();
    } catch (const std::exception& e) {
        SystemLog::write(QStringLiteral("[Zandrel] Opening the clipboard stopped on an unexpected error: ") +
                         QString::fromLocal8Bit(e.what()));
    }
}

} // namespace zandrel
