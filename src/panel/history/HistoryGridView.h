// The history window's grid: one cell per history entry, newest first, in as many columns as
// the width holds. Each column is between 150 and 200 points wide with 12 points between
// columns and rows, and the grid is centred with the default padding on all sides. Its height
// follows its width, so the scroll view around it knows how far to scroll.
#pragma once

#include <QByteArray>
#include <QList>
#include <QWidget>

namespace zandrel {

class HistoryThumbnail;
class HistoryThumbnailLoader;

class HistoryGridView : public QWidget {
    Q_OBJECT
public:
    explicit HistoryGridView(HistoryThumbnailLoader& loader, QWidget* parent = nullptr);

    // The columns a content width holds and the width of each: as many as fit at the minimum
    // width (at least one), widened to share the width, at most the maximum.
    struct Columns {
        int count = 1;
        double width = 0;
    };
    static Columns columnsFor(double contentWidth);

    // Replaces the cells with one per file (its path as the file system spells it), in order.
    void setItems(const QList<QByteArray>& paths);
    const QList<HistoryThumbnail*>& thumbnails() const { return m_cells; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

signals:
    // A file whose thumbnail was clicked.
    void openRequested(const QByteArray& path);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutCells();

    HistoryThumbnailLoader& m_loader;
    QList<HistoryThumbnail*> m_cells;
};

} // namespace zandrel
