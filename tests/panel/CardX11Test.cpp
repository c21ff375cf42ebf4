// Cards on a real X display, with and without a compositing manager: their windows stand where
// the stack put them and never take focus, the margin lets clicks through, a real pointer hovers,
// and a drag with XTest delivers the capture's pixels to another program, while a drop on one of
// our own windows counts as none.
#include "PanelTestSupport.h"
#include "editor/EditorWindowController.h"
#include "editor/OpenEditors.h"
#include "editor/pin/PinManager.h"
#include "panel/card/CapsuleBarView.h"
#include "panel/card/CapturePanel.h"
#include "panel/card/CapturePanelContentView.h"
#include "panel/card/CapturePanelController.h"
#include "platform/x11/X11WindowManagerHints.h"
#include "platform/x11/screen/X11ScreenSource.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QDragEnterEvent>
#include <QGuiApplication>
#include <QMimeData>
#include <QProcess>
#include <QScreen>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

using namespace zandrel;
namespace x = zandrel::test::x11;

namespace {

// A window of ours that records presses and takes drops.
class Recorder : public x::GridWindow {
public:
    explicit Recorder(Qt::WindowFlags flags = Qt::FramelessWindowHint) : x::GridWindow(QColor(200, 200, 210), flags)
    {
        setAcceptDrops(true);
    }
    int presses = 0; // of the left button
    int drops = 0;

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton)
            ++presses;
    }
    void dragEnterEvent(QDragEnterEvent* e) override { e->acceptProposedAction(); }
    void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent* e) override
    {
        ++drops;
        e->acceptProposedAction();
    }
};

std::uint32_t inputFocus()
{
    xcb_connection_t* c = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    const std::uint32_t focus = r ? r->focus : 0;
    std::free(r);
    return focus;
}

QPoint rootPx(QPointF global)
{
    return ((global - QPointF(x::primaryOrigin())) * x::screenScale()).toPoint() + x::primaryOrigin();
}

// A point of a card's window (its own coordinates) in root pixels.
QPoint rootOf(const CapturePanel* panel, QPointF local) { return rootPx(QPointF(panel->frame().topLeft()) + local); }

// Moves the pointer in steps from `from` to `to` with the button held, one step per event-loop
// turn: the drag runs its own loop, which must see each move arrive.
void dragThroughTheLoop(QPoint from, QPoint to, bool* done)
{
    x::fakeMotion(from);
    x::fakeButton(1, true);
    auto step = std::make_shared<int>(0);
    auto next = std::make_shared<std::function<void()>>();
    *next = [=] {
        const int steps = 12;
        const int i = ++*step;
        const QPoint at = from + (to - from) * i / steps;
        x::fakeMotion(at);
        if (i < steps) {
            QTimer::singleShot(40, qApp, *next);
        } else {
            QTimer::singleShot(120, qApp, [done, next] {
                x::fakeButton(1, false);
                *done = true;
                *next = nullptr;
            });
        }
    };
    QTimer::singleShot(60, qApp, *next);
}

class CardsOnX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run under scripts/x-session)";
        auto source = platform::x11::X11ScreenSource::open();
        ASSERT_TRUE(source) << source.description().toStdString();
        translucent = source.value()->compositingActive();
        CapturePanelController::Services services;
        services.clock = clock;
        services.autoCloseSeconds = [] { return 15.0; };
        services.compositing = [this] { return translucent; };
        services.hints = &hints;
        services.settings = &settings;
        controller = std::make_unique<CapturePanelController>(services);
        // As the program does: a card's editor opens in the list and comes to the front.
        QObject::connect(controller.get(), &CapturePanelController::editorRequested, controller.get(),
                         [this](const QImage& image) { editors.open(image)->showWindow(); });
        // The pointer rests on the primary screen, so the cards appear there.
        x::fakeMotion(x::primaryOrigin() + QPoint(40, 40));
    }

    void TearDown() override
    {
        if (controller)
            controller->dismissAll(false);
        test::spin(50);
    }

    CapturePanel* present(const QImage& image)
    {
        controller->present(image, [](const QImage&) { return true; });
        CapturePanel* panel = controller->panels().back();
        test::waitUntil([&] { return panel->windowHandle() && panel->windowHandle()->isExposed(); }, 5000);
        // Arrival and restack settle.
        test::spin(450);
        return panel;
    }

    test::PrivatePlace place;
    QTemporaryDir settingsDir;
    SettingsStore settings{settingsDir.filePath(QStringLiteral("Zandrel.conf"))};
    platform::x11::X11WindowManagerHints hints;
    bool translucent = false;
    std::shared_ptr<test::ManualClock> clock = std::make_shared<test::ManualClock>();
    PinManager pins;
    OpenEditors editors{pins};
    std::unique_ptr<CapturePanelController> controller;
};

