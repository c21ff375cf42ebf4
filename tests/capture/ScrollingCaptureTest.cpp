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
        ending = capture.ending();
        reason = capture.earlyStopReason();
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
    // How the last run() ended, and what the user is told of it.
    ScrollingCapture::Ending ending = ScrollingCapture::Ending::none;
    QString reason;
};

using Ending = ScrollingCapture::Ending;
const QString kHoldsWhatItHas = QStringLiteral(" The capture holds what was scrolled until then.");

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
    EXPECT_EQ(input.scrollingEnded(), 1);
    // The page still moved at the last step: it may go on.
    EXPECT_EQ(ending, Ending::stepLimit);
    EXPECT_EQ(reason,
              QStringLiteral("It stops after 50 scroll steps, and the page may go on beyond them.") + kHoldsWhatItHas);
    EXPECT_EQ(log,
              std::vector<QString>{
                  QStringLiteral("[Zandrel] Scrolling capture stopped after 50 steps, the page still moving")});
}

TEST_F(ScrollingCaptureTest, contentThatDoesNotScrollGivesTheFirstFrameAlone)
{
    moves = false;
    const ImageRef stitched = run();
    ASSERT_TRUE(stitched);
    EXPECT_EQ(input.scrolls().size(), 1u);
    EXPECT_EQ(stitched->size(), QSize(400, 300));
    EXPECT_EQ(differingRows(*stitched, 100), 0);
    EXPECT_EQ(ending, Ending::pageEnd) << "an ordinary ending, told nothing";
    EXPECT_TRUE(reason.isEmpty());
    EXPECT_TRUE(log.empty());
}

// A small window (a clock) over the area's top left corner stays put while the page scrolls
// under it: no scroll explains the next frame. The capture ends with its first frame, and since
// that is no page's end, says why and logs it.
TEST_F(ScrollingCaptureTest, aWindowOverACornerOfTheAreaEndsItWithWordOfWhy)
{
    const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
    onScroll = [&] {
        QImage shown = page.copy(0, scroll, screen.width(), screen.height());
        QPainter(&shown).fillRect(110, 110, 80, 80, QColor(40, 90, 160));
        source.setFrameBuffer(shown);
    };
    onScroll();
    const ImageRef stitched = run();
    ASSERT_TRUE(stitched);
    EXPECT_EQ(input.scrolls().size(), 1u);
    EXPECT_EQ(stitched->size(), QSize(400, 300));
    EXPECT_EQ(ending, Ending::framesUnmatched);
    EXPECT_EQ(reason,
              QStringLiteral("The frames did not line up: something in the area did not scroll with the "
                             "page, such as a window over it or moving content.") +
                  kHoldsWhatItHas);
    EXPECT_EQ(log,
              std::vector<QString>{QStringLiteral("[Zandrel] Scrolling capture failed: the frames do not line "
                                                  "up: something in the area did not scroll with the page")});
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
        Ending ending;
        const char* logged; // the log's line, if any
        const char* told; // what the user is told, before what the capture holds
    };
    const Case cases[] = {
        {"unanswered", Step::unanswered, Ending::unanswered,
         "[Zandrel] Scrolling capture failed: the program under the area stopped answering",
         "The window being scrolled stopped responding."},
        {"interrupted", Step::interrupted, Ending::pointerTaken,
         "[Zandrel] Scrolling capture stopped: another window took the pointer",
         "Another window took hold of the mouse pointer, as an open menu does."},
        {"not posted", Result<Step>::failure(QStringLiteral("no wheel")), Ending::pageEnd, nullptr, nullptr},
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
        EXPECT_EQ(ending, c.ending);
        EXPECT_EQ(log, c.logged ? std::vector<QString>{QString::fromUtf8(c.logged)} : std::vector<QString>{});
        EXPECT_EQ(reason, c.told ? QString::fromUtf8(c.told) + kHoldsWhatItHas : QString());
        EXPECT_EQ(input.scrollingEnded() - ended, 1);
        for (const auto p : patience)
            EXPECT_LE(p, std::chrono::steady_clock::duration(ScrollingCapture::answerBound));
    }
}

