// The tray application's delegate: once the event loop runs it builds and wires every long-lived
// object in a fixed order (tray icon, ScreenCaptureManager, status-bar controller, icon and
// clicks, the subscription to its captures, the global hot keys, the capture-access request),
// owns them until the process ends, and hands every published capture to the post-capture road.
// The hot keys are released when the process is about to end.
//
// The tray icon answers a left and a right click by opening a fresh menu at the pointer; other
// clicks do nothing. Without a tray the program keeps running, says why in the system log, and
// docks its icon when a tray appears. Nothing tints the icon: it is drawn light with a dark rim,
// so it shows on light and dark panels alike, at every size a tray asks for.
//
// Failures the user's own action caused (a quick save that could not be written, a capture the
// history could not keep, a clipboard that could not be read) are shown once each, besides their
// log lines: through the desktop's notification service where one runs, else as the tray icon's
// message while the icon is docked, else as a floating notice.
//
// Main thread.
#pragma once

#include "base/Image.h"
#include "base/Observable.h"

#include <QIcon>
#include <QObject>
#include <QRectF>

#include <functional>
#include <memory>
#include <optional>

class QPainter;
class QSystemTrayIcon;

namespace zandrel {

class CaptureHistory;
class CapturePanelController;
class OCRResultPanelController;
class OpenEditors;
class PinManager;
class PostCaptureRoad;
class QuickSave;
class RecorderViewModel;
class ScreenCaptureManager;
class SettingsStore;
class ShortcutManager;
class StatusBarController;
class TextRecognizer;
class UpdaterController;

namespace platform {
class CaptureAccess;
class ClipboardReader;
class HotKeyService;
class ScreenSource;
class SyntheticInput;
class WindowManagerHints;
} // namespace platform

class AppDelegate : public QObject {
    Q_OBJECT
public:
    // The backends the composition root picked; they outlive the delegate.
    struct Platform {
        platform::ScreenSource& screen;
        platform::CaptureAccess& access;
        platform::SyntheticInput* input = nullptr;
        platform::WindowManagerHints* hints = nullptr;
        // Nothing: no global hot keys (a test's delegate, a display without a keyboard).
        platform::HotKeyService* hotKeys = nullptr;
        // Reads another program's clipboard off the main thread; nothing: only this process's own.
        std::shared_ptr<platform::ClipboardReader> clipboard;
    };

    // The process's shared services in the running program; tests hand in their own. A missing
    // history leaves its road step out and its menu item disabled.
    struct Services {
        SettingsStore& settings;
        std::unique_ptr<QuickSave> quickSave;
        PinManager& pins;
        // The process's one list of open editors.
        OpenEditors& editors;
        UpdaterController& updater;
        // Started once the icon has docked, so the first text capture does not wait for it.
        TextRecognizer& recognizer;
        // The text capture's panel and notices; also the notice of a failure without a docked icon.
        OCRResultPanelController& textResults;
        // The quick-access cards of the captures whose action shows one.
        CapturePanelController& cards;
        CaptureHistory* history = nullptr;
        // Shows a failure to the user (title, message); empty: the tray icon's message or a notice.
        std::function<void(const QString&, const QString&)> tellUser;
    };

    AppDelegate(Platform platform, Services services);
    ~AppDelegate() override;

    // The launch wiring; once, after the event loop has started.
    void applicationDidFinishLaunching();
    // Before the process ends.
    void applicationWillTerminate();

    // The quick save of the card's save button and of "Save to File"; the file's path.
    std::optional<QString> saveImageToPictures(const QImage& image);

    // Shows one failure the user caused: a desktop notification where a notification service
    // runs (asked in the background), else the tray icon's message, or a floating notice without
    // a docked icon.
    void tellUser(const QString& title, const QString& message);

    // Draws the icon into `rect` (18 by 18 points at its natural size).
    static bool drawStatusIcon(QPainter& painter, const QRectF& rect);
    // The icon drawn at the sizes trays ask for.
    static QIcon statusIcon();

    QSystemTrayIcon* statusItem() const { return m_statusItem.get(); }
    StatusBarController* statusBarController() const { return m_statusBarController.get(); }
    RecorderViewModel* recorderViewModel() const { return m_recorderViewModel.get(); }
    ScreenCaptureManager* captureManager() const { return m_captureManager.get(); }
    ShortcutManager* shortcuts() const { return m_shortcuts.get(); }
    PostCaptureRoad* road() const { return m_road.get(); }

private:
    // tellUser where no notification service took the message.
    void tellUserItself(const QString& title, const QString& message);

    Platform m_platform;
    SettingsStore& m_settings;
    PinManager& m_pins;
    OpenEditors& m_editors;
    UpdaterController& m_updater;
    TextRecognizer& m_recognizer;
    OCRResultPanelController& m_textResults;
    CapturePanelController& m_cards;
    CaptureHistory* m_history;
    std::function<void(const QString&, const QString&)> m_tellUser;
    std::unique_ptr<QSystemTrayIcon> m_statusItem;
    std::unique_ptr<ScreenCaptureManager> m_captureManager;
    std::unique_ptr<RecorderViewModel> m_recorderViewModel;
    std::unique_ptr<StatusBarController> m_statusBarController;
    std::unique_ptr<QuickSave> m_quickSave;
    std::unique_ptr<PostCaptureRoad> m_road;
    // Declared after the ScreenCaptureManager, so destroyed before it, with the captures it queued but not started.
    std::unique_ptr<ShortcutManager> m_shortcuts;
    SubscriptionSet m_cancellables;
};

} // namespace zandrel
