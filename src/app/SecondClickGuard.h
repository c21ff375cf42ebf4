// The second click of a double click that began in another window of this program does nothing
// in the window it lands in. The first click opened that window under the pointer (an entry of
// the history opening its editor) or closed the one it went to (a menu item), and the toolkit
// still counts the two as one double click, which it hands the new window as a press of its
// own: the editor's canvas took it for a drawing click. Such a press, with its drag and its
// release, is dropped; a double click within one window is untouched.
//
// Main thread. Installed on the application, for the windows' own (spontaneous) mouse events;
// events a program sends to a widget itself pass as they are.
#pragma once

#include <QObject>
#include <QPointer>

class QWindow;

namespace zandrel {

class SecondClickGuard final : public QObject {
public:
    explicit SecondClickGuard(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The window that took the last first click.
    QPointer<QWindow> m_pressedIn;
    // The window whose second press is being dropped, until its button goes up.
    QPointer<QWindow> m_dropping;
    Qt::MouseButton m_droppedButton = Qt::NoButton;
};

} // namespace zandrel
