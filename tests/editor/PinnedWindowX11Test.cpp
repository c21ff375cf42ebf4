// A pinned window on a real X server with a window manager: kept above and on every desktop,
// given the keyboard so that a real Escape closes it, and its close button appearing under the
// real pointer. Writes a screenshot of it for people to look at.
#include "editor/chrome/ChromeMotion.h"
#include "editor/pin/PinManager.h"
#include "editor/pin/PinnedContentView.h"
#include "editor/pin/PinnedWindow.h"
#include "platform/x11/X11WindowManagerHints.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QAbstractButton>
#include <QIcon>
#include <QPainter>
#include <QProcess>
#include <QTest>

#include <gtest/gtest.h>

using namespace zandrel;

namespace {

QString xprop(quint32 window, const QString& property)
{
    QProcess p;
    p.start(QStringLiteral("xprop"), {QStringLiteral("-id"), QString::number(window), property});
    if (!p.waitForFinished(5000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

TEST(PinnedWindowX11, staysOnTopOnEveryDesktopTakesEscapeAndShowsItsCloseButton)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (scripts/x-session)";
    QIcon::setThemeName(QStringLiteral("Adwaita"));
    platform::x11::X11WindowManagerHints hints;
    PinManager::shared().setWindowManagerHints(&hints);

    // Something ordinary to float over.
    test::x11::GridWindow backdrop(QColor(38, 52, 70), Qt::Window);
    ASSERT_TRUE(backdrop.showAndWait(QRect(test::x11::primaryOrigin() + QPoint(40, 40), QSize(900, 700))));

    QImage image(480, 320, QImage::Format_ARGB32_Premultiplied);
    {
        QPainter p(&image);
        QLinearGradient g(0, 0, 480, 320);
        g.setColorAt(0, QColor(250, 250, 250));
        g.setColorAt(1, QColor(70, 150, 230));
        p.fillRect(image.rect(), g);
    }
    PinManager::shared().pin(image);
    ASSERT_EQ(PinManager::shared().pinnedWindows().size(), 1);
    auto* window = qobject_cast<PinnedWindow*>(PinManager::shared().pinnedWindows().first());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const quint32 xid = quint32(window->winId());

    ASSERT_TRUE(test::waitUntil(
        [&] { return xprop(xid, QStringLiteral("_NET_WM_STATE")).contains(QLatin1String("_NET_WM_STATE_STICKY")); },
        3000))
        << xprop(xid, QStringLiteral("_NET_WM_STATE")).toStdString();
    EXPECT_TRUE(xprop(xid, QStringLiteral("_NET_WM_STATE")).contains(QLatin1String("_NET_WM_STATE_ABOVE")));

    // Activated when opened: the keyboard goes to it.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window, 3000));
    EXPECT_EQ(QApplication::focusWidget(), window->content());

    // The real pointer over the window brings the close button in.
    QAbstractButton* close = window->content()->closeButton();
    const QRect frame = test::x11::rootRect(xid);
    test::x11::fakeMotion(frame.center());
    ASSERT_TRUE(test::waitUntil(
        [&] { return ChromeMotion::find(close) && ChromeMotion::find(close)->presentationAlpha() == 1.0; }, 3000));
    test::spin(50);
    const QImage shot = test::x11::rawGrab(frame.adjusted(-40, -40, 40, 40));
    ASSERT_TRUE(shot.save(test::artifactDir() + QStringLiteral("/pinned-window-x11.png")));
    // The close button's white disc, 8 from the top-left corner, over the image's light corner.
    const double scale = test::x11::screenScale();
    EXPECT_GT(test::pixel(shot, int(40 + 18 * scale), int(40 + 12 * scale)).lightness(), 240);

    // A real Escape closes it.
    test::x11::fakeKey(0xff1b, true);
    test::x11::fakeKey(0xff1b, false);
    EXPECT_TRUE(test::waitUntil([] { return PinManager::shared().pinnedWindows().isEmpty(); }, 3000));
    PinManager::shared().setWindowManagerHints(nullptr);
}
