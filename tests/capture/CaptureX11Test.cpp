// The capture commands end to end on a real X server, driven with XTest like a user: the area
// overlay's drag, its cancellations, the pointer in area and display captures, the window
// picker's click (the front window where two overlap) and the self-timer letting clicks through.
// Expectations come from the raw server: window rectangles, the pointer image, the grid colours.
#include "capture/AreaSelectionOverlay.h"
#include "capture/ScreenCaptureManager.h"
#include "capture/SelfTimerOverlay.h"
#include "capture/WindowSelector.h"
#include "platform/x11/screen/X11ScreenSource.h"

#include "CaptureTestSupport.h"
#include "support/X11ScreenTest.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <vector>

namespace zandrel {
namespace {

using namespace test;
using namespace test::x11;

// The overlay window of a running picker: the visible top-level holding a KeyCaptureView.
QWidget* shownPicker()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->findChild<KeyCaptureView*>() && w->windowHandle() && w->windowHandle()->isExposed())
            return w;
    return nullptr;
}

// Moves the pointer to `rootPx` over the shown picker and waits until the picker's mark there
// has it: a click then reaches the mark, however long the machine took to show the picker.
bool pointAtMark(QPoint rootPx)
{
    fakeMotion(rootPx);
    return waitUntil(
        [] {
            auto* mark = qobject_cast<WindowHighlightView*>(QApplication::widgetAt(QCursor::pos()));
            return mark && mark->underMouse();
        },
        5000);
}

class CaptureX11Test : public X11ScreenTest {
protected:
    void SetUp() override
    {
        X11ScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        captureManager = std::make_unique<ScreenCaptureManager>(*source);
        scale = screenScale();
        mainHeight = QGuiApplication::primaryScreen()->geometry().height();
    }

    // Starts a command and waits until its overlay of type W is on screen.
    template <typename W>
    W* startAndWaitFor(QCoro::Task<> task, bool& done)
    {
        launch(std::move(task), &done);
        W* overlay = nullptr;
        // Shown and holding the pointer and keyboard, which it asks for as it maps: input faked
        // after that reaches it however long the machine took to get there.
        waitUntil(
            [&] {
                overlay = shownTopLevel<W>();
                return overlay && QWidget::mouseGrabber() == overlay && QWidget::keyboardGrabber() == overlay;
            },
            30'000);
        return overlay;
    }

    std::unique_ptr<ScreenCaptureManager> captureManager;
    double scale = 1;
    double mainHeight = 0;
};

TEST_F(CaptureX11Test, anAreaDragCapturesExactlyTheDraggedPixelsWithThePointer)
{
    GridWindow grid;
    grid.setMarkedPointer(QPoint(11, 11));
    ASSERT_TRUE(grid.showAndWait(QRect(200, 150, 500, 360)));
    const QRect gridPx = rootRect(grid.xid());
    const QPoint from = gridPx.topLeft() + QPoint(40, 30), to = from + QPoint(300, 200);

    bool done = false;
    ASSERT_TRUE(startAndWaitFor<SelectionView>(captureManager->captureArea(), done));
    fakeMotion(from);
    fakeButton(1, true);
    for (int i = 1; i <= 6; ++i) {
        fakeMotion(from + (to - from) * i / 6);
        spin(15);
    }
    spin(100);
    // What the user sees mid-drag, for people to look at.
    const QSize screenPx = QGuiApplication::primaryScreen()->geometry().size() * scale;
    rawGrab(QRect(QPoint(0, 0), screenPx)).save(artifactDir() + QStringLiteral("/area-overlay-%1x.png").arg(scale));
    fakeButton(1, false);
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
    ASSERT_TRUE(captureManager->capturedImage());
    const QImage image = *captureManager->capturedImage();

    EXPECT_EQ(image.size(), QSize(300, 200)) << "every device pixel, one point per pixel";
    EXPECT_EQ(image.devicePixelRatio(), 1.0);
    const QPoint originInPoints = QPoint(from.x(), from.y()) - primaryOrigin();
    const QRectF expected(originInPoints.x() / scale, mainHeight - (originInPoints.y() + 200) / scale, 300 / scale,
                          200 / scale);
    ASSERT_TRUE(captureManager->previousRect);
    EXPECT_EQ(*captureManager->previousRect, expected);

    const PointerImage pointer = rawPointer();
    int pointerPixels = 0;
    EXPECT_EQ(mismatches(
                  image, from, [&](int x, int y) { return gridColor(x + 40, y + 30); }, &pointer, &pointerPixels),
              0);
    EXPECT_GT(pointerPixels, 50) << "the pointer, left at the drag's end, reaches into the area";
}

TEST_F(CaptureX11Test, aDragOfFivePointsOrLessAndEscapeCaptureNothing)
{
    GridWindow grid(Qt::darkGreen);
    ASSERT_TRUE(grid.showAndWait(QRect(100, 100, 300, 300)));
    const QPoint start = rootRect(grid.xid()).topLeft() + QPoint(20, 20);
    captureManager->previousRect = QRectF(1, 2, 3, 4);

    bool done = false;
    ASSERT_TRUE(startAndWaitFor<SelectionView>(captureManager->captureArea(), done));
    fakeDrag(start, start + QPoint(int(5 * scale), int(100 * scale)));
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));

    done = false;
    ASSERT_TRUE(startAndWaitFor<SelectionView>(captureManager->captureArea(), done));
    fakeMotion(start);
    fakeButton(1, true);
    fakeMotion(start + QPoint(200, 200));
    fakeKey(0xff1b, true); // Escape
    fakeKey(0xff1b, false);
    fakeButton(1, false);
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));

    EXPECT_FALSE(captureManager->capturedImage());
    EXPECT_EQ(captureManager->previousRect, QRectF(1, 2, 3, 4));
    EXPECT_FALSE(shownTopLevel<SelectionView>()) << "dismissed";
}

