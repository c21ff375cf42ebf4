// Area selection: the user drags a rectangle over the main screen, which is dimmed with a dashed
// outline of the rectangle and its size in points above it, and the waiting caller gets the
// rectangle in global points with a bottom-left origin, or nothing on Escape or a drag of 5
// points or less.
//
// Calling order: create, await selectArea(), dismiss(). The window stays up after selectArea()
// returned until dismiss(). Main thread. Where a compositing manager runs the overlay is
// translucent over the live screen; elsewhere it shows a frozen grab of the screen, dimmed,
// with the selection's interior undimmed in both cases.
#pragma once

#include "base/OneShot.h"
#include "platform/ScreenSource.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

class QPainter;

namespace zandrel {

// The overlay's content: tracks the drag and draws the dimming, the outline and the size label.
// Its rectangles are in its own coordinates (points, top-left origin).
class SelectionView : public QWidget {
    Q_OBJECT
public:
    explicit SelectionView(QWidget* parent = nullptr);

    std::optional<QPointF> startPoint;
    QRectF currentRect;
    bool isDragging = false;
    // Whether showing the view activates it and grabs the keyboard and pointer, as a command's
    // overlay must; off only while it is shown where nobody sees it.
    bool takesInputWhenShown = true;

    // The frozen screen shown where nothing is translucent; empty for a translucent window.
    void setFrozenFrame(QImage frame);
    // Back to a fresh view: no drag, nobody connected to its signals, no frozen frame.
    void reset();
    // The buffer a frozen frame `widthPx` wide is dimmed through, made and written now: fresh
    // memory costs most on its first write, which would otherwise fall in the first overlay's paint.
    void prepareDimming(int widthPx);
    // The size label's text for a rectangle: whole points, truncated, joined by " × ".
    static QString sizeLabel(const QRectF& rect);

signals:
    // A drag wider and taller than 5 points ended: the rectangle in the view's coordinates.
    void completed(QRectF rect);
    // Escape, or a drag of 5 points or less.
    void cancelled();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void setCurrentRect(const QRectF& rect);
    QFont labelFont() const;
    // The size label's background for a selection; its repaint bounds derive from it too.
    QRectF labelRect(const QRectF& rect) const;
    QRectF decorationBounds(const QRectF& rect) const;
    // The frozen frame under `areaPt` (whole points), dimmed.
    void paintDimmed(QPainter& painter, const QRect& areaPt);

    QImage m_frozen;
    // A few dimmed rows on their way to the painter.
    QImage m_strip;
    bool m_showFrozen = false;
};

class AreaSelectionOverlay {
public:
    explicit AreaSelectionOverlay(platform::ScreenSource& source);
    ~AreaSelectionOverlay();
    AreaSelectionOverlay(const AreaSelectionOverlay&) = delete;
    AreaSelectionOverlay& operator=(const AreaSelectionOverlay&) = delete;

    QCoro::Task<std::optional<QRectF>> selectArea();
    void dismiss();

    // Makes the next overlay on the main screen quick to show: one window with its buffers
    // allocated and touched is kept hidden for it. Where the source can hold a window off the
    // screen, the window is first shown there once, so the window server has read its buffer
    // too; it becomes the spare a moment later. Main thread; optional (the app calls it at
    // launch); the source must outlive that moment.
    static void prepare(platform::ScreenSource& source);

    QWidget* window() const { return m_window; }
    SelectionView* selectionView() const { return m_selectionView; }

private:
    QCoro::Task<> showOverlay();
    void finish(std::optional<QRectF> result);

    platform::ScreenSource& m_source;
    QPointer<QWidget> m_window;
    QPointer<SelectionView> m_selectionView;
    // The screen as the frozen frame showed it; null over the live screen or an unreadable one.
    QImage m_beneath;
    std::optional<OneShot<std::optional<QRectF>>::Resolver> m_continuation;
    // The view's slots hold the overlay weakly through this token.
    std::shared_ptr<AreaSelectionOverlay*> m_self;
};

} // namespace zandrel