TEST_F(CardsOnX11, WindowsStandWhereTheStackPutThemAndNeverTakeFocus)
{
    Recorder active;
    ASSERT_TRUE(active.showAndWait(QRect(x::primaryOrigin() + QPoint(500, 100), QSize(300, 200))));
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::activeWindow() == &active; }, 3000));
    const std::uint32_t focus = inputFocus();

    CapturePanel* first = present(test::sampleCapture(QSize(800, 500)));
    CapturePanel* second = present(test::sampleCapture(QSize(300, 900)));
    for (CapturePanel* panel : {first, second}) {
        const QRect frame = panel->frame();
        const QRect expected(rootPx(frame.topLeft()), frame.size() * x::screenScale());
        // The server has the window there once the slide and the restack are through, on a busy
        // machine later than on an idle one.
        QRect shown;
        EXPECT_TRUE(test::waitUntil(
            [&] { return (shown = x::rootRect(static_cast<std::uint32_t>(panel->winId()))) == expected; }, 30'000))
            << "at " << shown.x() << "," << shown.y() << " " << shown.width() << "x" << shown.height();
    }
    EXPECT_EQ(second->frame().top(), first->frame().top() + 174) << "the newest card is the lowest";
    EXPECT_EQ(inputFocus(), focus);
    EXPECT_EQ(QApplication::activeWindow(), &active);
}

TEST_F(CardsOnX11, TheMarginLetsClicksThroughAndARealPointerHovers)
{
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    Recorder beneath;
    ASSERT_TRUE(beneath.showAndWait(area));
    CapturePanel* panel = present(test::sampleCapture(QSize(800, 500)));
    CapturePanelContentView* view = panel->content();

    // In the margin left of the card, and below it.
    for (QPointF margin : {QPointF(8, 90), QPointF(140, 188)}) {
        const int before = beneath.presses;
        x::fakeMotion(rootOf(panel, margin));
        x::fakeButton(1, true);
        x::fakeButton(1, false);
        EXPECT_TRUE(test::waitUntil([&] { return beneath.presses > before; }, 2000))
            << "margin point " << margin.x() << ", " << margin.y();
    }
    EXPECT_FALSE(view->isHovered());

    x::fakeMotion(rootOf(panel, QPointF(138, 60)));
    EXPECT_TRUE(test::waitUntil([&] { return view->isHovered(); }, 2000));
    EXPECT_TRUE(view->capsule()->isRevealed());
    x::fakeMotion(rootOf(panel, QPointF(4, 4)));
    EXPECT_TRUE(test::waitUntil([&] { return !view->isHovered(); }, 2000));
}

TEST_F(CardsOnX11, ADragOutDeliversTheCapturesPixelsToAnotherProgram)
{
    QImage capture = test::sampleCapture(QSize(640, 360));
    capture.setPixelColor(0, 0, QColor(0x12, 0x34, 0x56));
    CapturePanel* panel = present(capture);
    ASSERT_TRUE(test::waitUntil([&] { return panel->content()->dragFileReady(); }, 5000));

    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect targetArea(screen.x() + screen.width() - 420, screen.y() + 60, 360, 300);
    const QPoint targetRoot = rootPx(targetArea.topLeft());
    QProcess target;
    target.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zandrel-drop-target"),
                 {QString::number(targetRoot.x()), QString::number(targetRoot.y()),
                  QString::number(targetArea.width() * x::screenScale()),
                  QString::number(targetArea.height() * x::screenScale())});
    ASSERT_TRUE(test::waitUntil([&] { return target.canReadLine(); }, 10000)) << "the drop target did not start";
    target.readLine();

    bool released = false;
    dragThroughTheLoop(rootOf(panel, QPointF(138, 92)), rootPx(QPointF(targetArea.center())), &released);
    ASSERT_TRUE(test::waitUntil([&] { return released && target.canReadLine(); }, 10000))
        << "the drop target said: " << target.readAllStandardOutput().toStdString();
    const QString line = QString::fromUtf8(target.readLine()).trimmed();
    ASSERT_TRUE(line.startsWith(QStringLiteral("dropped file://"))) << line.toStdString();
    const QString path = QUrl(line.mid(8).trimmed()).toLocalFile();
    EXPECT_TRUE(path.startsWith(place.exportFolder() + QStringLiteral("/Zandrel "))) << path.toStdString();
    const QImage delivered(path);
    EXPECT_EQ(delivered.size(), QSize(640, 360));
    EXPECT_EQ(delivered.pixelColor(0, 0), QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(delivered.pixelColor(320, 180), capture.pixelColor(320, 180));
    // Accepted by another program: the card goes and the completed drags count one.
    EXPECT_TRUE(test::waitUntil([&] { return controller->panels().isEmpty(); }, 3000));
    EXPECT_EQ(settings.tally(SettingsStore::Tally::panelCompletedDragOuts), 1);

    target.closeWriteChannel();
    if (!target.waitForFinished(3000))
        target.kill();
}

TEST_F(CardsOnX11, ADropOnOurOwnWindowCountsAsNoneAndRestartsTheCountdown)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    Recorder ours;
    ASSERT_TRUE(ours.showAndWait(QRect(screen.x() + screen.width() - 420, screen.y() + 60, 360, 300)));
    CapturePanel* panel = present(test::sampleCapture(QSize(640, 360)));
    ASSERT_TRUE(test::waitUntil([&] { return panel->content()->dragFileReady(); }, 5000));
    const QPointer<CapturePanel> kept(panel);

    bool released = false;
    dragThroughTheLoop(rootOf(panel, QPointF(138, 92)), rootPx(QPointF(ours.geometry().center())), &released);
    ASSERT_TRUE(test::waitUntil([&] { return released && ours.drops > 0; }, 10000));
    test::spin(200);
    ASSERT_TRUE(kept);
    EXPECT_EQ(controller->panels(), QList<CapturePanel*>{panel});
    const auto entry = controller->entryForPanel(panel);
    ASSERT_TRUE(entry);
    EXPECT_FALSE(entry->isDragging);
    EXPECT_EQ(clock->pending(), 1) << "the countdown did not start again";
    EXPECT_EQ(settings.tally(SettingsStore::Tally::panelCompletedDragOuts), 0);
}

