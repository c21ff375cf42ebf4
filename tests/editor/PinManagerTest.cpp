// Pinned image windows: their size and place, the hover close button, Escape, resizing with the
// image's proportions, and the manager's list.
#include "editor/pin/PinManager.h"
#include "chrome/ChromeMotion.h"
#include "editor/pin/PinnedContentView.h"
#include "editor/pin/PinnedWindow.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

using namespace zandrel;

namespace {

QImage picture(int w, int h, double ratio = 1.0)
{
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient g(0, 0, w, h);
    g.setColorAt(0, QColor(250, 250, 250));
    g.setColorAt(1, QColor(60, 140, 220));
    p.fillRect(image.rect(), g);
    p.setPen(QPen(QColor(30, 30, 30), 4));
    p.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("Pinned"));
    p.end();
    image.setDevicePixelRatio(ratio);
    return image;
}

class Pins : public ::testing::Test {
protected:
    // Fixes the icon theme once for every test in the suite, so icons looked up by theme name
    // resolve the same way on each machine that runs the grabs below.
    static void SetUpTestSuite() { QIcon::setThemeName(QStringLiteral("Adwaita")); }
    void TearDown() override
    {
        // Closes whatever a test left pinned so no window carries over into the next test; the
        // assertion then checks that closePinned took every one of them off the manager's list.
        for (QWidget* w : pins.pinnedWindows())
            pins.closePinned(w);
        test::spin(10);
        ASSERT_TRUE(pins.pinnedWindows().isEmpty());
    }

    PinnedWindow* lastPinned() const
    {
        const QList<QWidget*> windows = pins.pinnedWindows();
        // The tests take the list's last entry to be the window the latest pin opened; this yields
        // nullptr when pin opened nothing, which every caller asserts against before use.
        return windows.isEmpty() ? nullptr : qobject_cast<PinnedWindow*>(windows.last());
    }

    // One manager per test, destroyed after TearDown has emptied it.
    PinManager pins;
};

} // namespace

TEST_F(Pins, sizeShrinksToFitAndNeverGrows)
{
    struct Case {
        const char* name;
        QImage image;
        QSize size;
    };
    // Each expected size is the image's point size times one factor: 1000x200 at 0.6 gives
    // 600x120, 100x1000 at 0.5 gives 50x500, and 1200x1000 pixels at ratio 2 is already 600x500
    // points, so it stays.
    const Case cases[] = {
        {"wide and tall", picture(1200, 1000), QSize(600, 500)},
        {"very wide", picture(1000, 200), QSize(600, 120)},
        {"small stays", picture(300, 200), QSize(300, 200)},
        {"two pixels per point", picture(1200, 1000, 2.0), QSize(600, 500)},
        {"halves round away from zero", picture(1200, 101), QSize(600, 51)},
        {"tall", picture(100, 1000), QSize(50, 500)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pins.pin(c.image);
        PinnedWindow* w = lastPinned();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->size(), c.size);
        // Without a shadow the content view fills the window exactly, with no margin.
        EXPECT_EQ(w->content()->geometry(), QRect(QPoint(0, 0), c.size));
        // Each case closes its window before the next, so lastPinned only ever sees the window
        // just opened.
        pins.closePinned(w);
        test::spin(5);
    }
}

TEST_F(Pins, anImageWithoutAreaOpensNothing)
{
    pins.pin(QImage());
    // A copy zero pixels wide but 200 high: it has height and still no area.
    pins.pin(picture(300, 200).copy(0, 0, 0, 200));
    EXPECT_TRUE(pins.pinnedWindows().isEmpty());
}

