// The settings window's owner: makes the window on the first request and shows the same window
// again on later ones; closing only hides it.
//
// Main thread.
#pragma once

#include "app/SettingsView.h"

#include <QPointer>
#include <QWidget>

namespace zandrel {

class CaptureHistory;
class SettingsStore;

class SettingsWindowController {
public:
    // `store` is the process's settings store and `history` its capture history (null when not
    // in this build), which the "Clear All History" button empties; both outlive the controller.
    explicit SettingsWindowController(SettingsStore& store, CaptureHistory* history = nullptr);
    ~SettingsWindowController();
    SettingsWindowController(const SettingsWindowController&) = delete;
    SettingsWindowController& operator=(const SettingsWindowController&) = delete;

    // Shows the window, brought to the front with the keyboard, making it the first time.
    void show();

    QWidget* window() const { return m_window; }
    SettingsView* view() const { return m_view; }

private:
    SettingsStore& m_store;
    CaptureHistory* m_history;
    QPointer<QWidget> m_window;
    QPointer<SettingsView> m_view;
};

} // namespace zandrel
