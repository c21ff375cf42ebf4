// The owner of the tray icon's menu. The menu is built afresh at every click, at the pointer
// (by the icon when asked for without a click), so each item shows the state of that moment (the
// recording item its elapsed time), and is deleted when it closes. Each action runs once the menu has gone: its window
// is announced to the screen source first, so a capture started from it never shows a pixel of the menu and the area
// overlay can take the pointer and keyboard that the menu held.
//
// "Open from Clipboard" and "Pin to Screen" read another program's clipboard off the main thread
// (see ClipboardImage.h) and tell the user when its owner did not answer or its image could not
// be read; a clipboard without an image does nothing.
//
// Captures from the menu check the screen-capture permission first and show its alert when the
// screen cannot be read; text capture, scrolling and recording check for themselves. Each longer
// action runs as one main-thread task that nothing stops a second one from joining. Items whose
// feature is unavailable here (no recorder, no synthetic input, no text recognition or history) are
// disabled.
//
// Main thread.
#pragma once

#include "app/StatusMenu.h"
#include "base/Observable.h"

#include <QMenu>
#include <QObject>
#include <QPointer>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QImage;
class QSystemTrayIcon;

namespace zandrel {

class CaptureHistory;
class EditorWindowController;
class HistoryWindowController;
class OCRCapture;
class OpenEditors;
class OCRResultPanelController;
class PinManager;
class RecorderViewModel;
class ScreenCaptureManager;
class SettingsStore;
class SettingsWindowController;
class TextRecognizer;
class UpdaterController;

namespace platform {
class CaptureAccess;
class ClipboardReader;
class ScreenSource;
class SyntheticInput;
} // namespace platform

class StatusBarController : public QObject {
    Q_OBJECT
public:
    // What the launchers use besides the ScreenCaptureManager. `input` may be missing (no XTest): scrolling
    // capture is then disabled; so is the history's item and button without a history.
    struct Services {
        platform::ScreenSource& screen;
        platform::CaptureAccess& access;
        platform::SyntheticInput* input = nullptr;
        // The settings window's store.
        SettingsStore& settings;
        PinManager& pins;
        // Where "Open from Clipboard" opens its editors.
        OpenEditors& editors;
        UpdaterController& updater;
        TextRecognizer& recognizer;
        OCRResultPanelController& textResults;
        CaptureHistory* history = nullptr;
        // Reads another program's clipboard; nothing: only this process's own copy is read.
        std::shared_ptr<platform::ClipboardReader> clipboard;
        // Tells the user of a failure they caused (title, message); nothing: the log only.
        std::function<void(const QString&, const QString&)> tellUser;
    };

    StatusBarController(QSystemTrayIcon& statusItem, ScreenCaptureManager& captureManager, Services services);
    ~StatusBarController() override;

    // The recorder model, assigned by the application delegate right after construction; without
    // one the recording item does nothing. Held weakly.
    void setRecorderViewModel(RecorderViewModel* recorder);

    // Builds the status menu and opens it at the pointer, which a click on the icon left there.
    // An open one is closed first.
    void showMenu();
    // The same, asked for without a click (by a later start of the program): where a click on the
    // icon opens it, by the icon; at the pointer only while the icon's place is unknown (not
    // docked, or a tray that does not tell).
    void showMenuByIcon();

    // The state the menus are built from now.
    MenuState menuState() const;

    // A menu for the entries, every action wired to this controller. The caller owns it.
    QMenu* buildMenu(const std::vector<MenuEntry>& entries, const QString& title = {});

    // Runs one action now, as its menu item does once the menu has gone.
    void perform(MenuAction action, int tag = 0);

    // The menu open now, if any.
    QMenu* openMenu() const { return m_menu; }

    SettingsWindowController& settingsController() { return *m_settingsController; }
    // Nothing without a history.
    HistoryWindowController* historyController() const { return m_historyController.get(); }

private:
    void openStatusMenu(const QPoint& at);
    void choose(MenuAction action, int tag, QMenu* menu);
    void captureAllInOne();
    // The clipboard's image into a new editor (or a pinned window), once it has been read.
    QCoro::Task<> openFromClipboard(bool pin);
    void startCaptureTask(MenuAction action, int tag);
    // Text capture checks the permission itself, so it starts without the menu's permission check.
    void startTextCapture();
    QCoro::Task<> runCaptureTask(MenuAction action, int tag);
    // Opens a menu of `entries` (status or All-In-One) at `at`.
    void popUp(std::vector<MenuEntry> (*entries)(const MenuState&), const QString& title, const QPoint& at);
    // The open menu's recording item, once the recorder starts, saves or ends what it was doing
    // when the menu was built.
    void followRecorder();

    QSystemTrayIcon& m_statusItem;
    ScreenCaptureManager& m_captureManager;
    Services m_services;
    std::unique_ptr<OCRCapture> m_ocrCapture;
    std::unique_ptr<HistoryWindowController> m_historyController;
    QPointer<RecorderViewModel> m_recorder;
    std::unique_ptr<SettingsWindowController> m_settingsController;
    QPointer<QMenu> m_menu;
    // What the open menu was built from: its entries and the recorder's phase then.
    std::vector<MenuEntry> (*m_menuEntries)(const MenuState&) = nullptr;
    int m_menuRecorderPhase = 0;
    Subscription m_recorderState;
};

} // namespace zandrel
