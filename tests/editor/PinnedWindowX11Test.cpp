// A pinned window on a real X server with a window manager: no window manager's (kept above and
// on every desktop), given the keyboard so that a real Escape closes it, its close button
// appearing under the real pointer, and its shadow on screen where a compositing manager runs
// (none where none does). Writes a screenshot of it for people to look at.
#include "chrome/ChromeMotion.h"
#include "editor/pin/PinManager.h"
#include "editor/pin/PinnedContentView.h"
#include "editor/pin/PinnedWindow.h"
#include "platform/x11/X11WindowManagerHints.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace zandrel;

namespace {

// Whether the window is override-redirect, asked of the server.
bool bypassesWindowManager(quint32 window)
{
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_get_window_attributes_reply_t* r =
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
    const bool bypasses = r && r->override_redirect;
    std::free(r);
    return bypasses;
}

// Whether the session runs the xcompmgr compositing manager (scripts/x-session --compositor),
// asked of the server's window tree, not of the code under test.
bool compositorRuns()
{
    QProcess p;
    p.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
    return p.waitForFinished(5000) && p.readAllStandardOutput().contains("\"xcompmgr\"");
}

} // namespace

TEST(PinnedWindowX11, staysOnTopOnEveryDesktopCastsItsShadowTakesEscapeAndShowsItsCloseButton)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (scripts/x-session)";
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    platform::x11::X11WindowManagerHints hints;
    PinManager pins;
    pins.setWindowManagerHints(&hints);

    // Something light and ordinary to float over, under the whole pinned window (its image's
    // bottom-left corner lies 100 points above and right of the screen's).
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    test::x11::GridWindow backdrop(QColor(224, 224, 224), Qt::Window);
    ASSERT_TRUE(backdrop.showAndWait(QRect(screen.left() + 40, screen.bottom() + 1 - 520, 640, 480)));

    QImage image(480, 320, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&image);
        QLinearGradient g(0, 0, 480, 320);
        g.setColorAt(0, QColor(250, 250, 250));
        g.setColorAt(1, QColor(70, 150, 230));
        p.fillRect(image.rect(), g);
    }
    pins.pin(image);
    ASSERT_EQ(pins.pinnedWindows().size(), 1);
    auto* window = qobject_cast<PinnedWindow*>(pins.pinnedWindows().first());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const quint32 xid = quint32(window->winId());

    // No window manager's: kept above by the hints, and so on every desktop.
    EXPECT_TRUE(bypassesWindowManager(xid));

    // Activated when opened: the keyboard goes to it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 3000));
    EXPECT_EQ(QApplication::focusWidget(), window->content());

    // The image's frame in root pixels: the window's less the shadow's room, which exists only
    // where a compositing manager runs.
    const double scale = test::x11::screenScale();
    const bool composited = compositorRuns();
    EXPECT_EQ(hints.compositingActive(window->windowHandle()), composited);
    EXPECT_EQ(window->shadowed(), composited);
    const QRect frame = test::x11::rootRect(xid);
    const int room = composited ? int(28 * scale) : 0;
    const QRect imageFrame = frame.adjusted(room, room, -room, -room);
    EXPECT_EQ(imageFrame.size(), QSize(int(480 * scale), int(320 * scale)));

    // The real pointer over the window brings the close button in.
    QAbstractButton* close = window->content()->closeButton();
    test::x11::fakeMotion(imageFrame.center());
    ASSERT_TRUE(test::waitUntil(
        [&] { return ChromeMotion::find(close) && ChromeMotion::find(close)->presentationAlpha() == 1.0; }, 3000));
    test::spin(50);
    const int edge = int(40 * scale);
    const QImage shot = test::x11::rawGrab(imageFrame.adjusted(-edge, -edge, edge, edge));
    ASSERT_TRUE(shot.save(test::artifactDir() + QStringLiteral("/pinned-window-x11.png")));
    const auto at = [&](double xPt, double yPt) {
        return test::pixel(shot, edge + int(xPt * scale), edge + int(yPt * scale));
    };
    // The close button's white disc, 8 from the top-left corner, over the image's light corner.
    EXPECT_GT(at(18, 12).lightness(), 240);

    // Just below the image's middle and just above it, held against the backdrop beyond the
    // shadow's reach in the same shot (the window manager dims windows that lose the focus):
    // with a compositing manager the shadow darkens the backdrop, more below (it falls downward)
    // than above; without one the backdrop shows as it is.
    const int backdropLightness = at(240, 320 + 36).lightness();
    EXPECT_GT(backdropLightness, 150) << "a light backdrop";
    const int below = backdropLightness - at(240, 320 + 2).lightness();
    const int above = backdropLightness - at(240, -2).lightness();
    if (composited) {
        EXPECT_GT(below, 30);
        EXPECT_GT(below, above + 10);
    } else {
        EXPECT_NEAR(below, 0, 2);
        EXPECT_NEAR(above, 0, 2);
    }

    // A real Escape closes it.
    test::x11::fakeKey(0xff1b, true);
    test::x11::fakeKey(0xff1b, false);
    EXPECT_TRUE(test::waitUntil([&] { return pins.pinnedWindows().isEmpty(); }, 3000));
}

