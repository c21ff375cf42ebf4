// The borderless window of a pinned image. It has no frame for the window manager to grab, so
// it moves itself when dragged anywhere and resizes itself from a thin band along its edges,
// keeping the image's proportions (window managers do not agree on aspect hints, and a frameless
// window offers them no border to drag anyway).
#pragma once

#include <QPoint>
#include <QRect>
#include <QSizeF>
#include <QWidget>

namespace zandrel {

class PinnedContentView;

class PinnedWindow : public QWidget {
    Q_OBJECT
public:
    // Width of the band along the edges that resizes instead of moving; the smallest side a
    // resize leaves.
    static constexpr int resizeBand = 6;
    static constexpr int minimumSide = 32;

    PinnedWindow(PinnedContentView* content, const QSizeF& aspect);

    PinnedContentView* content() const { return m_content; }
    // The proportions resizing keeps: the image's own point size.
    QSizeF aspect() const { return m_aspect; }

    // The frame a resize from the given edges to the given global pointer position leaves,
    // starting from the frame at the press.
    static QRect resizedFrame(const QRect& start, Qt::Edges edges, const QPoint& startPointer, const QPoint& pointer,
                              const QSizeF& aspect);

signals:
    // The window closed, by whatever way.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    Qt::Edges edgesAt(const QPoint& local) const;
    bool handleMouse(QEvent* event);

    PinnedContentView* m_content;
    QSizeF m_aspect;
    enum class Drag { none, move, resize } m_drag = Drag::none;
    Qt::Edges m_edges;
    QPoint m_pressPointer;
    QRect m_pressFrame;
};

} // namespace zandrel
