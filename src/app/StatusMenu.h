// The status menu and the All-In-One pop-up as data: every entry's kind, title, action, key
// equivalent, symbol and whether it is enabled, built afresh from the state of the moment. The
// status-bar controller turns a list into a QMenu; tests read the list and the built menu.
//
// Key equivalents are shown in Qt's native form ("Ctrl+Shift+4") and act only while the menu is
// open; the global shortcuts are the shortcut manager's. An item whose feature is not in this
// build is shown disabled rather than left out, so the menu keeps its shape.
#pragma once

#include <QKeySequence>
#include <QString>

#include <optional>
#include <vector>

namespace zandrel {

enum class MenuAction {
    captureAllInOne,
    captureArea,
    capturePreviousArea,
    captureFullscreen,
    captureWindow,
    scrollingCapture,
    selfTimerAction,
    captureText,
    openFromClipboard,
    pinToScreen,
    recordScreen,
    showHistory,
    openSettings,
    checkForUpdates,
    quit,
};

struct MenuEntry {
    enum class Kind { sectionHeader, item, separator, submenu };

    Kind kind = Kind::item;
    QString title;
    std::optional<MenuAction> action;
    QKeySequence keyEquivalent;
    // The symbol's name (see ChromeSymbols); empty for none.
    QString symbol;
    // The symbol's accessibility description: the title unless an entry says otherwise.
    QString symbolDescription;
    bool enabled = true;
    // The self-timer items' delay in seconds.
    int tag = 0;
    std::vector<MenuEntry> children;
};

// What the menus show that changes while the program runs.
struct MenuState {
    // No recorder model: the recording item reads "Record Screen" and does nothing.
    bool hasRecorder = false;
    bool recording = false;
    // "%02d:%02d" of the recording so far.
    QString formattedDuration;
    // The recorder takes no toggle while it starts a recording (the area selection, the stream's
    // start) or saves one: the item says so and is disabled rather than offering a click that
    // would do nothing.
    bool recorderStarting = false;
    bool recorderSaving = false;

    // Features that are reached from the menu but may be missing from this build or machine.
    bool scrollingAvailable = true;
    bool textCaptureAvailable = false;
    bool historyAvailable = false;
};

// The self-timer's delays in seconds, in menu order.
inline constexpr int selfTimerDelays[] = {3, 5, 10};

// The status menu, titled "Zandrel", top to bottom.
std::vector<MenuEntry> statusMenuEntries(const MenuState& state);

// The All-In-One pop-up: the main captures, text capture and the recording item.
std::vector<MenuEntry> allInOneEntries(const MenuState& state);

} // namespace zandrel