// A window of ours beneath the pinned one that counts left presses; the window manager leaves it
// alone, so a click on it is never taken for a change of focus.
class PressCounter : public test::x11::GridWindow {
public:
    PressCounter() : GridWindow(QColor(224, 224, 224), Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint) {}
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            ++presses;
    }
};

TEST(PinnedWindowX11, onlyTheImageTakesClicksAndTheShadowsBandLetsThemThrough)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (scripts/x-session)";
    platform::x11::X11WindowManagerHints hints;
    PinManager pins;
    pins.setWindowManagerHints(&hints);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    PressCounter beneath;
    ASSERT_TRUE(beneath.showAndWait(QRect(screen.left() + 40, screen.bottom() + 1 - 520, 640, 480)));

    QImage image(480, 320, QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(70, 150, 230));
    pins.pin(image);
    ASSERT_EQ(pins.pinnedWindows().size(), 1);
    auto* window = qobject_cast<PinnedWindow*>(pins.pinnedWindows().first());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    test::x11::syncWith(*qApp);

    // The image's frame in root pixels, from the server: the window's less the shadow's room.
    const double scale = test::x11::screenScale();
    const int room = window->shadowed() ? int(28 * scale) : 0;
    const QRect imageFrame = test::x11::rootRect(quint32(window->winId())).adjusted(room, room, -room, -room);
    const auto clickAt = [&](QPoint at) {
        const int before = beneath.presses;
        test::x11::fakeMotion(at);
        test::x11::fakeButton(1, true);
        test::x11::fakeButton(1, false);
        return test::waitUntil([&] { return beneath.presses > before; }, 5000);
    };
    // 10 points left of the image and 14 below it: in the shadow's band where one is drawn.
    EXPECT_TRUE(clickAt(QPoint(imageFrame.left() - int(10 * scale), imageFrame.center().y())));
    EXPECT_TRUE(clickAt(QPoint(imageFrame.center().x(), imageFrame.bottom() + int(14 * scale))));

    // Resized from its bottom-right corner, the shape follows the image.
    const QRect before = window->contentFrame();
    const QPoint corner = imageFrame.bottomRight() - QPoint(int(2 * scale), int(2 * scale));
    test::x11::fakeDrag(corner, corner + QPoint(int(60 * scale), int(40 * scale)));
    ASSERT_TRUE(test::waitUntil([&] { return window->contentFrame().width() > before.width(); }, 5000));
    test::x11::syncWith(*qApp);
    const QRect resized = test::x11::rootRect(quint32(window->winId())).adjusted(room, room, -room, -room);
    ASSERT_GT(resized.width(), imageFrame.width());
    EXPECT_TRUE(clickAt(QPoint(resized.center().x(), resized.bottom() + int(14 * scale))));
    EXPECT_TRUE(clickAt(QPoint(resized.right() + int(10 * scale), resized.center().y())));
}
