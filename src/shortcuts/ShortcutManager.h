// The three system-wide hot keys: Ctrl+Shift+3 captures the first display, Ctrl+Shift+4 an
// area, Ctrl+Shift+5 a window, from anywhere and without the menu. The manager grabs them on a
// display connection of its own, turns each press into one main-thread capture task on the
// ScreenCaptureManager (no screen-capture permission check first), and remembers each
// combination that another program owns, to list them all in one alert at launch.
//
// Every press of a hot key is told by `hotKeyPressed`. While the manager intercepts, that is all
// a press does: no capture starts; the self-test observes delivery this way.
//
// States: unregistered (after construction and after unregisterHotKeys), handler failed (no
// connection: all three rows in failures), registered (fully or partly; a partly registered
// manager serves the rows that succeeded). Destroying a registered manager unregisters it.
//
// Main thread.
#pragma once

#include "platform/HotKeyService.h"

#include <QKeyCombination>
#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zandrel {

class ScreenCaptureManager;

class ShortcutManager : public QObject {
    Q_OBJECT
public:
    struct HotKey {
        // Sent back with each press: 1, 2 or 3.
        std::uint32_t id = 0;
        // The key's symbol (Qt::Key_3, which is also X's keysym for "3"). Key codes differ from
        // keyboard to keyboard, so the grabber looks the code up at registration.
        std::uint32_t keyCode = 0;
        // The combination as shown to the user, "Ctrl+Shift+4".
        QString displayName;
        QString purpose;

        // The key with Ctrl and Shift.
        QKeyCombination combination() const;
    };

    // A combination that could not be registered, with the status it got.
    struct Failure {
        HotKey hotKey;
        platform::HotKeyStatus status = 0;
    };

    // The table, in order: fullscreen (3), area (4), window (5) capture.
    static const std::array<HotKey, 3>& hotKeys();

    // The ScreenCaptureManager must outlive the manager and every capture a press started. `service` opens the
    // manager's display connection, at the first registration.
    ShortcutManager(ScreenCaptureManager& captureManager, platform::HotKeyService& service);
    ~ShortcutManager() override;

    // Installs the press handler and grabs the three combinations, in table order; a taken one
    // goes into failures with its status and does not stop the others. Does nothing at all
    // when registered already (failures keep what they held).
    void registerHotKeys();

    // When some combinations failed, shows one alert listing them with the keyboard settings a
    // click away, and returns once the user answered. The alert blocks nothing else: captures
    // started while it is up go on. `openSettings` replaces the desktop's keyboard settings.
    QCoro::Task<> reportRegistrationFailures(std::function<void()> openSettings = {});

    // Ungrabs every registered combination and removes the press handler; ends once the
    // display has released them, so another program's grab right after succeeds. Failures stay.
    void unregisterHotKeys();

    // One pressed hot key: an unknown id does nothing; otherwise hotKeyPressed tells the row,
    // and unless the manager intercepts, one capture task starts on a later turn of the main
    // loop (this returns first).
    void handleHotKey(std::uint32_t id);

    // While on, presses are told and nothing else: no capture starts. Off at construction.
    void setIntercepting(bool on) { m_intercepting = on; }
    bool isIntercepting() const { return m_intercepting; }

    // The installed handler's decoding of one press: the row of the combination is handled
    // (status 0); a combination not in the table is left to others (notHandled).
    platform::HotKeyStatus hotKeyEventHandler(QKeyCombination combination);

    // A press handed to the installed handler, as the display hands one: notHandled when no
    // handler is installed.
    platform::HotKeyStatus dispatchHotKeyEvent(QKeyCombination combination);

    ScreenCaptureManager& captureManager() const { return m_captureManager; }
    // The held grabs, in table order of the rows that succeeded.
    const std::vector<platform::HotKeyGrabber::Ref>& hotKeyRefs() const { return m_hotKeyRefs; }
    // The connection whose presses reach this manager; nothing while no handler is installed.
    platform::HotKeyGrabber* eventHandler() const { return m_eventHandlerInstalled ? m_connection.get() : nullptr; }
    const std::vector<Failure>& failures() const { return m_failures; }

    // "Ctrl+Shift+4 (area capture) - error -9878", one line per failure.
    static QString failureLines(const std::vector<Failure>& failures);

signals:
    // A hot key of the table was pressed; told before any capture starts.
    void hotKeyPressed(const zandrel::ShortcutManager::HotKey& hotKey);

private:
    ScreenCaptureManager& m_captureManager;
    platform::HotKeyService& m_service;
    // Opened at the first registration and kept: its grabs end with it.
    std::unique_ptr<platform::HotKeyGrabber> m_connection;
    bool m_eventHandlerInstalled = false;
    bool m_intercepting = false;
    std::vector<platform::HotKeyGrabber::Ref> m_hotKeyRefs;
    std::vector<Failure> m_failures;
    // Captures queued but not started yet end with the manager.
    std::unique_ptr<QObject> m_taskContext;
};

} // namespace zandrel
