// Tells a canvas with an inline text edit open that the user pressed the mouse on any other view
// of the same window (a palette button, a bar), before that view acts on the press, so that the
// canvas ends the edit first.
//
// An application-wide event filter that only watches: every press goes on to its target. A
// press on the watched view itself or inside it (the editor) is left to the view, and a press in
// another window is not reported. The view is held weakly: once it is gone the filter does
// nothing, and destroying the monitor removes the filter. It knows the view only as a widget:
// the canvas connects pressedElsewhere to its own commit.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

namespace zandrel {

class TextClickMonitor : public QObject {
    Q_OBJECT

public:
    explicit TextClickMonitor(QWidget* view);
    ~TextClickMonitor() override;

    // Stops watching at once; safe from inside the filter itself.
    void remove();

signals:
    // A left press or double click on another view of the watched view's window, delivered
    // before the press reaches that view.
    void pressedElsewhere();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> m_view;
    bool m_installed = false;
};

} // namespace zandrel
