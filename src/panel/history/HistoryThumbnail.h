// One cell of the history grid: a capture's thumbnail above its file name.
//
// The name shows at once; the thumbnail is asked of the loader the first time the cell is painted,
// so only cells scrolled into view are decoded. A file that does not decode shows its name alone
// and takes no click; a click on a shown thumbnail reports the file, a double click once.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRectF>
#include <QString>
#include <QWidget>

namespace zandrel {

class HistoryThumbnailLoader;

class HistoryThumbnail : public QWidget {
    Q_OBJECT
public:
    enum class State { pending, loaded, unreadable };

    // `path` as the file system spells it: a name that is not UTF-8 has no QString that names
    // the file again.
    HistoryThumbnail(QByteArray path, HistoryThumbnailLoader& loader, QWidget* parent = nullptr);

    const QByteArray& path() const { return m_path; }
    State state() const { return m_state; }

    // The cell's height for the current fonts: the thumbnail frame, the gap and one line of name.
    static int cellHeight();

    // Where the thumbnail is drawn, in the cell; empty unless loaded.
    QRectF imageRect() const;
    // Where the name is drawn, and the name as it fits there (cut in the middle when too long).
    QRectF nameRect() const;
    QString shownName() const;

signals:
    // Its thumbnail was clicked.
    void openRequested(const QByteArray& path);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void requestThumbnail();

    const QByteArray m_path;
    const QString m_name;
    HistoryThumbnailLoader& m_loader;
    QImage m_thumbnail;
    State m_state = State::pending;
    bool m_requested = false;
    bool m_pressedOnImage = false;
};

} // namespace zandrel
