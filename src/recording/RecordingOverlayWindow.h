// The floating recording indicator: a dark 180 × 36 pill at the top centre of the main screen
// with a red dot, the elapsed time and a "Stop" button. It floats above other windows on every
// desktop, never takes the keyboard focus from the application being recorded (the button
// works by click alone) and moves when its background is dragged.
//
// Main thread. The recorder creates it, shows it once, sets its label's text every second and
// closes its window when the recording stops.
#pragma once

#include "platform/WindowManagerHints.h"

#include <QLabel>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace zandrel {

class RecordingOverlayWindow : public QObject {
    Q_OBJECT
public:
    explicit RecordingOverlayWindow(platform::WindowManagerHints* hints = nullptr);
    ~RecordingOverlayWindow() override;

    // Builds and shows the window; nothing without a screen.
    void show();
    // The Stop button's action: asks for the stop.
    void stopClicked();

    // Absent until shown; the recorder clears `window` after closing it.
    QPointer<QWidget> window;
    QPointer<QLabel> durationLabel;
    QPointer<QWidget> stopButton;

signals:
    // The user asked to stop recording.
    void stopRequested();

private:
    platform::WindowManagerHints* m_hints;
};

} // namespace zandrel
