// The history window's content: a header with the title and "Clear All", a divider, and either
// the grid of captures or "No captures yet" in the middle of the space below.
//
// The view keeps its own list of the entries it shows: appear() reads it from the store (the
// window does so on every show), "Clear All" empties the store and the list at once, and nothing
// else changes it while the view is on screen. Main thread only.
#pragma once

#include "base/Result.h"

#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;

namespace zandrel {

class CaptureHistory;
class OpenEditors;
class HistoryGridView;
class HistoryThumbnailLoader;

class HistoryView : public QWidget {
public:
    // Editors opened from the list go into `editors`.
    HistoryView(CaptureHistory& history, OpenEditors& editors, QWidget* parent = nullptr);
    ~HistoryView() override;

    // Drops the captures past the retention, then reads the store's entries, newest first, into
    // the view.
    void appear();
    // "Clear All": empties the store, then the view. No confirmation.
    void clearAll();

    const QStringList& items() const { return m_items; }
    QPushButton* clearAllButton() const { return m_clearAll; }
    QLabel* emptyLabel() const { return m_empty; }
    QScrollArea* scrollArea() const { return m_scroll; }
    HistoryGridView* grid() const { return m_grid; }
    HistoryThumbnailLoader& loader() const { return *m_loader; }

    // Opens a clicked capture; by default in a new editor window, from the file at full size,
    // or says in a message beside the window why it does not open.
    std::function<void(const QString&)> onOpen;

    // Reads the file whole and opens an editor on it, bringing the program to the front. A file
    // that no longer decodes, or whose image needs more memory than one from the clipboard may
    // take, opens nothing; the error says why.
    static Result<void> openInEditor(const QString& path, OpenEditors& editors);

    // The message of the last capture that did not open, while it is shown.
    QMessageBox* openFailure() const { return m_openFailure; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void setItems(QStringList items);
    void showOpenFailure(const QString& why);
    void applyAppearance();

    CaptureHistory& m_history;
    OpenEditors& m_editors;
    std::unique_ptr<HistoryThumbnailLoader> m_loader;
    QStringList m_items;
    QLabel* m_title = nullptr;
    QPushButton* m_clearAll = nullptr;
    QWidget* m_divider = nullptr;
    QLabel* m_empty = nullptr;
    QScrollArea* m_scroll = nullptr;
    HistoryGridView* m_grid = nullptr;
    QPointer<QMessageBox> m_openFailure;
};

} // namespace zandrel
