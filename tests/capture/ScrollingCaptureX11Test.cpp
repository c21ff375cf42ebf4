// Scrolling capture end to end on a real X server: a Qt scroll area shows a long web-like page
// under a sticky header that does not scroll, the area is selected with an XTest drag across
// both, XTest wheel steps scroll the page, and the stitched image must be the header once and
// then the page's rows: a web-like page, and one whose text ends well above its footer. Writes
// scroll-e2e*.png for people to look at.
//
// The window lives in this process, so how soon it takes a wheel step and repaints depends on how
// loaded the machine is. Each wheel step therefore reports only once the page has taken it and
// the screen shows the page at its new place: a repaint later than the capture's settle time
// would otherwise end the capture early, as if the page had stopped moving.
#include "capture/ScrollingCapture.h"

#include "capture/AreaSelectionOverlay.h"
#include "platform/x11/X11CaptureAccess.h"
#include "platform/x11/screen/X11ScreenSource.h"
#include "platform/x11/screen/X11SyntheticInput.h"

#include "CaptureTestSupport.h"
#include "WebPage.h"
#include "WheelThrough.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>

namespace zandrel {
namespace {

using namespace test;
using namespace test::x11;
using Clock = std::chrono::steady_clock;
using Step = platform::SyntheticInput::Step;

SelectionView* shownSelection()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = dynamic_cast<SelectionView*>(w);
            v && v->isVisible() && v->windowHandle() && v->windowHandle()->isExposed())
            return v;
    return nullptr;
}

// A scroll area whose top margin holds a header that stays put, as a web page's sticky header.
// Counts the wheel steps it has taken.
class StickyHeaderPage : public QScrollArea {
public:
    StickyHeaderPage(const QImage& page, const QImage& header)
    {
        setWindowFlags(Qt::FramelessWindowHint);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        auto* content = new QLabel;
        content->setPixmap(QPixmap::fromImage(page));
        content->setContentsMargins(0, 0, 0, 0);
        setWidget(content);
        // Three lines a wheel click: 120 rows a step.
        verticalScrollBar()->setSingleStep(40);
        viewport()->setCursor(Qt::BlankCursor);
        m_header = new QLabel(this);
        m_header->setPixmap(QPixmap::fromImage(header));
        m_header->setGeometry(0, 0, header.width(), header.height());
        setViewportMargins(0, header.height(), 0, 0);
    }

    int wheelSteps() const { return m_wheelSteps; }

protected:
    void wheelEvent(QWheelEvent* event) override
    {
        QScrollArea::wheelEvent(event);
        ++m_wheelSteps;
    }

private:
    QLabel* m_header = nullptr;
    int m_wheelSteps = 0;
};

// Each step reports once the page has taken it and `areaPx` of the screen shows what `shows`
// says for the page's new scroll position, or after a bound only a hang reaches: then counted
// as unsettled, or as lost when the page never took the click.
class SettledWheel : public WheelThrough {
public:
    SettledWheel(platform::SyntheticInput& wheel, const StickyHeaderPage& page, QRect areaPx,
                 std::function<QImage(int offset)> shows)
        : WheelThrough(wheel), m_page(page), m_areaPx(areaPx), m_shows(std::move(shows))
    {
    }

    // Waits until the screen shows the page at its current scroll position.
    bool settled()
    {
        return waitUntil(
            [&] { return differingRows(rawGrab(m_areaPx), m_shows(m_page.verticalScrollBar()->value())) == 0; },
            kBoundMs);
    }
    int unsettledSteps() const { return m_unsettled; }
    int lostClicks() const { return m_lost; }

protected:
    void posting() override { m_taken = m_page.wheelSteps(); }
    void settle(const Result<Step>& step) override
    {
        if (!step || (*step != Step::read && *step != Step::posted))
            ++m_unsettled;
        else if (!waitUntil([&] { return m_page.wheelSteps() > m_taken; }, kBoundMs))
            ++m_lost;
        else if (!settled())
            ++m_unsettled;
    }

private:
    static constexpr int kBoundMs = 30'000;
    const StickyHeaderPage& m_page;
    QRect m_areaPx;
    std::function<QImage(int offset)> m_shows;
    int m_taken = 0, m_unsettled = 0, m_lost = 0;
};

