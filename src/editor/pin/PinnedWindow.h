// The borderless window of a pinned image. It has no frame for the window manager to grab, so
// it moves itself when dragged anywhere and resizes itself from a thin band along its edges,
// keeping the image's proportions (window managers do not agree on aspect hints, and a frameless
// window offers them no border to drag anyway).
//
// Where a compositing manager runs the window casts the image's shadow itself: it is larger than
// the image by the shadow's reach on every side and paints the image's silhouette, blurred and
// offset, under the content view. X compositing managers draw no shadow under translucent
// windows, and without a compositing manager nothing could blend one with what lies beneath, so
// there the window is exactly the image and has no shadow. Only the image takes the pointer: the
// shadow's band lets clicks through to the windows beneath, as the cards' margins do.
#pragma once

#include "model/SoftShadow.h"

#include <QImage>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSizeF>
#include <QWidget>

namespace zandrel {

namespace platform {
class WindowManagerHints;
}

class PinnedContentView;

class PinnedWindow : public QWidget {
    Q_OBJECT
public:
    // Width of the band along the edges that resizes instead of moving; the smallest side a
    // resize leaves.
    static constexpr int resizeBand = 6;
    static constexpr int minimumSide = 32;

    // The shadow: 4 points down, 16 points of blur (a sigma of 8), black at 0.4; it reaches three
    // sigmas plus the offset beyond the image.
    static constexpr ShadowStyle shadowStyle{QPointF(0, 4), 16.0, 0.4};
    static constexpr int shadowReach = 28;

    PinnedWindow(PinnedContentView* content, const QSizeF& aspect);

    // Where the window manager is asked to limit the pointer to the image; without it the whole
    // window takes the pointer.
    void setWindowManagerHints(platform::WindowManagerHints* hints);
    // The part of the window that takes the pointer, in its own coordinates: the image's frame.
    QRect inputRect() const { return rect().marginsRemoved(shadowMargins()); }

    // Whether the window casts the image's shadow (only where a compositing manager runs); the
    // image keeps its place on screen when this changes.
    void setShadowed(bool shadowed);
    bool shadowed() const { return m_shadowed; }
    // The room around the image for its shadow: none when not shadowed.
    QMargins shadowMargins() const;
    // The image's frame in global coordinates: the window's frame less the shadow's room.
    QRect contentFrame() const;
    void setContentFrame(const QRect& frame);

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
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void updateInputRegion();
    Qt::Edges edgesAt(const QPoint& local) const;
    bool handleMouse(QEvent* event);

    PinnedContentView* m_content;
    platform::WindowManagerHints* m_hints = nullptr;
    QSizeF m_aspect;
    enum class Drag { none, move, resize } m_drag = Drag::none;
    Qt::Edges m_edges;
    QPoint m_pressPointer;
    QRect m_pressFrame;
    bool m_shadowed = false;
    QImage m_shadow; // for m_shadowSize, in points (the blur is soft enough not to need pixels)
    QSize m_shadowSize;
};

} // namespace zandrel
