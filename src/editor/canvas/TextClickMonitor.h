// Ends a canvas's inline text edit when the user presses the mouse on any other view of the
// same window (a palette button, a bar), before that view acts on the press.
//
// An application-wide event filter that only watches: every press goes on to its target. A
// press on the canvas itself or inside it (the editor) is left to the canvas, and a press in
// another window leaves the edit open. The canvas is held weakly: once it is gone the filter
// does nothing, and destroying the monitor removes the filter.
#pragma once

#include <QObject>
#include <QPointer>

namespace zandrel {

class AnnotationCanvasView;

class TextClickMonitor : public QObject {
    Q_OBJECT

public:
    explicit TextClickMonitor(AnnotationCanvasView* canvas);
    ~TextClickMonitor() override;

    // Stops watching at once; safe from inside the filter itself.
    void remove();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<AnnotationCanvasView> m_canvas;
    bool m_installed = false;
};

} // namespace zandrel
