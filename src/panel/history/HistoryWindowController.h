// Owns the history window: made on the first show() and kept for the life of the controller;
// closing it only hides it, and the next show() brings the same window back with the list read
// again. The window is titled, closable and resizable, never minimisable. Main thread only.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace zandrel {

class CaptureHistory;
class HistoryView;

class HistoryWindowController : public QObject {
    Q_OBJECT
public:
    explicit HistoryWindowController(CaptureHistory& history);
    ~HistoryWindowController() override;
    HistoryWindowController(const HistoryWindowController&) = delete;
    HistoryWindowController& operator=(const HistoryWindowController&) = delete;

    // Brings the window to the front, creating it on first use (600 x 500, centred), reads the
    // history again and activates the program.
    void show();

    // Nothing before the first show().
    QWidget* window() const { return m_window; }
    HistoryView* view() const { return m_view; }

signals:
    // A capture clicked in the window is to be opened in a new editor window.
    void editorRequested(const QImage& image);

private:
    CaptureHistory& m_history;
    QPointer<QWidget> m_window;
    HistoryView* m_view = nullptr;
};

} // namespace zandrel