// Runs `capture`, selects from `from` to `to` (root pixels) with an XTest drag once the overlay
// is up, and gives what the capture returned, or nothing when it did not end within 240 s.
std::optional<ImageRef> captureSelecting(ScrollingCapture& capture, QPoint from, QPoint to)
{
    std::optional<ImageRef> result;
    bool done = false;
    auto run = [](ScrollingCapture* c, std::optional<ImageRef>* out, bool* d) -> QCoro::Task<> {
        out->emplace(co_await c->start());
        *d = true;
    };
    run(&capture, &result, &done);
    if (!waitUntil([] { return shownSelection() != nullptr; }, 30'000))
        return std::nullopt;
    // The overlay grabs the pointer as it is shown: the drag follows once the server has handled
    // that (a round trip), whatever the time it took.
    syncWith(*qApp);
    fakeDrag(from, to);
    fakeMotion(QPoint(5, 5)); // the pointer off the area, where the wheel steps put it back
    if (!waitUntil([&] { return done; }, 240'000))
        return std::nullopt;
    return result;
}

// Selects 500 x 400 of the window from the header's row 10 (62 rows of header over 338 of the
// page), scrolls to the page's end with wheel steps of 120 rows and compares the stitch with the
// header once and then the page's rows; keeps it as `artifact`.
void scrollThroughAWindow(const QImage& page, const QString& artifact)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run under scripts/x-session)";
    if (screenScale() != 1.0)
        GTEST_SKIP() << "compares image rows one to one with screen pixels";
    auto source = std::move(platform::x11::X11ScreenSource::open().value());
    platform::x11::X11CaptureAccess access;
    auto input = std::move(platform::x11::X11SyntheticInput::open(*source).value());

    const QImage header = stickyHeader(620);
    StickyHeaderPage window(page, header);
    window.setGeometry(100, 100, 620, 480);
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 30'000));
    const QPoint windowPx = window.mapToGlobal(QPoint(0, 0)) - primaryOrigin();
    const int viewRows = window.viewport()->height();
    ASSERT_EQ(viewRows, 480 - header.height());
    const QPoint from = windowPx + QPoint(20, 10), to = from + QPoint(500, 400);
    const int headerRows = header.height() - 10;
    // What the selected area shows with the page scrolled by `offset` rows.
    auto shows = [&](int offset) {
        QImage area(500, 400, QImage::Format_RGB32);
        QPainter p(&area);
        p.drawImage(QPoint(0, 0), header, QRect(20, 10, 500, headerRows));
        p.drawImage(QPoint(0, headerRows), page, QRect(20, offset, 500, 400 - headerRows));
        return area;
    };
    SettledWheel wheel(*input, window, QRect(from, to - QPoint(1, 1)), shows);
    ASSERT_TRUE(wheel.settled()) << "the window's first paint never reached the screen";

    ScrollingCapture capture(*source, access, wheel);
    // Each wheel step returns with the screen settled: nothing is left to wait for.
    capture.settleTime = std::chrono::milliseconds(0);
    const std::optional<ImageRef> result = captureSelecting(capture, from, to);
    ASSERT_TRUE(result.has_value()) << "the capture did not end";
    EXPECT_EQ(wheel.unsettledSteps(), 0) << "a wheel step the page did not take or repaint within 30 s";
    EXPECT_EQ(wheel.lostClicks(), 0) << "wheel clicks the page never took";
    ASSERT_TRUE(result && *result);
    const QImage stitched = **result;
    stitched.save(artifactDir() + QLatin1Char('/') + artifact);

    const int end = window.verticalScrollBar()->maximum();
    EXPECT_EQ(window.verticalScrollBar()->value(), end) << "scrolled to the end";
    EXPECT_EQ(end, page.height() - viewRows);
    const int pageRows = end + 400 - headerRows;
    QImage expected(500, headerRows + pageRows, QImage::Format_RGB32);
    QPainter p(&expected);
    p.drawImage(QPoint(0, 0), header, QRect(20, 10, 500, headerRows));
    p.drawImage(QPoint(0, headerRows), page, QRect(20, 0, 500, pageRows));
    p.end();
    EXPECT_EQ(stitched.size(), expected.size());
    EXPECT_EQ(differingRows(stitched, expected), 0);
}

TEST(ScrollingCaptureX11, stitchesAPageUnderAStickyHeaderIntoTheHeaderOnceAndThePageRows)
{
    scrollThroughAWindow(webPage(600, 3).image, QStringLiteral("scroll-e2e.png"));
}

// The page's text ends 324 rows above its dark footer: the last screens share only blank rows.
TEST(ScrollingCaptureX11, followsAPageWhoseLastScreensAreBlankToItsFooter)
{
    scrollThroughAWindow(blankBeforeFooterPage(600, 300), QStringLiteral("scroll-e2e-blank-before-footer.png"));
}

// Another program shows a page and reads its events late: on each wheel click it sleeps half a
// second before it reads on, as a busy program on a loaded machine does. Each
// wheel step reports once the screen shows the page scrolled by as many clicks as the program
// had read when the step reported, so what counts is whether the step waited for the program
// to read the click, never how soon anything is painted.
class LateProgramWheel : public WheelThrough {
public:
    LateProgramWheel(platform::SyntheticInput& wheel, QProcess& program, QRect areaPx,
                     std::function<QImage(int clicks)> shows)
        : WheelThrough(wheel), m_program(program), m_areaPx(areaPx), m_shows(std::move(shows))
    {
    }

    // Wheel clicks the program has read so far.
    int clicks()
    {
        while (m_program.waitForReadyRead(0)) {}
        while (m_program.canReadLine())
            m_clicks = m_program.readLine().trimmed().toInt();
        return m_clicks;
    }
    bool settled()
    {
        const QImage shown = m_shows(clicks());
        return waitUntil([&] { return differingRows(rawGrab(m_areaPx), shown) == 0; }, 30'000);
    }
    int unsettledSteps() const { return m_unsettled; }
    int steps() const { return m_steps; }

protected:
    void posting() override { ++m_steps; }
    void settle(const Result<Step>&) override
    {
        if (!settled())
            ++m_unsettled;
    }

private:
    QProcess& m_program;
    QRect m_areaPx;
    std::function<QImage(int clicks)> m_shows;
    int m_clicks = 0, m_unsettled = 0, m_steps = 0;
};

TEST(ScrollingCaptureX11, followsAProgramThatTakesEachWheelClickLateToItsPagesEnd)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run under scripts/x-session)";
    if (screenScale() != 1.0)
        GTEST_SKIP() << "compares image rows one to one with screen pixels";
    auto source = std::move(platform::x11::X11ScreenSource::open().value());
    platform::x11::X11CaptureAccess access;
    auto input = std::move(platform::x11::X11SyntheticInput::open(*source).value());

    const QRect window(100, 100, 600, 480);
    const int pageRows = 1400;
    const QImage page = webPage(window.width(), 2).image.copy(0, 0, window.width(), pageRows);
    ASSERT_EQ(page.height(), pageRows);
    QProcess program;
    program.start(QCoreApplication::applicationDirPath() + QStringLiteral("/zandrel-slow-page"),
                  {QString::number(window.x()), QString::number(window.y()), QString::number(window.width()),
                   QString::number(window.height()), QString::number(pageRows), QStringLiteral("500")});
    ASSERT_TRUE(waitUntil([&] { return program.canReadLine(); }, 30'000)) << "the page's program did not start";
    ASSERT_NE(program.readLine().trimmed().toUInt(), 0u);

    const QPoint from = window.topLeft() - primaryOrigin() + QPoint(20, 20), to = from + QPoint(500, 400);
    const int end = pageRows - window.height();
    auto shows = [&](int clicks) { return page.copy(20, std::min(clicks * 120, end) + 20, 500, 400); };
    LateProgramWheel wheel(*input, program, QRect(from, to - QPoint(1, 1)), shows);
    ASSERT_TRUE(wheel.settled()) << "the page's first paint never reached the screen";

    ScrollingCapture capture(*source, access, wheel);
    capture.settleTime = std::chrono::milliseconds(0);
    const std::optional<ImageRef> result = captureSelecting(capture, from, to);
    program.closeWriteChannel();
    ASSERT_TRUE(result.has_value()) << "the capture did not end";
    EXPECT_EQ(wheel.unsettledSteps(), 0) << "the screen did not show where the page said it was within 30 s";
    ASSERT_TRUE(*result);
    const QImage stitched = **result;
    stitched.save(artifactDir() + QStringLiteral("/scroll-e2e-late-program.png"));

    EXPECT_EQ(wheel.clicks(), wheel.steps()) << "every wheel click reached the page";
    EXPECT_GE(wheel.clicks() * 120, end) << "scrolled to the end";
    const QImage expected = page.copy(20, 20, 500, end + 400);
    EXPECT_EQ(stitched.size(), expected.size());
    EXPECT_EQ(differingRows(stitched, expected), 0);
    if (!program.waitForFinished(10'000))
        program.kill();
}

} // namespace
} // namespace zandrel