TEST_F(CardsOnX11, OnlyAPrimaryClickActsAndADoubleClickOpensOneEditor)
{
    // Under the cards, a window of ours that the window manager leaves alone: it must not take
    // a click on it to give it the focus once the editor has it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    Recorder beneath(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    ASSERT_TRUE(beneath.showAndWait(area));
    // Two cards: as many as a 1920 x 1080 screen holds at scale 2.
    present(test::sampleCapture(QSize(800, 500)));
    CapturePanel* newest = present(test::sampleCapture(QSize(800, 500)));
    const QList<CapturePanel*> cards = controller->panels();
    ASSERT_EQ(cards.size(), 2);
    const QList<QRect> frames{cards[0]->frame(), cards[1]->frame()};
    const qsizetype editorsBefore = editors.editors().size();

    // Every X event before a click of the back button, where the pointer is, has been handled
    // once that click has. Left presses that reach the newest card's window are counted too.
    struct BackClicks : QObject {
        int seen = 0;
        QPointer<CapturePanel> watched;
        int watchedPresses = 0;
        bool eventFilter(QObject* o, QEvent* e) override
        {
            const auto* m = static_cast<QMouseEvent*>(e);
            if (e->type() == QEvent::MouseButtonRelease && m->button() == Qt::BackButton)
                ++seen;
            if ((e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) &&
                m->button() == Qt::LeftButton && watched && o == watched->windowHandle())
                ++watchedPresses;
            return false;
        }
    } back;
    back.watched = newest;
    qApp->installEventFilter(&back);
    const auto settle = [&] {
        const int before = back.seen;
        x::fakeClicks(8, 1);
        return test::waitUntil([&] { return back.seen > before; }, 10000);
    };

    // Right and middle clicks leave the cards and their windows as they are.
    x::fakeMotion(rootOf(newest, QPointF(138, 92)));
    ASSERT_TRUE(test::waitUntil([&] { return newest->content()->isHovered(); }, 5000));
    for (int button : {3, 2})
        x::fakeClicks(button, 1);
    ASSERT_TRUE(settle());
    EXPECT_EQ(controller->panels(), cards);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(cards[i]->frame(), frames[i]);
    EXPECT_EQ(editors.editors().size(), editorsBefore);

    // A double click on the newest card: its first click opens the editor and sends the card
    // away. Where a compositing manager runs, the card fades where it stood for 0.2 s and the
    // second press comes at once; without one, the card is gone at once and the second press
    // comes once the older card has slid under the pointer. Qt's double-click interval is made
    // long, so that it is a double click however slowly the machine gets there.
    QStyleHints* style = QGuiApplication::styleHints();
    const int interval = style->mouseDoubleClickInterval();
    style->setMouseDoubleClickInterval(600'000);
    const QPointer<CapturePanel> leaving(newest);
    x::fakeClicks(1, 1);
    ASSERT_TRUE(test::waitUntil([&] { return editors.editors().size() == 1; }, 10000));
    if (!translucent) {
        ASSERT_TRUE(test::waitUntil([&] { return cards[0]->geometry() == frames[1]; }, 10000));
    }
    const bool fading = translucent && leaving && leaving->isVisible();
    const int pressesOnLeaving = back.watchedPresses;
    x::syncWith(*qApp);
    x::fakeClicks(1, 1);
    ASSERT_TRUE(settle());
    style->setMouseDoubleClickInterval(interval);
    EXPECT_EQ(editors.editors().size(), editorsBefore + 1);
    EXPECT_EQ(editors.editors().size(), 1);
    EXPECT_EQ(controller->panels(), QList<CapturePanel*>{cards[0]});
    // The fading card let the press through to whatever lies beneath it.
    if (fading) {
        EXPECT_EQ(back.watchedPresses, pressesOnLeaving);
    }

    qApp->removeEventFilter(&back);
    const QList<std::shared_ptr<EditorWindowController>> opened = editors.editors();
    for (const auto& editor : opened)
        editor->close();
}

} // namespace
