// Owns the history window: made on the first show() and kept for the life of the controller;
// closing it only hides it, and the next show() brings the same window back with the list read
// again. The window is titled, closable and resizable, never minimisable. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

namespace zandrel {

class CaptureHistory;
class HistoryView;
class OpenEditors;

class HistoryWindowController {
public:
    // Editors opened from the history go into `editors`.
    HistoryWindowController(CaptureHistory& history, OpenEditors& editors);
    ~HistoryWindowController();
    HistoryWindowController(const HistoryWindowController&) = delete;
    HistoryWindowController& operator=(const HistoryWindowController&) = delete;

    // Brings the window to the front, creating it on first use (600 x 500, centred), reads the
    // history again and activates the program.
    void show();

    // Nothing before the first show().
    QWidget* window() const { return m_window; }
    HistoryView* view() const { return m_view; }

private:
    CaptureHistory& m_history;
    OpenEditors& m_editors;
    QPointer<QWidget> m_window;
    HistoryView* m_view = nullptr;
};

} // namespace zandrel
