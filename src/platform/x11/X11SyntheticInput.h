// Synthetic pointer and wheel events through XTest, placed in root pixels by the screen
// source's display geometry.
#pragma once

#include "platform/SyntheticInput.h"

#include <memory>

namespace zandrel::platform::x11 {

class X11ScreenSource;
class XcbConnection;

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

    X11ScreenSource& m_source;
    std::shared_ptr<XcbConnection> m_connection;
};

} // namespace zandrel::platform::x11
