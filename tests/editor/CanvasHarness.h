// A canvas in a shown (offscreen) window, bound to a fresh document and tool state, with mouse
// and key input sent the way the window system delivers it (spontaneous events through the
// application, so focus moves and application filters run as for a real click).
//
// Positions are view points of the canvas; each test states the image-to-view mapping it
// expects from the fitted-rectangle rule, never through the canvas's own mapping.
#pragma once

#include "EditorTestImages.h"
#include "editor/canvas/AnnotationCanvasView.h"
#include "model/AnnotationDocument.h"
#include "model/ToolState.h"

#include <QImage>
#include <QMarginsF>
#include <QPointF>
#include <QPushButton>
#include <QSize>
#include <QWidget>

#include <memory>

namespace zandrel::test {

class CanvasHarness {
public:
    // The canvas sits at `offset` in its window; a push button sits to its right.
    CanvasHarness(const QImage& image, QSize canvasSize, QMarginsF insets = {}, QPoint offset = {0, 0});
    ~CanvasHarness();

    void press(QPointF view, Qt::KeyboardModifiers mods = Qt::NoModifier);
    void drag(QPointF view);
    void release(QPointF view);
    void click(QPointF view) { press(view), release(view); }
    void dragFromTo(QPointF from, QPointF to, int steps = 4);
    // press, release, double-click, release: as Qt delivers a double click.
    void doubleClick(QPointF view);
    // A press on another widget of the same window.
    void pressWidget(QWidget* widget, QPoint at = {2, 2});

    // A key press sent to a widget (the canvas by default); true when some widget took it.
    bool key(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {},
             quint32 nativeModifiers = 0, QWidget* target = nullptr);
    // Keys that reached the window itself, that is, that the canvas passed on.
    int keysPassedOn() const { return m_passedOn; }

    // The canvas as painted now, view size, at the given device pixel ratio; with children
    // (the inline editor) when asked.
    QImage render(double dpr = 1.0) const;
    QImage grabWithChildren() const;

    std::unique_ptr<QWidget> window;
    AnnotationCanvasView* canvas = nullptr;
    QPushButton* button = nullptr;
    std::shared_ptr<AnnotationDocument> doc;
    std::shared_ptr<ToolState> tools;

private:
    QPointF m_last;
    int m_passedOn = 0;
    std::unique_ptr<QObject> m_keyWatcher;
};

} // namespace zandrel::test