TEST_F(Pins, opensFramelessOnTopWithItsBottomLeftCornerAt100x100)
{
    pins.pin(picture(300, 200));
    PinnedWindow* w = lastPinned();
    ASSERT_NE(w, nullptr);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // 100 right of the screen's left edge, bottom edge 100 above the screen's bottom edge.
    EXPECT_EQ(w->geometry(), QRect(screen.left() + 100, screen.bottom() + 1 - 100 - 200, 300, 200));
    EXPECT_TRUE(w->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
    // Without this flag the window can take the keyboard at all, which the focus check below
    // needs.
    EXPECT_FALSE(w->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(w->focusWidget(), w->content()) << "Escape must reach the content view";
}

TEST_F(Pins, closeButtonFadesInOnHoverAndStaysTopLeft)
{
    pins.pin(picture(400, 300));
    PinnedWindow* w = lastPinned();
    ASSERT_NE(w, nullptr);
    QAbstractButton* close = w->content()->closeButton();
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->geometry(), QRect(8, 8, 20, 20));
    EXPECT_EQ(close->toolTip(), QStringLiteral("Unpin (Escape)"));
    EXPECT_EQ(close->accessibleName(), QStringLiteral("Unpin"));
    // alphaValue is the button's target opacity, while presentationAlpha is the opacity currently
    // shown, which lags behind it during the fade.
    EXPECT_EQ(alphaValue(close), 0.0);

    // A synthesized enter event sent straight to the content view, so no real pointer is needed.
    QEnterEvent enter(QPointF(50, 50), QPointF(50, 50), QPointF(50, 50));
    QCoreApplication::sendEvent(w->content(), &enter);
    const ChromeMotion* m = ChromeMotion::find(close);
    EXPECT_EQ(alphaValue(close), 1.0);
    EXPECT_LT(m->presentationAlpha(), 1.0) << "fades in over 0.15 s";
    ASSERT_TRUE(test::waitUntil([&] { return m->presentationAlpha() == 1.0; }, 1000));

    const QImage shot = w->grab().toImage();
    ASSERT_TRUE(shot.save(test::artifactDir() + QStringLiteral("/pinned-window-hover.png")));
    // The white disc of the close button sits over the image's top-left corner, and the image
    // itself shows through the cross cut out of it: nothing darkens it.
    EXPECT_GT(test::pixel(shot, 8 + 10, 8 + 4).lightness(), 240);
    const QColor underCross = picture(400, 300).pixelColor(17, 17);
    const QColor cross = test::pixel(shot, 17, 17);
    // The summed red, green and blue difference between the shot and the same picture drawn afresh
    // must stay within 9.
    EXPECT_LE(std::abs(cross.red() - underCross.red()) + std::abs(cross.green() - underCross.green()) +
                  std::abs(cross.blue() - underCross.blue()),
              9)
        << "cross " << cross.name().toStdString() << ", image " << underCross.name().toStdString();

    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(w->content(), &leave);
    EXPECT_EQ(alphaValue(close), 0.0);
    ASSERT_TRUE(test::waitUntil([&] { return m->presentationAlpha() == 0.0; }, 1000));

    // Shrinking the window must not move the button off its top-left place.
    w->resize(200, 150);
    EXPECT_EQ(close->geometry(), QRect(8, 8, 20, 20));
}

TEST_F(Pins, resizingKeepsTheImageProportions)
{
    struct Case {
        const char* name;
        Qt::Edges edges;
        QPoint drag;
        QRect frame;
    };
    // The image size passed below, 800 by 400, has the same 2:1 proportions as this frame.
    const QRect start(100, 100, 400, 200); // 2:1
    const Case cases[] = {
        {"right edge", Qt::RightEdge, {100, 0}, QRect(100, 100, 500, 250)},
        {"bottom edge", Qt::BottomEdge, {0, -50}, QRect(100, 100, 300, 150)},
        {"left edge keeps the right edge", Qt::LeftEdge, {-200, 0}, QRect(-100, 100, 600, 300)},
        {"top-left corner keeps the bottom-right corner",
         Qt::TopEdge | Qt::LeftEdge,
         {100, 10},
         QRect(200, 150, 300, 150)},
        {"bottom-right corner follows the larger change",
         Qt::BottomEdge | Qt::RightEdge,
         {10, 100},
         QRect(100, 100, 600, 300)},
        {"never below the smallest side", Qt::RightEdge, {-390, 0}, QRect(100, 100, 64, 32)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The press point is the origin, so the current point is the drag offset itself.
        EXPECT_EQ(PinnedWindow::resizedFrame(start, c.edges, QPoint(0, 0), c.drag, QSizeF(800, 400)), c.frame);
    }

    // A real drag on the bottom-right corner of a pinned window.
    pins.pin(picture(400, 300));
    PinnedWindow* w = lastPinned();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const QRect before = w->geometry();
    QWindow* handle = w->windowHandle();
    // Two pixels inside the bottom-right corner, within the band that starts a resize.
    const QPoint corner(before.width() - 2, before.height() - 2);
    QTest::mousePress(handle, Qt::LeftButton, {}, corner);
    QTest::mouseMove(handle, corner + QPoint(80, 10));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, corner + QPoint(80, 10));
    EXPECT_EQ(w->geometry().topLeft(), before.topLeft());
    // The image is 4:3; the 80 in x wins over the 10 in y, so 480 wide and 480 * 3 / 4 = 360 high.
    EXPECT_EQ(w->width(), 480);
    EXPECT_EQ(w->height(), 360);
    EXPECT_EQ(w->content()->size(), w->size());
}

TEST_F(Pins, aShadowedWindowCastsTheImagesShadowAroundTheSameFrame)
{
    // The right half is transparent: it casts no shadow.
    QImage image = picture(300, 200);
    {
        QPainter p(&image);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillRect(150, 0, 150, 200, Qt::transparent);
    }
    pins.pin(image);
    PinnedWindow* w = lastPinned();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->shadowed()) << "no compositing manager known, no shadow";
    const QRect frame = w->geometry();

    // Turning the shadow on grows the window 28 on every side around the unchanged image frame.
    w->setShadowed(true);
    EXPECT_EQ(w->contentFrame(), frame) << "the image stays where it was";
    EXPECT_EQ(w->geometry(), frame.adjusted(-28, -28, 28, 28));
    EXPECT_EQ(w->content()->geometry(), QRect(28, 28, 300, 200));

    const QImage shot = w->grab().toImage();
    ASSERT_TRUE(shot.save(test::artifactDir() + QStringLiteral("/pinned-window-shadow.png")));
    const auto alphaAt = [&](int x, int y) { return test::pixel(shot, x, y).alpha(); };
    // Under the opaque half: 4 points below the image the shadow is about 0.4 x 0.5 of black; it
    // falls downward, so it is darker there than as far above the image.
    EXPECT_NEAR(alphaAt(28 + 75, 28 + 200 + 4), 0.4 * 0.5 * 255, 12);
    // Five points above the image the shadow must be lighter by more than 20 alpha.
    EXPECT_GT(alphaAt(28 + 75, 28 + 200 + 4), alphaAt(28 + 75, 28 - 5) + 20);
    EXPECT_EQ(alphaAt(0, 0), 0) << "the shadow fades out within the window";
    EXPECT_EQ(alphaAt(28 + 225, 28 + 200 + 4), 0) << "the transparent half casts nothing";
    EXPECT_EQ(test::pixel(shot, 28 + 10, 28 + 100), image.pixelColor(10, 100)) << "the image lies over its shadow";

    // The resize band lies along the image: a drag from its bottom-right corner keeps the top-left
    // corner and the proportions.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    QWindow* handle = w->windowHandle();
    // The window now starts 28 before the image, so the image's corner lies at 28 + 300 by 28 +
    // 200 in window coordinates.
    const QPoint corner(28 + 300 - 2, 28 + 200 - 2);
    QTest::mousePress(handle, Qt::LeftButton, {}, corner);
    QTest::mouseMove(handle, corner + QPoint(60, 0));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, corner + QPoint(60, 0));
    // 300x200 is 3:2, so 60 more in width gives 360x240.
    EXPECT_EQ(w->contentFrame(), QRect(frame.topLeft(), QSize(360, 240)));
    EXPECT_EQ(w->content()->geometry(), QRect(28, 28, 360, 240));
}

