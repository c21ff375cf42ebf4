// The scrolling capture loop against a fake screen whose content moves when the fake wheel
// turns: how it ends, where the wheel goes, the pointer, a program that stops answering, a menu
// that takes the pointer, failures, cancellation and missing access.
#include "capture/ScrollingCapture.h"

#include "base/SystemLog.h"
#include "capture/AreaSelectionOverlay.h"
#include "platform/fake/FakeCaptureAccess.h"
#include "platform/fake/FakeScreenSource.h"
#include "platform/fake/FakeSyntheticInput.h"

#include "CaptureTestSupport.h"
#include "WebPage.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <gtest/gtest.h>

#include <atomic>

namespace zandrel {
namespace {

using namespace platform;
using Step = SyntheticInput::Step;

QImage tallPage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            std::uint32_t h = std::uint32_t(x / 10) * 2654435761u ^ std::uint32_t(y / 7) * 40503u;
            h ^= h >> 13;
            h *= 0x5bd1e995u;
            row[x] = 0xff000000u | (h & 0xffffffu);
        }
    }
    return image;
}

void send(QWidget* w, QEvent::Type type, QPointF p)
{
    QMouseEvent e(type, p, w->mapToGlobal(p), type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}

SelectionView* shownSelection()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = dynamic_cast<SelectionView*>(w); v && v->isVisible() && v->takesInputWhenShown)
            return v;
    return nullptr;
}

class ScrollingCaptureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        fake::FakeDisplay d;
        d.display.displayID = 1;
        d.display.frame = QRectF(QPointF(0, 0), QSizeF(screen));
        d.display.mode = DisplayMode{screen.width(), screen.width()};
        d.display.isMain = true;
        d.pixelRect = QRect(QPoint(0, 0), screen);
        source.setDisplays({d});
        source.setCompositing(true);
        page = tallPage(screen.width(), screen.height() + 60 * 60);
        showPageAt(0);
        input.setOnScroll([this](const fake::FakeSyntheticInput::Scroll&) {
            if (moves)
                showPageAt(
                    std::min(scroll + 60, page.height() - QGuiApplication::primaryScreen()->geometry().height()));
            if (onScroll)
                onScroll();
        });
        SystemLog::setSink([this](const QString& line) { log.push_back(line); });
    }
    void TearDown() override { SystemLog::setSink({}); }

    void showPageAt(int top)
    {
        scroll = top;
        source.setFrameBuffer(page.copy(0, top, page.width(), QGuiApplication::primaryScreen()->geometry().height()));
    }

    // Runs a capture, selecting (100, 100)-(500, 400) of the screen, or acting `select` instead.
    ImageRef run(const std::function<void(SelectionView*)>& select = {})
    {
        ScrollingCapture capture(source, access, input);
        capture.settleTime = std::chrono::milliseconds(5);
        capture.waitingBound = waitingBound;
        QObject::connect(&capture, &ScrollingCapture::accessMissing, [this] { ++alerts; });
        std::optional<ImageRef> out;
        bool done = false;
        auto task = [](ScrollingCapture* c, std::optional<ImageRef>* o, bool* d) -> QCoro::Task<> {
            o->emplace(co_await c->start());
            *d = true;
        };
        task(&capture, &out, &done);
        if (test::waitUntil([&] { return done || shownSelection(); }) && !done) {
            SelectionView* view = shownSelection();
            if (select) {
                select(view);
            } else {
                send(view, QEvent::MouseButtonPress, {100, 100});
                send(view, QEvent::MouseMove, {500, 400});
                send(view, QEvent::MouseButtonRelease, {500, 400});
            }
        }
        EXPECT_TRUE(test::waitUntil(
            [&] {
                if (whileRunning)
                    whileRunning();
                return done;
            },
            20000));
        return out.value_or(nullptr);
    }

    int differingRows(const QImage& stitched, int pageTop)
    {
        return test::differingRows(stitched, page.copy(100, pageTop, 400, stitched.height()));
    }

    std::shared_ptr<fake::FakeScreenSource> owner = std::make_shared<fake::FakeScreenSource>();
    fake::FakeScreenSource& source = *owner;
    fake::FakeCaptureAccess access;
    fake::FakeSyntheticInput input;
    QImage page;
    int scroll = 0;
    bool moves = true;
    std::function<void()> onScroll;
    // Called while the capture runs, between turns of the event loop.
    std::function<void()> whileRunning;
    std::chrono::milliseconds waitingBound{30'000};
    std::vector<QString> log;
    int alerts = 0;
};

