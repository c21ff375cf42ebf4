// Synthetic pointer and wheel events through XTest, placed in root pixels by the screen
// source's display geometry. A wheel step waits for the scrolled program to have read the
// pointer's crossing before the click, and the click before the pointer leaves, by asking it
// through the window manager's ping where it answers one.
#pragma once

#include "platform/SyntheticInput.h"
#include "platform/x11/XcbConnection.h"

#include <cstdint>
#include <memory>

namespace zandrel::platform::x11 {

class X11ScreenSource;

class X11SyntheticInput final : public SyntheticInput {
public:
    // `source` gives the point-to-pixel mapping and must outlive this object.
    static Result<std::unique_ptr<X11SyntheticInput>> open(X11ScreenSource& source, const char* displayName = nullptr);
    ~X11SyntheticInput() override;

    bool isAvailable() override;
    Result<void> scrollStep(QPointF location, int lines) override;
    Result<void> warpPointer(QPointF location) override;
    Result<QPointF> pointerLocation() override;

private:
    X11SyntheticInput(X11ScreenSource& source, std::shared_ptr<XcbConnection> connection);
    Result<QPoint> toPixels(QPointF location);
    Result<void> moveTo(QPoint px);
    // The client window under the pointer (the one a window manager marks with WM_STATE, else
    // the root's child), when its program answers pings and is not this process; 0 otherwise.
    xcb_window_t pingableClientUnderPointer();
    // Whether the program of `client` has read every event the server sent it before the call:
    // it answers a ping only once it has. False when no answer came within a bound only a hang
    // reaches.
    bool hasRead(xcb_window_t client);

    X11ScreenSource& m_source;
    std::shared_ptr<XcbConnection> m_connection;
    // Resource ids of this process's own toolkit connection: its windows cannot answer a ping
    // while this thread waits for the answer.
    ToolkitIds m_ownIds;
    std::uint32_t m_pingSerial = 0x5a000000;
};

} // namespace zandrel::platform::x11
