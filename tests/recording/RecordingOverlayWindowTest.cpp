// The recording indicator as drawn: where it opens, its dark pill with the red dot, the white
// time and the light Stop button read from its pixels (kept as a PNG with the artifacts); it
// never takes the focus; Stop calls back once per click; dragging the background moves it and
// the next indicator opens at the default place again.
#include "recording/RecordingOverlayWindow.h"

#include "support/TestSupport.h"

#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

// Colour classes for sampled pixels: isDark also needs alpha above 180, so the see-through rounded
// corners never count as the pill's background.
bool isRed(QColor c) { return c.red() > 200 && c.green() < 90 && c.blue() < 90; }
bool isDark(QColor c) { return c.red() < 40 && c.green() < 40 && c.blue() < 40 && c.alpha() > 180; }
bool isLight(QColor c) { return c.red() > 200 && c.green() > 200 && c.blue() > 200; }

TEST(RecordingOverlayWindow, opensAtTheTopCentreAsADarkPillWithDotTimeAndStop)
{
    RecordingOverlayWindow indicator;
    indicator.show();
    ASSERT_TRUE(indicator.window);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // A 180×36 pill, 24 points below the screen's top and centred: on a 1920-wide screen at x 0,
    // center().x() is 959, and 959 + 1 − 90 = 870 leaves 870 on each side.
    EXPECT_EQ(indicator.window->geometry(), QRect(screen.center().x() + 1 - 90, screen.y() + 24, 180, 36));
    EXPECT_TRUE(indicator.window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
    EXPECT_TRUE(indicator.window->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(indicator.durationLabel->text(), QStringLiteral("00:00"));

    const QImage pill = indicator.window->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    pill.save(test::artifactDir() + QStringLiteral("/recording-indicator.png"));
    const double r = pill.devicePixelRatio();
    // Takes logical points and scales them by the grab's device pixel ratio, so at ratio 2 the
    // dot's (19, 18) reads pixel (38, 36).
    auto at = [&](double x, double y) { return pill.pixelColor(int(x * r), int(y * r)); };
    EXPECT_TRUE(isRed(at(19, 18))) << "dot";
    EXPECT_TRUE(isDark(at(30, 18))) << "between dot and time";
    EXPECT_TRUE(isDark(at(107, 18))) << "between time and button";
    EXPECT_TRUE(isLight(at(124, 12))) << "button";
    EXPECT_LT(at(1, 1).alpha(), 60) << "rounded corner";
    // Counts over the time's box (x 36–89) and the button title's box (x 132–157), rows 10–25,
    // rather than single pixels, so the font's shapes and antialiasing do not matter.
    int whiteInTime = 0, darkInButtonTitle = 0;
    for (int y = 10; y < 26; ++y) {
        for (int x = 36; x < 90; ++x)
            whiteInTime += isLight(at(x, y));
        for (int x = 132; x < 158; ++x)
            darkInButtonTitle += at(x, y).lightness() < 100;
    }
    EXPECT_GT(whiteInTime, 20) << "the time is drawn white";
    EXPECT_GT(darkInButtonTitle, 10) << "the button has its title";
}

TEST(RecordingOverlayWindow, stopIsAskedForOncePerClickAndDraggingTheBackgroundMovesIt)
{
    int stops = 0;
    QRect firstPlace;
    {
        RecordingOverlayWindow indicator;
        QObject::connect(&indicator, &RecordingOverlayWindow::stopRequested, [&] { ++stops; });
        indicator.show();
        // Clicks and drags only reach a window that is exposed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(indicator.window));
        firstPlace = indicator.window->geometry();
        auto* button = qobject_cast<QPushButton*>(indicator.stopButton.data());
        ASSERT_TRUE(button);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(stops, 1);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(stops, 2);

        QWidget* w = indicator.window;
        // Pressed at (105, 18), on the dark gap next to the button rather than on it, so the press
        // starts a drag of the background.
        QTest::mousePress(w, Qt::LeftButton, {}, QPoint(105, 18));
        QTest::mouseMove(w, QPoint(145, 48));
        QTest::mouseRelease(w, Qt::LeftButton, {}, QPoint(145, 48));
        EXPECT_EQ(w->geometry().topLeft(), firstPlace.topLeft() + QPoint(40, 30));
    }
    // The first indicator was destroyed at the end of the block, so this checks that its dragged
    // place is not carried over.
    RecordingOverlayWindow next;
    next.show();
    EXPECT_EQ(next.window->geometry(), firstPlace);
}

} // namespace
} // namespace zandrel