TEST_F(ScrollingCaptureTest, aLongPageStopsAfterFiftyAddedFramesWithTheWheelInsideTheArea)
{
    const ImageRef stitched = run();
    ASSERT_TRUE(stitched);
    EXPECT_EQ(input.scrolls().size(), 50u);
    EXPECT_EQ(stitched->size(), QSize(400, 300 + 50 * 60));
    EXPECT_EQ(differingRows(*stitched, 100), 0);
    for (const auto& s : input.scrolls()) {
        EXPECT_EQ(s.location, QPointF(300, 250)) << "the area's centre, top-left points";
        EXPECT_EQ(s.lines, -3);
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(input.scrollingEnded(), 1);
}

TEST_F(ScrollingCaptureTest, contentThatDoesNotScrollGivesTheFirstFrameAlone)
{
    moves = false;
    const ImageRef stitched = run();
    ASSERT_TRUE(stitched);
    EXPECT_EQ(input.scrolls().size(), 1u);
    EXPECT_EQ(stitched->size(), QSize(400, 300));
    EXPECT_EQ(differingRows(*stitched, 100), 0);
}

// A busy application repaints after the settle time: the third step shows on the screen only
// once the frame after it was taken. The capture must not take that late page for the page's end.
TEST_F(ScrollingCaptureTest, aPageThatAnswersTheWheelLateIsStillFollowedToItsEnd)
{
    std::atomic<bool> late = false;
    onScroll = [&] {
        if (input.scrolls().size() == 2)
            moves = false;
        late = input.scrolls().size() == 3;
    };
    source.setAfterGrab([&] {
        if (late.exchange(false)) {
            moves = true;
            showPageAt(scroll + 60);
        }
    });
    const ImageRef stitched = run();
    source.setAfterGrab({});
    ASSERT_TRUE(stitched);
    EXPECT_EQ(input.scrolls().size(), 50u);
    EXPECT_EQ(stitched->size(), QSize(400, 300 + 50 * 60));
    EXPECT_EQ(differingRows(*stitched, 100), 0);
}

// A page under a sticky header whose text ends 450 rows above a dark footer, 100 rows a wheel
// step, with the pointer resting where the user's drag ended, over the view: the pointer stands
// still in every frame while the page moves under it, and must neither end the capture short
// (the last screens share only blank rows) nor show more than once.
TEST_F(ScrollingCaptureTest, aStillPointerOverTheViewNeitherStopsThePageShortNorShowsTwice)
{
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    const test::PageWindow window{500, test::stickyHeader(screen.width()), QImage()};
    const QImage content = test::blankBeforeFooterPage(screen.width(), 450);
    const int end = content.height() - window.viewRows();
    int offset = 0;
    auto show = [&] {
        QImage shown(screen, QImage::Format_RGB32);
        shown.fill(Qt::gray);
        QPainter(&shown).drawImage(0, 0, window.frame(content, offset));
        source.setFrameBuffer(shown);
    };
    show();
    moves = false;
    onScroll = [&] {
        offset = std::min(offset + 100, end);
        show();
    };
    const QPoint pointer(screen.width() - 20, 490);
    source.setPointer(pointer);
    (void)input.warpPointer(pointer);

    const ImageRef stitched = run([&](SelectionView* v) {
        send(v, QEvent::MouseButtonPress, {0, 0});
        send(v, QEvent::MouseMove, QPointF(pointer));
        send(v, QEvent::MouseButtonRelease, QPointF(pointer));
    });
    source.setPointer(std::nullopt);
    ASSERT_TRUE(stitched);
    // The area ends at the drag's end, which the pointer's square straddles.
    QImage expected = window.expectedStitch(content, end).copy(0, 0, pointer.x(), end + pointer.y());
    {
        // Over the first frame, where it stood.
        QPainter p(&expected);
        p.setClipRect(QRect(0, 0, pointer.x(), pointer.y()));
        p.fillRect(QRect(pointer - QPoint(2, 2), QSize(5, 5)), Qt::black);
        p.fillRect(QRect(pointer - QPoint(1, 1), QSize(3, 3)), Qt::white);
    }
    EXPECT_EQ(stitched->size(), expected.size());
    EXPECT_EQ(test::differingRows(*stitched, expected), 0);
    EXPECT_EQ(int(input.scrolls().size()), (end + 99) / 100 + 1) << "to the end, and one step that moved nothing";
}

// Whatever the third step reports, the capture ends with the first frame and the two it added:
// a program that stops answering (logged, nothing more is posted to it), another window that
// holds the pointer (the user opened a menu), or a step that could not be posted (looked at as
// usual, and the page did not move). No step waits longer than one answer may take.
TEST_F(ScrollingCaptureTest, aStepThatIsNotAnsweredIsInterruptedOrNotPostedEndsItWithWhatItHas)
{
    struct Case {
        const char* name;
        Result<Step> outcome;
        bool logged;
    };
    const Case cases[] = {
        {"unanswered", Step::unanswered, true},
        {"interrupted", Step::interrupted, false},
        {"not posted", Result<Step>::failure(QStringLiteral("no wheel")), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.clear();
        moves = true;
        showPageAt(0);
        input.setOutcome(Step::read);
        const std::size_t before = input.scrolls().size();
        const int ended = input.scrollingEnded();
        std::vector<std::chrono::steady_clock::duration> patience;
        onScroll = [&] {
            patience.push_back(input.scrolls().back().deadline - std::chrono::steady_clock::now());
            if (input.scrolls().size() - before == 2)
                moves = false; // from the next step on
            if (input.scrolls().size() - before == 3)
                input.setOutcome(c.outcome); // what this step reports
        };
        const ImageRef stitched = run();
        ASSERT_TRUE(stitched);
        EXPECT_EQ(input.scrolls().size() - before, 3u);
        EXPECT_EQ(stitched->height(), 300 + 2 * 60);
        EXPECT_EQ(differingRows(*stitched, 100), 0);
        EXPECT_EQ(log.size(), c.logged ? 1u : 0u);
        if (c.logged && !log.empty()) {
            EXPECT_EQ(
                log.front(),
                QStringLiteral("[Zandrel] Scrolling capture failed: the program under the area stopped answering"));
        }
        EXPECT_EQ(input.scrollingEnded() - ended, 1);
        for (const auto p : patience)
            EXPECT_LE(p, std::chrono::steady_clock::duration(ScrollingCapture::answerBound));
    }
}

// The user opens a menu over the area with the third step and keeps it open: found by the step
// itself, or only after the step, in the frame that follows it. Either way the capture stops
// scrolling, keeps the two frames it added before (never one showing the menu) and hands them
// over only once the menu has let the pointer go, so that nothing it brings up comes over the
// open menu. The wheel stays parked until then.
TEST_F(ScrollingCaptureTest, anInterruptedCaptureHandsOverWhatItHasOnceThePointerIsLetGo)
{
    const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    for (const bool byTheStep : {true, false}) {
        SCOPED_TRACE(byTheStep ? "found by the step" : "found after the step");
        moves = true;
        showPageAt(0);
        input.setOutcome(Step::read);
        const std::size_t before = input.scrolls().size();
        const int ended = input.scrollingEnded();
        onScroll = [&] {
            if (input.scrolls().size() - before != 3)
                return;
            input.setHeld(true);
            if (byTheStep)
                input.setOutcome(Step::interrupted);
            QImage withMenu = page.copy(0, scroll, page.width(), screenHeight);
            QPainter(&withMenu).fillRect(350, 200, 300, 300, Qt::darkGray);
            source.setFrameBuffer(withMenu);
        };
        bool awaited = false;
        int endedWhileHeld = -1;
        whileRunning = [&] {
            if (!input.awaitsPointer())
                return;
            awaited = true;
            endedWhileHeld = input.scrollingEnded() - ended;
            input.letGo();
        };
        const ImageRef stitched = run();
        ASSERT_TRUE(stitched);
        EXPECT_TRUE(awaited) << "handed over while the pointer was held";
        EXPECT_EQ(endedWhileHeld, 0);
        EXPECT_EQ(input.scrollingEnded() - ended, 1);
        EXPECT_EQ(input.scrolls().size() - before, 3u);
        EXPECT_EQ(stitched->height(), 300 + 2 * 60);
        EXPECT_EQ(differingRows(*stitched, 100), 0);
        EXPECT_TRUE(log.empty());
    }
}

// A program that answers each step only as late as it may: once its answers have taken the
// capture's bound on waiting, the capture ends with what it has.
TEST_F(ScrollingCaptureTest, aProgramSlowToAnswerEndsItOnceItsAnswersTookTheWaitingBound)
{
    waitingBound = std::chrono::milliseconds(40);
    onScroll = [&] {
        const auto deadline = input.scrolls().back().deadline;
        while (std::chrono::steady_clock::now() < deadline) {}
    };
    const ImageRef stitched = run();
    ASSERT_TRUE(stitched);
    EXPECT_EQ(input.scrolls().size(), 1u);
    EXPECT_EQ(stitched->height(), 300 + 60);
    EXPECT_EQ(log,
              std::vector<QString>{
                  QStringLiteral("[Zandrel] Scrolling capture failed: the program under the area answers too slowly")});
}

TEST_F(ScrollingCaptureTest, aFailureOnTheThirdFrameReturnsTheTwoFrameStitchAndLogsOnce)
{
    onScroll = [this] {
        if (input.scrolls().size() == 2)
            source.setDenied(true);
    };
    const ImageRef stitched = run();
    ASSERT_TRUE(stitched);
    EXPECT_EQ(stitched->height(), 360);
    EXPECT_EQ(differingRows(*stitched, 100), 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log.front(),
              QStringLiteral("[Zandrel] Scrolling capture failed: The user declined screen capture access"));
}

TEST_F(ScrollingCaptureTest, cancellingOrMissingAccessCapturesAndScrollsNothing)
{
    EXPECT_FALSE(run([](SelectionView* v) {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(v, &escape);
    }));
    EXPECT_FALSE(run([](SelectionView* v) {
        send(v, QEvent::MouseButtonPress, {100, 100});
        send(v, QEvent::MouseMove, {105, 300});
        send(v, QEvent::MouseButtonRelease, {105, 300});
    }));
    access.setGranted(false);
    EXPECT_FALSE(run());
    EXPECT_EQ(alerts, 1);
    EXPECT_TRUE(input.scrolls().empty());
    EXPECT_EQ(input.scrollingEnded(), 0);
    EXPECT_TRUE(source.captureRequests().empty());
}

} // namespace
} // namespace zandrel
