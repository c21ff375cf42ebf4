/*
 * Turns a MenuState snapshot into flat lists of MenuEntry values, one for the tray's status menu
 * and one for the All-In-One popup. Small helpers build the headers, separators and items. An
 * entry only describes a title, symbol, shortcut, enabled flag, action and tag; the controller
 * creates one action per entry, in list order. Availability flags in the state disable items
 * rather than remove them, so every list has the same length and order whatever the state.
 */
#include "app/StatusMenu.h"

namespace zandrel {

namespace {

using Kind = MenuEntry::Kind;

// Headers are disabled and carry no action, so choosing one does nothing.
MenuEntry header(const QString& title)
{
    MenuEntry e;
    e.kind = Kind::sectionHeader;
    e.title = title;
    e.enabled = false;
    return e;
}

MenuEntry separator()
{
    MenuEntry e;
    e.kind = Kind::separator;
    return e;
}

// The symbol's description defaults to the title, and an empty key sequence means the item has no
// shortcut.
MenuEntry item(const QString& title, MenuAction action, const QString& symbol, QKeySequence key = {})
{
    MenuEntry e;
    e.title = title;
    e.action = action;
    e.symbol = symbol;
    e.symbolDescription = title;
    e.keyEquivalent = std::move(key);
    return e;
}

// For example, ctrlShift(Qt::Key_4) gives Ctrl+Shift+4.
QKeySequence ctrlShift(Qt::Key key) { return QKeySequence(Qt::CTRL | Qt::SHIFT | key); }

// The recording item of the status menu: the elapsed time while recording; while a recording
// starts or is saved, what the recorder is doing, disabled.
MenuEntry recordingItem(const MenuState& state, bool withTime)
{
    const bool recording = state.hasRecorder && state.recording;
    MenuEntry e = item(QStringLiteral("Record Screen"), MenuAction::recordScreen, QStringLiteral("record.circle"));
    // While recording with withTime, the title becomes "Stop Recording (" plus the formatted
    // duration plus ")", and the symbol becomes the filled stop circle. Without withTime, only the
    // title changes to "Stop Recording".
    if (recording) {
        e.title = withTime ? QStringLiteral("Stop Recording (") + state.formattedDuration + QLatin1Char(')')
                           : QStringLiteral("Stop Recording");
        if (withTime)
            e.symbol = QStringLiteral("stop.circle.fill");
        e.symbolDescription = e.title;
    }
    // Busy only when not recording and the recorder is starting or saving. If both flags are set,
    // the saving title wins.
    const bool busy = state.hasRecorder && !recording && (state.recorderStarting || state.recorderSaving);
    if (busy) {
        e.title =
            state.recorderSaving ? QStringLiteral("Saving Recording...") : QStringLiteral("Starting Recording...");
        e.symbolDescription = e.title;
    }
    // Without a recorder the item is disabled whatever the other flags say; while busy it is
    // disabled too.
    e.enabled = state.hasRecorder && !busy;
    return e;
}

MenuEntry scrolling(const MenuState& state)
{
    MenuEntry e = item(QStringLiteral("Scrolling Capture"), MenuAction::scrollingCapture, QStringLiteral("scroll"));
    e.enabled = state.scrollingAvailable;
    return e;
}

} // namespace

std::vector<MenuEntry> statusMenuEntries(const MenuState& state)
{
    MenuEntry selfTimer;
    selfTimer.kind = Kind::submenu;
    selfTimer.title = QStringLiteral("Self-Timer");
    selfTimer.symbol = QStringLiteral("timer");
    selfTimer.symbolDescription = QStringLiteral("Timer");
    // One child per delay in selfTimerDelays, each with the delay as its tag: a delay of n gives
    // "n seconds" with tag n, which becomes the countdown length. Children get no symbol or
    // shortcut.
    for (int seconds : selfTimerDelays) {
        MenuEntry e;
        e.title = QString::number(seconds) + QStringLiteral(" seconds");
        e.action = MenuAction::selfTimerAction;
        e.tag = seconds;
        selfTimer.children.push_back(std::move(e));
    }

    MenuEntry text =
        item(QStringLiteral("Capture Text (OCR)"), MenuAction::captureText, QStringLiteral("text.viewfinder"));
    text.enabled = state.textCaptureAvailable;
    MenuEntry history =
        item(QStringLiteral("Capture History..."), MenuAction::showHistory, QStringLiteral("clock.arrow.circlepath"));
    history.enabled = state.historyAvailable;

    // Four capture items, All-In-One, Open from Clipboard and Quit use Ctrl+Shift shortcuts, and
    // Settings uses Ctrl+Comma. Moving an entry also moves its action's index in the built menu.
    return {
        header(QStringLiteral("Capture")),
        item(QStringLiteral("All-In-One"), MenuAction::captureAllInOne, QStringLiteral("camera.viewfinder"),
             ctrlShift(Qt::Key_S)),
        item(QStringLiteral("Capture Area"), MenuAction::captureArea, QStringLiteral("rectangle.dashed"),
             ctrlShift(Qt::Key_4)),
        item(QStringLiteral("Capture Previous Area"), MenuAction::capturePreviousArea,
             QStringLiteral("rectangle.dashed.badge.record")),
        item(QStringLiteral("Capture Fullscreen"), MenuAction::captureFullscreen, QStringLiteral("desktopcomputer"),
             ctrlShift(Qt::Key_3)),
        item(QStringLiteral("Capture Window"), MenuAction::captureWindow, QStringLiteral("macwindow"),
             ctrlShift(Qt::Key_5)),
        scrolling(state),
        std::move(selfTimer),
        separator(),
        header(QStringLiteral("Tools")),
        std::move(text),
        item(QStringLiteral("Open from Clipboard"), MenuAction::openFromClipboard, QStringLiteral("doc.on.clipboard"),
             ctrlShift(Qt::Key_V)),
        item(QStringLiteral("Pin to Screen"), MenuAction::pinToScreen, QStringLiteral("pin")),
        separator(),
        header(QStringLiteral("Recording")),
        recordingItem(state, true),
        separator(),
        std::move(history),
        item(QStringLiteral("Settings..."), MenuAction::openSettings, QStringLiteral("gear"),
             QKeySequence(Qt::CTRL | Qt::Key_Comma)),
        item(QStringLiteral("Check for Updates..."), MenuAction::checkForUpdates, QStringLiteral("arrow.down.circle")),
        separator(),
        item(QStringLiteral("Quit Zandrel"), MenuAction::quit, QStringLiteral("power"), ctrlShift(Qt::Key_Q)),
    };
}

// A shorter list for the All-In-One popup with no headers and no shortcuts. Its recording item has
// neither the elapsed time nor the stop symbol.
std::vector<MenuEntry> allInOneEntries(const MenuState& state)
{
    MenuEntry text =
        item(QStringLiteral("Capture Text (OCR)"), MenuAction::captureText, QStringLiteral("text.viewfinder"));
    text.enabled = state.textCaptureAvailable;
    MenuEntry recording = recordingItem(state, false);
    return {
        item(QStringLiteral("Capture Area"), MenuAction::captureArea, QStringLiteral("rectangle.dashed")),
        item(QStringLiteral("Capture Window"), MenuAction::captureWindow, QStringLiteral("macwindow")),
        item(QStringLiteral("Capture Fullscreen"), MenuAction::captureFullscreen, QStringLiteral("desktopcomputer")),
        separator(),
        scrolling(state),
        std::move(text),
        separator(),
        std::move(recording),
    };
}

} // namespace zandrel