TEST_F(Pins, escapeClosesOnlyItsWindowAndOtherKeysPassOn)
{
    const QImage image = picture(300, 200);
    pins.pin(image);
    pins.pin(image);
    const QList<QWidget*> windows = pins.pinnedWindows();
    ASSERT_EQ(windows.size(), 2);
    EXPECT_EQ(windows[0]->geometry(), windows[1]->geometry()) << "the same image opens at the same place";
    auto* first = qobject_cast<PinnedWindow*>(windows[0]);
    auto* second = qobject_cast<PinnedWindow*>(windows[1]);

    // A plain key must stay unaccepted, so it passes on to whatever lies beyond the content view.
    QKeyEvent other(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(first->content(), &other);
    EXPECT_FALSE(other.isAccepted());
    EXPECT_EQ(pins.pinnedWindows().size(), 2);

    // A guarded pointer, so the test can see the window itself deleted and not only taken off the
    // list.
    QPointer<QWidget> gone(first);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(first->content(), &escape);
    EXPECT_TRUE(escape.isAccepted());
    EXPECT_EQ(pins.pinnedWindows(), QList<QWidget*>{second});
    EXPECT_TRUE(second->isVisible());
    // Spinning the event loop lets the deletion that follows the close happen.
    test::spin(10);
    EXPECT_TRUE(gone.isNull()) << "a closed pinned window is released";

    // The close button closes its own window.
    second->content()->closeButton()->click();
    EXPECT_TRUE(pins.pinnedWindows().isEmpty());
}

TEST_F(Pins, aWindowClosedAnyOtherWayLeavesTheList)
{
    pins.pin(picture(300, 200));
    QWidget* w = lastPinned();
    // A plain QWidget::close, not the manager's call, must still drop the window from the list.
    w->close();
    EXPECT_TRUE(pins.pinnedWindows().isEmpty());
    // A sender that is itself a window has no window around it: nothing happens.
    pins.pin(picture(300, 200));
    pins.closePinnedWindow(lastPinned());
    EXPECT_EQ(pins.pinnedWindows().size(), 1);
}

TEST_F(Pins, windowsGoWithTheirManager)
{
    QPointer<QWidget> window;
    {
        PinManager own;
        own.pin(picture(300, 200));
        ASSERT_EQ(own.pinnedWindows().size(), 1);
        window = own.pinnedWindows().first();
    }
    // No spin: the window is gone as soon as its manager is destroyed.
    EXPECT_TRUE(window.isNull());
}
