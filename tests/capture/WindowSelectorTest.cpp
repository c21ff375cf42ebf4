// The window picker over a fake screen: the marks it lays over listed windows and the button that
// picks one.
#include "capture/WindowSelector.h"

#include "platform/fake/FakeScreenSource.h"

#include "CaptureTestSupport.h"

#include <QMouseEvent>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

// Sends the press and then the release straight to the widget, not through the event queue. The
// press lists the button as held and the release lists none, as a real click leaves them.
void click(QWidget* w, QPointF p, Qt::MouseButton button)
{
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, p, w->mapToGlobal(p), button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &release);
}

TEST(WindowSelector, onlyThePrimaryButtonPicksAWindow)
{
    std::shared_ptr<platform::fake::FakeScreenSource> owner = std::make_shared<platform::fake::FakeScreenSource>();
    platform::fake::FakeScreenSource& source = *owner;
    source.setCompositing(true);
    source.setWindows({platform::fake::FakeWindow{platform::Window{42, QRectF(100, 100, 300, 200)}, Qt::red}});
    WindowSelector picker(source);
    // The outer optional stays empty until selectWindow finishes. The inner one holds the picked
    // window id, or nothing if no window was picked.
    std::optional<std::optional<std::uint32_t>> picked;
    bool done = false;
    test::launch(
        [](WindowSelector* p, std::optional<std::optional<std::uint32_t>>* out) -> QCoro::Task<> {
            out->emplace(co_await p->selectWindow());
        }(&picker, &picked),
        &done);
    // Waits until exactly one mark exists, over the single listed window, and its pointer is not
    // null.
    ASSERT_TRUE(test::waitUntil([&] { return picker.windowViews().size() == 1 && picker.windowViews()[0]; }));
    WindowHighlightView* mark = picker.windowViews()[0];

    click(mark, {20, 20}, Qt::RightButton);
    click(mark, {20, 20}, Qt::MiddleButton);
    // Gives any pick a right or middle click might wrongly start time to complete.
    test::spin(50);
    EXPECT_FALSE(done) << "a right or middle click picks nothing";

    click(mark, {20, 20}, Qt::LeftButton);
    ASSERT_TRUE(test::waitUntil([&] { return done; }));
    // The pick returns the id 42 given to the fake window.
    EXPECT_EQ(*picked, std::optional<std::uint32_t>(42));
    picker.dismiss();
}

} // namespace
} // namespace zandrel