// The user opens a menu over the area with the third step and keeps it open, and the capture
// ends there, whatever ends it: the step finds the menu, or the frame after the step shows it,
// or the program stops answering, or the screen cannot be grabbed. In every case the capture
// stops scrolling, keeps the two frames it added before (never one showing the menu) and hands
// them over only once the menu has let the pointer go, so that nothing it brings up comes over
// the open menu. The wheel stays parked until then.
TEST_F(ScrollingCaptureTest, aCaptureEndingWhileAMenuIsOpenHandsOverWhatItHasOnceThePointerIsLetGo)
{
    const int screenHeight = QGuiApplication::primaryScreen()->geometry().height();
    struct Case {
        const char* name;
        Result<Step> outcome; // what the third step reports
        bool grabFails;
        Ending ending;
    };
    const Case cases[] = {
        {"found by the step", Step::interrupted, false, Ending::pointerTaken},
        {"found after the step", Step::read, false, Ending::pointerTaken},
        {"the program stops answering", Step::unanswered, false, Ending::unanswered},
        {"the grab fails", Step::read, true, Ending::captureFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        moves = true;
        showPageAt(0);
        source.setDenied(false);
        input.setOutcome(Step::read);
        const std::size_t before = input.scrolls().size();
        const int ended = input.scrollingEnded();
        onScroll = [&] {
            if (input.scrolls().size() - before != 3)
                return;
            input.setHeld(true);
            input.setOutcome(c.outcome);
            source.setDenied(c.grabFails);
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
        input.setHeld(false);
        ASSERT_TRUE(stitched);
        EXPECT_TRUE(awaited) << "handed over while the pointer was held";
        EXPECT_EQ(endedWhileHeld, 0);
        EXPECT_EQ(input.scrollingEnded() - ended, 1);
        EXPECT_EQ(input.scrolls().size() - before, 3u);
        EXPECT_EQ(stitched->height(), 300 + 2 * 60);
        EXPECT_EQ(differingRows(*stitched, 100), 0);
        EXPECT_EQ(ending, c.ending);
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
    EXPECT_EQ(ending, Ending::answersTooSlow);
    EXPECT_EQ(reason, QStringLiteral("The window being scrolled responds too slowly.") + kHoldsWhatItHas);
}

// The program under the area had not repainted it after the selection when the first frame was
// taken (its window's bare ground shows; where the overlay froze the screen, the first frame holds
// what the user saw there instead). The capture waits for the program before it scrolls: once it
// has painted, the page is followed from what it shows then; if it has not within the bound on one
// answer, nothing is scrolled, and the first frame is the result, with word of why.
TEST_F(ScrollingCaptureTest, aPageNotRepaintedWhenItsFirstFrameWasTakenIsAwaitedBeforeItScrolls)
{
    QImage ground(page.width(), QGuiApplication::primaryScreen()->geometry().height(), QImage::Format_RGB32);
    ground.fill(QColor(0xf6, 0xf5, 0xf4));
    using LateRepaint = ScreenSource::LateRepaint;

    source.setFrameBuffer(ground);
    source.setLateRepaint(LateRepaint::repainted, [this] { showPageAt(0); });
    const ImageRef followed = run();
    ASSERT_TRUE(followed);
    EXPECT_EQ(followed->height(), 300 + 50 * 60) << "followed to the step limit, from the page's first paint";
    EXPECT_EQ(differingRows(*followed, 100), 0) << "no row of the bare ground";
    EXPECT_EQ(ending, Ending::stepLimit);

    log.clear();
    const std::size_t scrolled = input.scrolls().size();
    source.setFrameBuffer(ground);
    source.setLateRepaint(LateRepaint::notRepainted);
    const ImageRef unpainted = run();
    ASSERT_TRUE(unpainted);
    EXPECT_EQ(unpainted->size(), QSize(400, 300)) << "the first frame alone";
    EXPECT_EQ(input.scrolls().size(), scrolled) << "a page that has not painted is not scrolled";
    EXPECT_EQ(ending, Ending::notRepainted);
    EXPECT_EQ(reason, QStringLiteral("The window being scrolled did not repaint in time.") + kHoldsWhatItHas);
    EXPECT_EQ(log,
              std::vector<QString>{QStringLiteral(
                  "[Zandrel] Scrolling capture failed: the program under the area did not repaint it in time")});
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
    EXPECT_EQ(ending, Ending::captureFailed);
    EXPECT_EQ(reason, QStringLiteral("The screen could not be captured.") + kHoldsWhatItHas);

    // The first frame: nothing to hand over, and the user is told so.
    log.clear();
    EXPECT_FALSE(run());
    EXPECT_EQ(ending, Ending::captureFailed);
    EXPECT_EQ(reason, QStringLiteral("The screen could not be captured."));
    EXPECT_EQ(log.size(), 1u);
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