// Counts mouse presses that reach a widget.
class PressCounter : public QObject {
public:
    using QObject::QObject;
    int presses = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        return QObject::eventFilter(watched, event);
    }
};

TEST_F(CaptureX11Test, theLaunchWarmUpShowsNothingTakesNoClickAndLeavesAnOverlayThatShows)
{
    // Without a compositing manager the warm-up shows the prepared overlay once, held off the
    // screen; with one it only keeps the window.
    const bool offscreen = !source->compositingActive();
    GridWindow grid(Qt::darkCyan, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    ASSERT_TRUE(grid.showAndWait(QRect(150, 120, 320, 240)));
    const QRect gridPx = rootRect(grid.xid());
    const QImage before = rawGrab(gridPx);
    PressCounter counter;
    grid.installEventFilter(&counter);
    fakeMotion(gridPx.center());
    // A spare left by an earlier command would make the warm-up a no-op.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (dynamic_cast<SelectionView*>(w))
            delete w;

    AreaSelectionOverlay::prepare(*source);
    const bool warming = visibleTopLevel<SelectionView>() != nullptr;
    EXPECT_EQ(warming, offscreen);
    int changedGrabs = 0, grabs = 0;
    QElapsedTimer t;
    t.start();
    while (visibleTopLevel<SelectionView>() && t.elapsed() < 3000) {
        fakeMotion(gridPx.center());
        fakeButton(1, true);
        fakeButton(1, false);
        changedGrabs += rawGrab(gridPx) != before;
        ++grabs;
        spin(5);
    }
    spin(100);
    EXPECT_FALSE(visibleTopLevel<SelectionView>()) << "hidden again after the warm-up";
    EXPECT_EQ(changedGrabs, 0) << "the held overlay reached the screen in " << changedGrabs << " of " << grabs;
    if (warming) {
        EXPECT_GT(counter.presses, 0) << "clicks during the warm-up reach the window beneath";
    }

    bool done = false;
    ASSERT_TRUE(startAndWaitFor<SelectionView>(captureManager->captureArea(), done));
    EXPECT_TRUE(waitUntil([&] { return rawGrab(gridPx) != before; }, 30'000))
        << "the kept overlay, given back to the screen, shows its dimmed frame";
    fakeKey(0xff1b, true); // Escape
    fakeKey(0xff1b, false);
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
}

TEST_F(CaptureX11Test, theFullscreenCaptureIsTheWholeDisplayWithThePointer)
{
    GridWindow grid;
    grid.setMarkedPointer(QPoint(11, 11));
    ASSERT_TRUE(grid.showAndWait(QRect(300, 200, 400, 300)));
    const QRect gridPx = rootRect(grid.xid());
    fakeMotion(gridPx.center());
    spin(100);
    ASSERT_TRUE(await(captureManager->captureFullscreen()));
    ASSERT_TRUE(captureManager->capturedImage());
    const QImage image = *captureManager->capturedImage();
    const QScreen* screen = QGuiApplication::primaryScreen();
    EXPECT_EQ(image.size(), screen->geometry().size() * scale);
    const PointerImage pointer = rawPointer();
    int pointerPixels = 0;
    const QImage inGrid = image.copy(gridPx);
    EXPECT_EQ(mismatches(inGrid, gridPx.topLeft(), gridColor, &pointer, &pointerPixels), 0);
    EXPECT_EQ(pointerPixels, 144);
}

TEST_F(CaptureX11Test, thePickerReturnsTheClickedWindowTheFrontOneWhereTwoOverlap)
{
    ForeignWindow back(QRect(100, 100, 400, 300), QStringLiteral("grid"));
    ForeignWindow front(QRect(300, 250, 400, 300), QStringLiteral("#20a040"));
    ASSERT_TRUE(back.xid() && front.xid());
    const QRect backPx = rootRect(back.xid()), frontPx = rootRect(front.xid());

    struct Click {
        const char* name;
        QPoint at;
        std::uint32_t expected;
    };
    const QRect overlap = backPx.intersected(frontPx);
    ASSERT_FALSE(overlap.isEmpty());
    const std::vector<Click> clicks = {{"in the overlap", overlap.center(), front.xid()},
                                       {"on the back window alone", backPx.topLeft() + QPoint(30, 30), back.xid()}};
    for (const Click& c : clicks) {
        SCOPED_TRACE(c.name);
        WindowSelector picker(*source);
        std::optional<std::optional<std::uint32_t>> picked;
        auto run = [](WindowSelector* p, std::optional<std::optional<std::uint32_t>>* out) -> QCoro::Task<> {
            out->emplace(co_await p->selectWindow());
        };
        run(&picker, &picked);
        ASSERT_TRUE(waitUntil([&] { return shownPicker() != nullptr; }, 5000));
        ASSERT_TRUE(pointAtMark(c.at)) << "the picker never saw the pointer";
        fakeButton(1, true);
        fakeButton(1, false);
        ASSERT_TRUE(waitUntil([&] { return picked.has_value(); }, 5000));
        EXPECT_EQ(*picked, std::optional<std::uint32_t>(c.expected));
        picker.dismiss();
    }

    // The window command with the pointer over the back window: its own pixels, no pointer.
    bool done = false;
    launch(captureManager->captureWindow(), &done);
    ASSERT_TRUE(waitUntil([&] { return shownPicker() != nullptr; }, 5000));
    ASSERT_TRUE(pointAtMark(backPx.topLeft() + QPoint(30, 30))) << "the picker never saw the pointer";
    fakeButton(1, true);
    fakeButton(1, false);
    ASSERT_TRUE(waitUntil([&] { return done; }, 5000));
    ASSERT_TRUE(captureManager->capturedImage());
    EXPECT_EQ(captureManager->capturedImage()->size(), backPx.size());
    EXPECT_EQ(mismatches(*captureManager->capturedImage(), backPx.topLeft(), gridColor, nullptr), 0)
        << "covered part included, pointer excluded";
}

// The window command over a program held still from just before the click's release until a
// while after the picker went. With a background colour, the server fills the uncovered window
// with it at once; without one (a toolkit's own windows have none) the screen goes on showing the
// picker's marks there. Held 150 ms, the capture waits for the program; held 1.5 s, past the bound
// of that wait, it takes the window as the picker showed it beneath its marks. A corner covered by
// another window (shaped: a corner of its rectangle cut away) the screen does not show: the
// capture asks the program to paint it, and waits for it as long. Either way the capture holds the
// window's own pixels: no bare background, no mark of the picker, nothing of what covers it.
TEST_F(CaptureX11Test, theWindowCommandOverAProgramThatPaintsLateAfterThePickerHoldsItsPixels)
{
    struct Case {
        const char* what;
        const char* ground;
        int heldMs;
        bool covered;
    };
    std::vector<Case> cases = {{"a background, held 150 ms", "#f6f5f4", 150, false},
                               {"a background, held 1.5 s", "#f6f5f4", 1500, false},
                               {"no background, held 1.5 s", "", 1500, false},
                               {"a background, held 1.5 s, a corner covered", "#f6f5f4", 1500, true},
                               {"no background, held 1.5 s, a corner covered", "", 1500, true}};
    // A compositing manager uncovers nothing, and draws no new window of another process once
    // one has exited: one case says all there.
    if (source->compositingActive())
        cases.resize(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ForeignWindow program(QRect(100, 100, 400, 300), QStringLiteral("grid"), QString::fromLatin1(c.ground));
        ASSERT_TRUE(program.xid());
        const QRect programPx = rootRect(program.xid());
        ASSERT_TRUE(waitUntil(
            [&] { return mismatches(rawGrab(programPx), programPx.topLeft(), gridColor, nullptr) == 0; }, 30'000))
            << "the program never painted";
        const auto pid = pid_t(program.processId());
        GridWindow cover(QColor(40, 90, 160), Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        if (c.covered) {
            const QRect coverPt(QPoint(100 + 20, 100 + 300 - 100), QSize(200, 140));
            cover.setMask(QRegion(0, 0, 200, 140) - QRegion(0, 40, 100, 100));
            ASSERT_TRUE(cover.showAndWait(coverPt));
        }
        captureManager->capturedImage.set(nullptr);
        bool done = false;
        launch(captureManager->captureWindow(), &done);
        ASSERT_TRUE(waitUntil([&] { return shownPicker() != nullptr; }, 5000));
        ASSERT_TRUE(pointAtMark(programPx.topLeft() + QPoint(30, 30))) << "the picker never saw the pointer";
        fakeButton(1, true);
        ::kill(pid, SIGSTOP);
        fakeButton(1, false);
        const bool gone = waitUntil([&] { return shownPicker() == nullptr; }, 5000);
        QTimer::singleShot(c.heldMs, [pid] { ::kill(pid, SIGCONT); });
        ASSERT_TRUE(gone) << "the picker stayed";
        ASSERT_TRUE(waitUntil([&] { return done; }, 30'000));
        ASSERT_TRUE(captureManager->capturedImage());
        EXPECT_EQ(captureManager->capturedImage()->size(), programPx.size());
        EXPECT_EQ(mismatches(*captureManager->capturedImage(), programPx.topLeft(), gridColor, nullptr), 0)
            << "the window's bare background, the picker's marks or what covers it";
        ::kill(pid, SIGCONT);
    }
}

// X leaves the focus of a hidden overlay on the root, where keys reach no window: the user's
// window must get it back whichever way the overlay ends.
TEST_F(CaptureX11Test, theOverlaysHandTheKeyboardFocusBackToTheWindowThatHadIt)
{
    GridWindow typing(QColor(32, 160, 64));
    ASSERT_TRUE(typing.showAndWait(QRect(100, 100, 400, 300)));
    const QRect typingPx = rootRect(typing.xid());
    const QPoint inside = typingPx.topLeft() + QPoint(30, 30);

    struct Ending {
        const char* name;
        bool picker;
        std::function<void()> act;
    };
    const auto escape = [] {
        fakeKey(0xff1b, true);
        fakeKey(0xff1b, false);
    };
    const std::vector<Ending> endings = {
        {"area, Escape", false, escape},
        {"area, a drag that captures", false, [&] { fakeDrag(inside, inside + QPoint(120, 90)); }},
        {"window picker, Escape", true, escape},
    };
    for (const Ending& e : endings) {
        SCOPED_TRACE(e.name);
        setInputFocus(typing.xid());
        ASSERT_EQ(inputFocus(), typing.xid());
        bool done = false;
        if (e.picker) {
            launch(captureManager->captureWindow(), &done);
            // Its key view takes the keyboard once it is shown.
            ASSERT_TRUE(waitUntil(
                [&] {
                    QWidget* picker = shownPicker();
                    return picker && picker->isAncestorOf(QWidget::keyboardGrabber());
                },
                30'000));
        } else {
            ASSERT_TRUE(startAndWaitFor<SelectionView>(captureManager->captureArea(), done));
        }
        e.act();
        ASSERT_TRUE(waitUntil([&] { return done; }, 30'000));
        // Bounded only against a hang: the focus is handed back as the overlay goes.
        EXPECT_TRUE(waitUntil([&] { return inputFocus() == typing.xid(); }, 10'000))
            << "the focus stayed on window 0x" << std::hex << inputFocus();
    }
}

class ClickCounter : public GridWindow {
public:
    ClickCounter() : GridWindow(Qt::darkBlue) {}
    int presses = 0;

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
};

TEST_F(CaptureX11Test, theSelfTimerCountsThreeTwoOneAndLetsClicksThrough)
{
    ClickCounter beneath;
    ASSERT_TRUE(beneath.showAndWait(QRect(50, 50, 300, 200)));
    const QPoint inside = rootRect(beneath.xid()).center();
    SelfTimerOverlay timer(*source);
    bool done = false;
    QElapsedTimer clock;
    clock.start();
    launch(timer.countdown(3), &done);
    QStringList shown;
    bool clicked = false;
    waitUntil(
        [&] {
            if (timer.window() && (shown.isEmpty() || shown.last() != timer.window()->text()))
                shown << timer.window()->text();
            // Mid-countdown by what it shows, whatever the machine's speed.
            if (!clicked && !shown.isEmpty() && shown.last() == QLatin1String("2")) {
                clicked = true;
                fakeMotion(inside);
                fakeButton(1, true);
                fakeButton(1, false);
            }
            spin(20);
            return done;
        },
        30'000);
    ASSERT_TRUE(done);
    EXPECT_EQ(shown, QStringList({"3", "2", "1"}));
    // Timers never fire early, so three seconds is a floor on any machine; a busy one may take
    // longer, which the digits shown above already allow for.
    EXPECT_GE(clock.elapsed(), 2900);
    EXPECT_EQ(beneath.presses, 1) << "the click went through the countdown";
    EXPECT_FALSE(timer.window());
}

} // namespace
} // namespace zandrel
