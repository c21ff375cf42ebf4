// Synthetic pointer and wheel events through XTest, placed in root pixels by the screen
// source's display geometry.
//
// The wheel has a pointer of its own: an extra master pointer (XInput 2) through which the wheel
// connection's XTest events go. The user's pointer never moves, so the user's clicks land where
// the user points, never in the scrolled window, and a menu opened meanwhile opens where the
// user clicked. The wheel's pointer is made at the first step and stays over the scrolled area
// until endScrolling() removes it; leaving the area between steps would have the program under
// it see it leave and come back each time, and a toolkit drops a wheel click it reads after the
// pointer left (Qt does). A pointer left behind by a process that died is removed by the next
// one. Where the server cannot make a pointer, each step moves the user's pointer into the area
// and puts it back right after.
//
// Steps run one at a time on a thread of their own ("wheel"), never on the caller's: a program
// that answers the window manager's ping is asked whether it has read the pointer's arrival
// before the click, and whether it has read the click before the step reports, and such a wait
// ends at the step's deadline, however long the program takes.
#pragma once

#include "base/SerialQueue.h"
#include "platform/SyntheticInput.h"
#include "platform/x11/XcbConnection.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace zandrel::platform::x11 {

class X11ScreenSource;

class X11SyntheticInput final : public SyntheticInput {
public:
    // `source` gives the point-to-pixel mapping and must outlive this object.
    static Result<std::unique_ptr<X11SyntheticInput>> open(X11ScreenSource& source, const char* displayName = nullptr);
    ~X11SyntheticInput() override;

    bool isAvailable() override;
    void scrollStep(QPointF location, int lines, std::chrono::steady_clock::time_point deadline,
                    StepDone done) override;
    void whenPointerFree(std::function<void(bool held)> done) override;
    void endScrolling() override;
    Result<void> warpPointer(QPointF location) override;
    Result<QPointF> pointerLocation() override;

private:
    struct Wheel;

    X11SyntheticInput(X11ScreenSource& source, std::shared_ptr<XcbConnection> connection, std::string displayName);
    Result<QPoint> toPixels(QPointF location);

    // On the wheel's thread.
    Result<Step> step(QPoint targetPx, int lines, std::chrono::steady_clock::time_point deadline);
    Result<void> openWheel();
    void closeWheel();
    // Whether the program of `client` has read every event the server sent it before the call:
    // it answers a ping only once it has. False when no answer came by `deadline`.
    bool hasRead(xcb_window_t client, std::chrono::steady_clock::time_point deadline);

    X11ScreenSource& m_source;
    std::shared_ptr<XcbConnection> m_connection; // the user's pointer
    std::string m_displayName;
    std::unique_ptr<Wheel> m_wheel; // the wheel's thread only
    std::atomic<bool> m_stopping = false;
    SerialQueue m_queue; // last: joined before the members its jobs use go
};

} // namespace zandrel::platform::x11
