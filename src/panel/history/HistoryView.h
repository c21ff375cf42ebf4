// The history window's content: a header with the title and "Clear All", a divider, and either
// the grid of captures or "No captures yet" in the middle of the space below.
//
// The view keeps its own list of the entries it shows: appear() reads it from the store (the
// window does so on every show), and the list empties whenever the store is cleared, by "Clear
// All" here or "Clear All History" in the settings window; a list that outlived the clearing
// would offer captures that no longer open. Nothing else changes it while the view is on screen
// (a new capture shows at the next show). Main thread only.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QScrollArea;

namespace zandrel {

class CaptureHistory;
class HistoryGridView;
class HistoryThumbnailLoader;

class HistoryView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryView(CaptureHistory& history, QWidget* parent = nullptr);
    ~HistoryView() override;

    // Drops the captures past the retention, then reads the store's entries, newest first, into
    // the view.
    void appear();
    // "Clear All": empties the store, then the view. No confirmation.
    void clearAll();

    // Paths as the file system spells them (CaptureHistory::files()).
    const QList<QByteArray>& items() const { return m_items; }
    QPushButton* clearAllButton() const { return m_clearAll; }
    QLabel* emptyLabel() const { return m_empty; }
    QScrollArea* scrollArea() const { return m_scroll; }
    HistoryGridView* grid() const { return m_grid; }
    HistoryThumbnailLoader& loader() const { return *m_loader; }

    // Opens a clicked capture: reads the file whole and asks for an editor on it. A file that no
    // longer decodes, or whose image needs more memory than one from the clipboard may take,
    // opens nothing; a message beside the window says why.
    void open(const QByteArray& path);

    // The message of the last capture that did not open, while it is shown.
    QMessageBox* openFailure() const { return m_openFailure; }

signals:
    // An editor on a capture of the list is wanted (the composition root opens it in a new
    // editor window, bringing the program to the front).
    void editorRequested(const QImage& image);

protected:
    void changeEvent(QEvent* event) override;

private:
    void setItems(QList<QByteArray> items);
    void showOpenFailure(const QString& why);
    void applyAppearance();

    CaptureHistory& m_history;
    std::unique_ptr<HistoryThumbnailLoader> m_loader;
    QList<QByteArray> m_items;
    QLabel* m_title = nullptr;
    QPushButton* m_clearAll = nullptr;
    QWidget* m_divider = nullptr;
    QLabel* m_empty = nullptr;
    QScrollArea* m_scroll = nullptr;
    HistoryGridView* m_grid = nullptr;
    QPointer<QMessageBox> m_openFailure;
};

} // namespace zandrel
