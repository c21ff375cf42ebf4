#include "platform/x11/X11SyntheticInput.h"

#include "base/Geometry.h"
#include "platform/x11/X11ScreenSource.h"
#include "platform/x11/XcbConnection.h"

#include <xcb/xtest.h>

#include <chrono>
#include <thread>

namespace zandrel::platform::x11 {

Result<std::unique_ptr<X11SyntheticInput>> X11SyntheticInput::open(X11ScreenSource& source, const char* displayName)
{
    auto connection = XcbConnection::open(displayName);
    if (!connection)
        return Result<std::unique_ptr<X11SyntheticInput>>(connection.error());
    return Result<std::unique_ptr<X11SyntheticInput>>(
        std::unique_ptr<X11SyntheticInput>(new X11SyntheticInput(source, connection.value())));
}

X11SyntheticInput::X11SyntheticInput(X11ScreenSource& source, std::shared_ptr<XcbConnection> connection)
    : m_source(source), m_connection(std::move(connection))
{
}

X11SyntheticInput::~X11SyntheticInput() = default;

bool X11SyntheticInput::isAvailable() { return m_connection->hasXTest() && !m_connection->failed(); }

Result<QPoint> X11SyntheticInput::toPixels(QPointF location)
{
    auto displays = m_source.displayGeometries();
    if (!displays)
        return Result<QPoint>(displays.error());
    const X11ScreenSource::DisplayGeometry* on = &displays.value().front();
    for (const auto& d : displays.value())
        if (Geometry::containsPoint(d.display.frame, location)) {
            on = &d;
            break;
        }
    const QPointF px = (location - on->display.frame.topLeft()) * on->scale + QPointF(on->pixelRect.topLeft());
    return QPoint(int(Geometry::roundHalfAway(px.x())), int(Geometry::roundHalfAway(px.y())));
}

Result<void> X11SyntheticInput::moveTo(QPoint px)
{
    XcbConnection& c = *m_connection;
    return c.check(xcb_test_fake_input_checked(c.get(), XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, c.root(),
                                               std::int16_t(px.x()), std::int16_t(px.y()), 0),
                   "XTest motion");
}

Result<void> X11SyntheticInput::scrollStep(QPointF location, int lines)
{
    if (!isAvailable())
        return Result<void>::failure(QStringLiteral("the X server has no XTest extension"));
    if (lines == 0)
        return {};
    XcbConnection& c = *m_connection;
    auto pointer = takeReply(xcb_query_pointer_reply, c.get(), xcb_query_pointer(c.get(), c.root()), "QueryPointer");
    if (!pointer)
        return Result<void>(pointer.error());
    const QPoint back(pointer.value()->root_x, pointer.value()->root_y);
    auto target = toPixels(location);
    if (!target)
        return Result<void>(target.error());
    if (auto moved = moveTo(target.value()); !moved)
        return moved;
    // X has no wheel amount: one click of button 5 (towards the content's end) or 4, which
    // toolkits turn into about three lines.
    const std::uint8_t button = lines < 0 ? 5 : 4;
    // Toolkits take a wheel click only over a window the pointer has entered: let the crossing
    // reach the client before the click.
    c.sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    xcb_test_fake_input(c.get(), XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    auto released =
        c.check(xcb_test_fake_input_checked(c.get(), XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0),
                "XTest wheel");
    // Put the pointer back: area captures include it, and left over the area it would be stamped
    // into every frame of the scrolling capture. Not at once: a client drops a wheel click that
    // it reads only after the pointer has left its window (Qt does), so the click gets a moment.
    c.sync();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    auto restored = moveTo(back);
    if (!released)
        return released;
    return restored;
}

Result<void> X11SyntheticInput::warpPointer(QPointF location)
{
    if (!isAvailable())
        return Result<void>::failure(QStringLiteral("the X server has no XTest extension"));
    auto target = toPixels(location);
    if (!target)
        return Result<void>(target.error());
    return moveTo(target.value());
}

Result<QPointF> X11SyntheticInput::pointerLocation()
{
    XcbConnection& c = *m_connection;
    auto pointer = takeReply(xcb_query_pointer_reply, c.get(), xcb_query_pointer(c.get(), c.root()), "QueryPointer");
    if (!pointer)
        return Result<QPointF>(pointer.error());
    auto displays = m_source.displayGeometries();
    if (!displays)
        return Result<QPointF>(displays.error());
    const QPoint px(pointer.value()->root_x, pointer.value()->root_y);
    const X11ScreenSource::DisplayGeometry* on = &displays.value().front();
    for (const auto& d : displays.value())
        if (d.pixelRect.contains(px)) {
            on = &d;
            break;
        }
    return QPointF(px - on->pixelRect.topLeft()) / on->scale + on->display.frame.topLeft();
}

} // namespace zandrel::platform::x11
