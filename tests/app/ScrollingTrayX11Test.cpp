// Scrolling capture started as a user starts it: the tray icon's menu, "Scrolling Capture", a drag,
// default settings (the pointer is drawn into captures), over a page in another program. The
// result is the page row for row with the pointer once; a program that stops answering holds up
// neither the tray nor the capture past the bound on one answer; the tray's menu opened
// mid-capture opens where the user clicked, no click of the user's reaches the page, and the
// capture delivers what it has; whatever ends it, it delivers only once the menu is closed, and a
// capture that stopped short of the page's end says why. A scrolling or a text capture over a
// program that paints late after the selection overlay went (its window filled with its bare
// background meanwhile) waits for the program's own paint. Writes scroll-tray*.png for people to
// look at.
//
// The page's program runs at scale 1 whatever this process runs at, so its rows are the test's
// own image's rows in device pixels.
#include "app/AppDelegate.h"
#include "app/DelegateParts.h"
#include "app/QuickSave.h"
#include "app/StatusBarController.h"

#include "base/SystemLog.h"
#include "capture/AreaSelectionOverlay.h"
#include "capture/ScreenCaptureManager.h"
#include "capture/ScrollingCapture.h"
#include "ocr/OCRResultPanelController.h"
#include "panel/history/CaptureHistory.h"
#include "platform/x11/X11CaptureAccess.h"
#include "platform/x11/X11WindowManagerHints.h"
#include "platform/x11/screen/X11ScreenSource.h"
#include "platform/x11/screen/X11SyntheticInput.h"
#include "settings/SettingsStore.h"
#include "support/PixelCompare.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include "../capture/CaptureTestSupport.h"
#include "../capture/WebPage.h"
#include "../capture/WheelThrough.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>

namespace zandrel {
namespace {

using namespace test;
using namespace test::x11;

qint64 steadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A page in a window of another program (zandrel-slow-page), at scale 1, ended on destruction.
class PageProgram {
public:
    PageProgram(QRect geometry, const QImage& page, const QStringList& options, int delayMs = 0) : m_page(page)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(ZANDREL_SLOW_PAGE),
                        QStringList{QString::number(geometry.x()), QString::number(geometry.y()),
                                    QString::number(geometry.width()), QString::number(geometry.height()),
                                    QString::number(page.height()), QString::number(delayMs)} +
                            options);
        waitUntil([&] { return m_process.canReadLine() || m_process.state() == QProcess::NotRunning; }, 60'000);
        m_shown = m_process.readLine().trimmed().toUInt() != 0;
    }
    ~PageProgram()
    {
        resume();
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(10'000))
            m_process.kill();
    }
    PageProgram(const PageProgram&) = delete;
    PageProgram& operator=(const PageProgram&) = delete;

    bool shown() const { return m_shown; }
    // The lines the program wrote to standard error so far.
    QStringList messages()
    {
        m_messages += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_messages.split(u'\n', Qt::SkipEmptyParts);
    }
    // Wheel clicks the program has read so far.
    int clicks()
    {
        m_process.waitForReadyRead(0);
        while (m_process.canReadLine())
            m_clicks = m_process.readLine().trimmed().toInt();
        return m_clicks;
    }
    // Other buttons the program has read pressed ("press 1" lines).
    QStringList presses() { return messages().filter(QRegularExpression(QStringLiteral("^press "))); }
    // When the program stopped itself, in milliseconds of the steady clock; 0 while it runs.
    qint64 stoppedAt()
    {
        const QStringList stops = messages().filter(QRegularExpression(QStringLiteral("^stop ")));
        return stops.isEmpty() ? 0 : stops.front().section(u' ', 1).toLongLong();
    }
    void resume() { ::kill(pid_t(m_process.processId()), SIGCONT); }
    qint64 processId() const { return m_process.processId(); }
    // Whether `rootPx` shows the page from its pixel `pageAt` on, waiting for the program to paint.
    bool shows(const QRect& rootPx, QPoint pageAt)
    {
        const QImage expected = m_page.copy(QRect(pageAt, rootPx.size()));
        return waitUntil([&] { return differingRows(rawGrab(rootPx), expected) == 0; }, 30'000);
    }

private:
    QProcess m_process;
    QImage m_page;
    bool m_shown = false;
    int m_clicks = 0;
    QString m_messages;
};

// Rows in which `result` differs from the page's `expected` rows, leaving out where the pointer
// may rest at the drag's end over the first frame: which pointer it shows there depends on
// whether the server had taken the selection overlay down when the first frame was grabbed.
int differingRowsBesideTheDragEnd(const QImage& result, const QImage& expected, QPoint dragEnd)
{
    QImage compared = result.convertToFormat(QImage::Format_RGB32);
    const QRect reach(dragEnd - QPoint(32, 32), QSize(64, 64));
    QPainter(&compared).drawImage(reach.topLeft(), expected, reach);
    return differingRows(compared, expected);
}

// The tray's wheel: each step that reached the page reports once `painted` has seen the page's
// program paint what it read (a loaded machine, a compositor, paint later than the capture's
// settle time, which these tests are not about); the others report at once.
class PaintedWheel : public WheelThrough {
public:
    using WheelThrough::WheelThrough;
    std::function<void()> painted;

protected:
    void settle(const Result<Step>& step) override
    {
        if (painted && step && (*step == Step::read || *step == Step::posted))
            painted();
    }
};

class ScrollingTrayX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display with a tray (run under scripts/x-session)";
        m_source = platform::x11::X11ScreenSource::open().value();
        m_input = std::move(platform::x11::X11SyntheticInput::open(*m_source).value());
        m_wheel = std::make_unique<PaintedWheel>(*m_input);
        // Settings as a new user has them: the pointer is drawn into captures.
        m_store = std::make_unique<SettingsStore>(m_dir.filePath(QStringLiteral("Zandrel.conf")));
        ASSERT_TRUE(m_store->showCursor());
        m_history = std::make_unique<CaptureHistory>(m_dir.filePath(QStringLiteral("History")));
        m_delegate = std::make_unique<AppDelegate>(
            AppDelegate::Platform{*m_source, m_access, m_wheel.get(), &m_hints},
            m_parts.services(*m_store,
                             std::make_unique<QuickSave>(*m_store, m_dir.filePath(QStringLiteral("Pictures")),
                                                         &QDateTime::currentDateTimeUtc, [] {}),
                             m_history.get(), [this](const QString& title, const QString& message) {
                                 m_told << title + QStringLiteral(": ") + message;
                             }));
        SystemLog::setSink([this](const QString& line) { m_log << line; });
        m_delegate->applicationDidFinishLaunching();
        // Docked, and laid out in the tray's panel: the icon's first place is the panel's corner.
        ASSERT_TRUE(waitUntil(
            [&] { return iconRect().isValid() && rootRect(trayWindow()).contains(iconRect().center()); }, 30'000))
            << "the icon never docked";
    }

    void TearDown() override
    {
        if (QMenu* menu = shownMenu())
            menu->close();
        m_delegate.reset();
        SystemLog::setSink({});
        spin(50);
    }

    StatusBarController* controller() const { return m_delegate ? m_delegate->statusBarController() : nullptr; }
    ImageRef captured() const { return m_delegate->captureManager()->capturedImage(); }

    // Points of this process to root pixels.
    static QPoint pixels(QPointF points)
    {
        const double s = screenScale();
        return QPoint(int(points.x() * s), int(points.y() * s));
    }
    // The docked icon in root pixels; invalid until docked.
    QRect iconRect() const
    {
        const QRect r = m_delegate->statusItem()->geometry();
        if (r.isEmpty())
            return {};
        const double s = screenScale();
        return QRect(pixels(r.topLeft()), QSize(int(r.width() * s), int(r.height() * s)));
    }
    QMenu* shownMenu() const
    {
        QMenu* menu = controller() ? controller()->openMenu() : nullptr;
        return menu && menu->isVisible() ? menu : nullptr;
    }
    void click(QPoint rootPx)
    {
        fakeMotion(rootPx);
        spin(30);
        fakeButton(1, true);
        spin(30);
        fakeButton(1, false);
    }
    // The item's centre in root pixels.
    static QPoint itemCentre(QMenu& menu, const QString& title)
    {
        for (QAction* a : menu.actions())
            if (a->text() == title)
                return pixels(menu.mapToGlobal(menu.actionGeometry(a).center()));
        ADD_FAILURE() << "no item " << title.toStdString();
        return {};
    }

    // "Scrolling Capture" from the icon's menu, and a drag from `from` to `to` (root pixels) once
    // the selection overlay is up and grabbing; then the pointer rests where the drag ended.
    void startScrollingCapture(QPoint from, QPoint to) { startCapture(QStringLiteral("Scrolling Capture"), from, to); }
    // The same with the menu's `item`. With `heldPid`, that program is held still (SIGSTOP) from
    // just before the drag's release until `heldMs` after the overlay went (never, when negative:
    // the test resumes it), as a busy machine delays a program's answer to the uncovering of its
    // window.
    // `menuPx`, when given, gets where the menu lay, in root pixels.
    void startCapture(const QString& item, QPoint from, QPoint to, qint64 heldPid = 0, int heldMs = 150,
                      QRect* menuPx = nullptr)
    {
        click(iconRect().center());
        ASSERT_TRUE(waitUntil([&] { return shownMenu() != nullptr; }, 30'000)) << "the menu did not open";
        if (menuPx)
            *menuPx = QRect(pixels(shownMenu()->geometry().topLeft()), pixels(shownMenu()->geometry().bottomRight()));
        spin(150); // mapped and grabbing
        click(itemCentre(*shownMenu(), item));
        ASSERT_TRUE(waitUntil([] { return shownTopLevel<SelectionView>() != nullptr; }, 30'000))
            << "no selection overlay";
        syncWith(*qApp);
        if (heldPid <= 0) {
            fakeDrag(from, to);
            return;
        }
        fakeDrag(from, to, 6, [heldPid] { ::kill(pid_t(heldPid), SIGSTOP); });
        const bool gone = waitUntil([] { return visibleTopLevel<SelectionView>() == nullptr; }, 30'000);
        if (heldMs >= 0)
            QTimer::singleShot(heldMs, [heldPid] { ::kill(pid_t(heldPid), SIGCONT); });
        ASSERT_TRUE(gone) << "the overlay stayed";
    }
    // The capture's result, once published; null when none came within four minutes.
    ImageRef awaitCapture()
    {
        waitUntil([&] { return captured() != nullptr; }, 240'000);
        return captured();
    }

    // A web page of `cards` cards in another program's 800x480 window at (100, 100), started with
    // `options`, and the 600x400 area 20 pixels inside the window, which shows the page's top.
    struct PageUnderArea {
        static constexpr QRect window{100, 100, 800, 480};
        QImage page;
        std::unique_ptr<PageProgram> program;
        QRect areaPx{window.topLeft() + QPoint(20, 20), QSize(600, 400)};
    };
    // Whether the page's program showed its window and painted the page's top under the area.
    static bool showPage(PageUnderArea& p, int cards, const QStringList& options)
    {
        p.page = webPage(PageUnderArea::window.width(), cards).image;
        p.program = std::make_unique<PageProgram>(PageUnderArea::window, p.page, options);
        return p.program->shown() && p.program->shows(p.areaPx, QPoint(20, 20));
    }

    QTemporaryDir m_dir;
    QStringList m_log;
    // What the program told the user, "title: message".
    QStringList m_told;
    std::shared_ptr<platform::x11::X11ScreenSource> m_source;
    std::unique_ptr<platform::x11::X11SyntheticInput> m_input;
    std::unique_ptr<PaintedWheel> m_wheel;
    platform::x11::X11CaptureAccess m_access;
    platform::x11::X11WindowManagerHints m_hints;
    std::unique_ptr<SettingsStore> m_store;
    std::unique_ptr<CaptureHistory> m_history;
    DelegateParts m_parts;
    std::unique_ptr<AppDelegate> m_delegate;
};

// A page under a 72-row sticky header, with a 500-row view scrolled 100 rows a wheel click, whose
// text ends 450 rows above its dark footer; the drag goes from the header's top-left to near the
// view's bottom-right, where the pointer (a text cursor, its hot spot in its middle) then rests,
// half over the area, in every frame. The result is the header once and every page row the area
// showed, with the pointer once, where the first frame had it.
TEST_F(ScrollingTrayX11Test, APageWithThePointerRestingOverItIsCapturedRowForRowWithThePointerOnce)
{
    const QRect window(100, 100, 1000, 572);
    const QImage header = stickyHeader(window.width());
    const QImage content = blankBeforeFooterPage(window.width(), 450);
    PageProgram program(window, content, {"header=72", "blank=450", "step=100", "cursor=ibeam"});
    ASSERT_TRUE(program.shown()) << "the page's program did not show its window";
    const QRect viewPx(window.x(), window.y() + 72, window.width(), 500);
    ASSERT_TRUE(program.shows(viewPx, QPoint(0, 0))) << "the page's first paint never reached the screen";

    const QPoint from = window.topLeft(), to = window.topLeft() + QPoint(960, 560);
    const int end = content.height() - 500, areaViewRows = 560 - 72;
    m_wheel->painted = [&] {
        program.shows(QRect(viewPx.topLeft(), QSize(960, areaViewRows)),
                      QPoint(0, std::min(program.clicks() * 100, end)));
    };
    startScrollingCapture(from, to);
    const ImageRef result = awaitCapture();
    ASSERT_TRUE(result) << "the capture published nothing";
    const PointerImage pointer = rawPointer();
    result->save(artifactDir() + QStringLiteral("/scroll-tray-pointer.png"));

    QImage expected(960, 72 + end + areaViewRows, QImage::Format_RGB32);
    {
        QPainter p(&expected);
        p.drawImage(QPoint(0, 0), header, QRect(0, 0, 960, 72));
        p.drawImage(QPoint(0, 72), content, QRect(0, 0, 960, end + areaViewRows));
    }
    EXPECT_EQ(result->size(), expected.size()) << "the page's end is " << expected.height() << " rows down";
    ASSERT_TRUE(QRect(from, to).intersects(QRect(pointer.topLeft, pointer.image.size())))
        << "the pointer must rest over the area";
    // Below the first frame's rows the result shows what later frames showed there.
    const PointerImage overFirstFrame{
        pointer.image.copy(0, 0, pointer.image.width(), std::max(0, to.y() - pointer.topLeft.y())), pointer.topLeft};
    int pointerPixels = 0;
    EXPECT_EQ(mismatches(
                  result->copy(QRect(QPoint(0, 0), expected.size())), from,
                  [&](int x, int y) { return expected.pixel(x, y); }, &overFirstFrame, &pointerPixels),
              0)
        << "the page row for row, and the pointer only where the first frame had it";
    EXPECT_GT(pointerPixels, 0) << "the pointer is drawn";
    EXPECT_EQ(program.clicks(), (end + 99) / 100 + 1) << "to the end, and one click that moved nothing";
    EXPECT_TRUE(m_told.isEmpty()) << "the page's end is no early stop: " << m_told.join(u'\n').toStdString();
}

// The page's program stops (SIGSTOP) as it reads the third wheel click, so the capture's step waits
// for an answer that never comes. This process learns of the stop, clicks the icon and sees the
// menu open as soon as its main thread is free; the capture ends, logged, with the frames it has,
// within the bound on one answer of the scrolled program and a look at the page, and hands them
// over, with word of why it stopped short, once the menu is closed. Both times are measured from
// the stop and printed.
TEST_F(ScrollingTrayX11Test, AProgramThatStopsAnsweringHoldsUpNeitherTheMenuNorTheCapture)
{
    PageUnderArea p;
    ASSERT_TRUE(showPage(p, 8, {"stop=3"})) << "the page's program did not show it";
    PageProgram& program = *p.program;
    const QImage& page = p.page;
    const QRect areaPx = p.areaPx;

    m_wheel->painted = [&] { program.shows(areaPx, QPoint(20, 20 + program.clicks() * 120)); };
    startScrollingCapture(areaPx.topLeft(), areaPx.bottomRight() + QPoint(1, 1));
    ASSERT_TRUE(waitUntil([&] { return program.stoppedAt() != 0; }, 120'000))
        << "the program never stopped; it read " << program.clicks() << " clicks; the capture "
        << (captured() ? "ended" : "runs") << "; log: " << m_log.join(u'\n').toStdString();
    const qint64 stoppedAt = program.stoppedAt();
    const qint64 clickedAt = steadyMs();
    click(iconRect().center());
    ASSERT_TRUE(waitUntil([&] { return shownMenu() != nullptr; }, 60'000)) << "the menu never opened";
    const qint64 menuAt = steadyMs();
    // Ended: it waits for the menu to let the pointer go, or (wrongly) has handed its result over.
    ASSERT_TRUE(waitUntil([&] { return m_wheel->asksForFreePointer() || captured() != nullptr; }, 60'000))
        << "the capture did not end";
    const qint64 endedAt = steadyMs();
    std::printf("after the program stopped: the click came %lld ms, the menu %lld ms, the capture's end %lld ms\n",
                static_cast<long long>(clickedAt - stoppedAt), static_cast<long long>(menuAt - stoppedAt),
                static_cast<long long>(endedAt - stoppedAt));
    const qint64 bound = std::chrono::milliseconds(ScrollingCapture::answerBound).count();
    EXPECT_LT(menuAt - stoppedAt, bound) << "the menu waited for the stopped program";
    EXPECT_LT(endedAt - stoppedAt, 2 * bound);
    EXPECT_EQ(captured(), nullptr) << "the result came while the menu was open";
    spin(300); // what the result would bring up has its chance to come
    EXPECT_EQ(captured(), nullptr) << "the result came while the menu was open";
    EXPECT_TRUE(m_told.isEmpty()) << "told while the menu was open: " << m_told.join(u'\n').toStdString();
    fakeKey(0xff1b, true); // Escape
    fakeKey(0xff1b, false);
    EXPECT_TRUE(waitUntil([&] { return shownMenu() == nullptr; }, 30'000)) << "the menu takes the user's keys";

    const ImageRef result = awaitCapture();
    ASSERT_TRUE(result) << "the capture delivered nothing";
    result->save(artifactDir() + QStringLiteral("/scroll-tray-stopped-program.png"));
    EXPECT_EQ(m_log.filter(QStringLiteral("stopped answering")).size(), 1) << m_log.join(u'\n').toStdString();
    EXPECT_GE(result->height(), 400 + 2 * 120);
    EXPECT_EQ(differingRowsBesideTheDragEnd(*result, page.copy(20, 20, 600, result->height()), QPoint(600, 400)), 0);
    EXPECT_TRUE(waitUntil([&] { return !m_told.isEmpty(); }, 30'000)) << "nothing said why the capture stopped";
    EXPECT_EQ(m_told.join(u'\n').toStdString(),
              "Scrolling Capture Stopped Early: The window being scrolled stopped "
              "responding. The capture holds what was scrolled until then.");
}

// A small window (a clock) stands over the top right corner of the area and stays put while the
// page scrolls under it: no scroll explains the next frame, so the capture ends after its first
// step with its first frame. That is no page's end, and the user is told so, as the log is.
TEST_F(ScrollingTrayX11Test, ASmallWindowOverACornerOfTheAreaEndsItWithWordOfWhy)
{
    PageUnderArea p;
    ASSERT_TRUE(showPage(p, 8, {})) << "the page's program did not show it";
    PageProgram& program = *p.program;
    const QRect areaPx = p.areaPx;

    // The clock: 120 x 120 pixels, 10 inside the area's top right corner, above everything.
    QWidget clock(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint);
    clock.setAttribute(Qt::WA_ShowWithoutActivating);
    const double s = screenScale();
    const QRect clockPx(areaPx.right() - 10 - 120, areaPx.top() + 10, 120, 120);
    clock.setGeometry(QRect(QPoint(int(clockPx.x() / s), int(clockPx.y() / s)),
                            QSize(int(clockPx.width() / s), int(clockPx.height() / s))));
    QPalette palette = clock.palette();
    palette.setColor(QPalette::Window, QColor(40, 90, 160));
    clock.setPalette(palette);
    clock.setAutoFillBackground(true);
    clock.show();
    ASSERT_TRUE(waitUntil([&] { return clock.windowHandle() && clock.windowHandle()->isExposed(); }, 30'000));
    const QRect besidePx(areaPx.topLeft(), QSize(400, 400));
    ASSERT_TRUE(program.shows(besidePx, QPoint(20, 20)));

    m_wheel->painted = [&] { program.shows(besidePx, QPoint(20, 20 + program.clicks() * 120)); };
    startScrollingCapture(areaPx.topLeft(), areaPx.bottomRight() + QPoint(1, 1));
    const ImageRef result = awaitCapture();
    ASSERT_TRUE(result) << "the capture delivered nothing";
    result->save(artifactDir() + QStringLiteral("/scroll-tray-small-window.png"));
    EXPECT_EQ(program.clicks(), 1) << "it ends at the first step that the clock does not follow";
    EXPECT_EQ(result->height(), 400);
    EXPECT_TRUE(waitUntil([&] { return !m_told.isEmpty(); }, 30'000)) << "nothing said why the capture stopped";
    EXPECT_EQ(m_told.join(u'\n').toStdString(),
              "Scrolling Capture Stopped Early: The frames did not line up: something in the area did not scroll "
              "with the page, such as a window over it or moving content. The capture holds what was scrolled until "
              "then.");
    EXPECT_EQ(m_log.filter(QStringLiteral("Scrolling capture failed")).size(), 1) << m_log.join(u'\n').toStdString();
}

// Mid-capture the user moves the pointer onto the icon and clicks, just as the page's program
// takes the second wheel click (the click comes from another program, xdotool, as from the
// user's mouse): the menu opens where the user clicked, by the icon, over the area; no click
// reaches the page's program, and the capture ends with the frames it has, none showing the
// menu. It hands them over once the menu is closed: a window that comes up for the result
// meanwhile would have the window manager restack its windows, which buries the open menu under
// the page.
TEST_F(ScrollingTrayX11Test, TheMenuOpenedMidCaptureOpensByTheIconAndTheCaptureDeliversWhatItHas)
{
    const QPoint icon = iconRect().center();
    // The area's right part lies under the corner where the menu opens, at scale 1 and 2; its
    // left part, where the test sees the page's paints, beside the menu.
    const QRect window(icon.x() - 1300, icon.y() - 40 - 480, 1200, 480);
    const QImage page = webPage(window.width(), 8).image;
    PageProgram program(window, page, {"click=2"});
    ASSERT_TRUE(program.shown());
    const QRect areaPx(window.topLeft() + QPoint(20, 20), QSize(1100, 400));
    const QRect paintedPx(areaPx.topLeft(), QSize(400, 400));
    ASSERT_TRUE(program.shows(areaPx, QPoint(20, 20)));

    m_wheel->painted = [&] { program.shows(paintedPx, QPoint(20, 20 + program.clicks() * 120)); };
    startScrollingCapture(areaPx.topLeft(), areaPx.bottomRight() + QPoint(1, 1));
    fakeMotion(icon);
    ASSERT_TRUE(waitUntil([&] { return shownMenu() != nullptr; }, 60'000))
        << "the menu never opened; the page's program read " << program.clicks()
        << " wheel clicks and said: " << program.messages().join(u',').toStdString();
    QMenu* menu = shownMenu();
    const QRect menuPx(pixels(menu->geometry().topLeft()), pixels(menu->geometry().bottomRight()));
    EXPECT_TRUE(menuPx.adjusted(-40, -40, 40, 40).contains(icon))
        << "the menu opens where the user clicked: it lies at (" << menuPx.x() << ", " << menuPx.y() << ") to ("
        << menuPx.right() << ", " << menuPx.bottom() << "), the click was at (" << icon.x() << ", " << icon.y() << ")";
    ASSERT_TRUE(menuPx.intersects(areaPx) && !menuPx.intersects(paintedPx))
        << "the menu must open over the area's right part";

    ASSERT_TRUE(
        waitUntil([&] { return (shownMenu() && m_wheel->asksForFreePointer()) || captured() != nullptr; }, 60'000))
        << "the capture went on scrolling under the open menu";
    EXPECT_EQ(captured(), nullptr) << "the result came while the menu was open";
    spin(300); // what the result would bring up has its chance to come
    EXPECT_EQ(captured(), nullptr) << "the result came while the menu was open";
    EXPECT_TRUE(program.presses().isEmpty())
        << "a click of the user's reached the page: " << program.presses().join(u',').toStdString();
    EXPECT_TRUE(m_told.isEmpty()) << "told while the menu was open: " << m_told.join(u'\n').toStdString();
    fakeKey(0xff1b, true); // Escape
    fakeKey(0xff1b, false);
    EXPECT_TRUE(waitUntil([&] { return shownMenu() == nullptr; }, 30'000)) << "the menu takes the user's keys";

    const ImageRef result = awaitCapture();
    ASSERT_TRUE(result) << "the capture delivered nothing";
    result->save(artifactDir() + QStringLiteral("/scroll-tray-menu.png"));
    EXPECT_GE(result->height(), 400 + 120) << "the first step's frame at least: the click came with the second";
    EXPECT_EQ(differingRowsBesideTheDragEnd(*result, page.copy(20, 20, 1100, result->height()), QPoint(1100, 400)), 0)
        << "the page's rows, without the menu";
    EXPECT_EQ(m_told.join(u'\n').toStdString(),
              "Scrolling Capture Stopped Early: Another window took hold of the mouse pointer, as an open menu does. "
              "The capture holds what was scrolled until then.");
}

// A page whose window has a background colour, as a browser's has, in a program held still from
// just before the drag's release until 150 ms after the overlay went: the server fills the
// uncovered window with that colour at once, and the capture's first frame waits for the
// program's own paint. The result is the whole page, row for row, not one frame of background.
TEST_F(ScrollingTrayX11Test, APageWhoseProgramPaintsLateAfterTheOverlayIsCapturedWhole)
{
    PageUnderArea p;
    ASSERT_TRUE(showPage(p, 2, {"ground=#f6f5f4"})) << "the page's program did not show it";
    PageProgram& program = *p.program;
    const QImage& page = p.page;
    const QRect areaPx = p.areaPx;

    const int end = page.height() - PageUnderArea::window.height();
    m_wheel->painted = [&] { program.shows(areaPx, QPoint(20, 20 + std::min(program.clicks() * 120, end))); };
    startCapture(QStringLiteral("Scrolling Capture"), areaPx.topLeft(), areaPx.bottomRight() + QPoint(1, 1),
                 program.processId());
    const ImageRef result = awaitCapture();
    ASSERT_TRUE(result) << "the capture published nothing";
    result->save(artifactDir() + QStringLiteral("/scroll-tray-late-paint.png"));
    EXPECT_EQ(result->width(), 600);
    EXPECT_EQ(result->height(), end + 400) << "to the page's end";
    EXPECT_EQ(differingRowsBesideTheDragEnd(*result, page.copy(20, 20, 600, end + 400), QPoint(600, 400)), 0)
        << "the page row for row";
    EXPECT_TRUE(m_log.filter(QStringLiteral("not repainted")).isEmpty()) << m_log.join(u'\n').toStdString();
}

// The same page's program held still for 1.5 s from the overlay's going, past the bound of the
// capture's wait for its paint: the first frame takes the page as the overlay showed it, which the
// log says, and the capture waits for the program to paint before it scrolls. The result is the
// whole page, row for row, and nothing is told: it reached the page's end.
TEST_F(ScrollingTrayX11Test, APageWhoseProgramIsHeldPastTheRepaintWaitIsCapturedAsTheUserSawIt)
{
    PageUnderArea p;
    ASSERT_TRUE(showPage(p, 2, {"ground=#f6f5f4"})) << "the page's program did not show it";
    PageProgram& program = *p.program;
    const QImage& page = p.page;
    const QRect areaPx = p.areaPx;
    const bool uncovers = !m_source->compositingActive();

    const int end = page.height() - PageUnderArea::window.height();
    m_wheel->painted = [&] { program.shows(areaPx, QPoint(20, 20 + std::min(program.clicks() * 120, end))); };
    startCapture(QStringLiteral("Scrolling Capture"), areaPx.topLeft(), areaPx.bottomRight() + QPoint(1, 1),
                 program.processId(), 1500);
    const ImageRef result = awaitCapture();
    ASSERT_TRUE(result) << "the capture published nothing";
    result->save(artifactDir() + QStringLiteral("/scroll-tray-held-past-wait.png"));
    EXPECT_EQ(result->width(), 600);
    EXPECT_EQ(result->height(), end + 400) << "to the page's end";
    EXPECT_EQ(differingRowsBesideTheDragEnd(*result, page.copy(20, 20, 600, end + 400), QPoint(600, 400)), 0)
        << "the page row for row";
    EXPECT_EQ(m_log.filter(QStringLiteral("is taken from the screen as that window showed it")).size(),
              uncovers ? 1 : 0)
        << m_log.join(u'\n').toStdString();
    EXPECT_TRUE(m_log.filter(QStringLiteral("Scrolling capture")).isEmpty()) << m_log.join(u'\n').toStdString();
    EXPECT_TRUE(m_told.isEmpty()) << m_told.join(u'\n').toStdString();
}

// Held past the bound on one answer as well, the program is not scrolled at all: the result is the
// page as the user saw it when the selection ended, and the user is told why it stopped there.
TEST_F(ScrollingTrayX11Test, APageWhoseProgramNeverRepaintsIsNotScrolledAndTheUserIsToldWhy)
{
    PageUnderArea p;
    ASSERT_TRUE(showPage(p, 2, {"ground=#f6f5f4"})) << "the page's program did not show it";
    PageProgram& program = *p.program;
    const QImage& page = p.page;
    const QRect areaPx = p.areaPx;
    if (m_source->compositingActive())
        GTEST_SKIP() << "a compositing manager uncovers nothing: the program's window never needs to repaint";

    startCapture(QStringLiteral("Scrolling Capture"), areaPx.topLeft(), areaPx.bottomRight() + QPoint(1, 1),
                 program.processId(), -1);
    const ImageRef result = awaitCapture();
    program.resume();
    ASSERT_TRUE(result) << "the capture published nothing";
    result->save(artifactDir() + QStringLiteral("/scroll-tray-never-repaints.png"));
    EXPECT_EQ(result->size(), QSize(600, 400)) << "the first frame alone";
    EXPECT_EQ(differingRowsBesideTheDragEnd(*result, page.copy(20, 20, 600, 400), QPoint(600, 400)), 0)
        << "the page as the user saw it, not its bare background";
    EXPECT_EQ(program.clicks(), 0) << "a page that has not painted is not scrolled";
    EXPECT_TRUE(waitUntil([&] { return !m_told.isEmpty(); }, 30'000)) << "nothing said why the capture stopped";
    EXPECT_EQ(m_told.join(u'\n').toStdString(),
              "Scrolling Capture Stopped Early: The window being scrolled did not repaint in time. The capture holds "
              "what was scrolled until then.");
    EXPECT_EQ(m_log.filter(QStringLiteral("did not repaint it in time")).size(), 1) << m_log.join(u'\n').toStdString();
}

// Text and area captures from the tray's menu over a terminal (its window filled white by the
// server when uncovered) held still from just before the drag's release until a while after the
// overlay went. Held 150 ms, the capture waits for the terminal's own paint; held 1.5 s, past the
// bound of that wait, it takes the terminal as the overlay showed it, and the log says so. Either
// way the text goes onto the clipboard, not "No text found", and the area's capture shows the
// terminal's lines, not its bare background.
TEST_F(ScrollingTrayX11Test, CapturesOverATerminalThatPaintsLateAfterTheOverlayShowItsText)
{
    if (!Terminal::available())
        GTEST_SKIP() << "needs xterm (scripts/bootstrap installs it)";
    const QStringList lines = {QStringLiteral("Quarterly results arrive on Monday"),
                               QStringLiteral("Invoice 2024-117 is due in 30 days")};
    const Terminal terminal(lines,
                            {QStringLiteral("-fa"), QStringLiteral("JetBrains Mono"), QStringLiteral("-fs"),
                             QStringLiteral("12"), QStringLiteral("-bg"), QStringLiteral("white"),
                             QStringLiteral("-fg"), QStringLiteral("black"), QStringLiteral("-geometry"),
                             QStringLiteral("44x3+160+140")});
    const std::uint32_t xterm = terminal.xid();
    ASSERT_NE(xterm, 0u) << "the terminal's window did not show";
    const QRect areaPx = rootRect(xterm).adjusted(2, 2, -2, -2);
    // Both lines drawn: ink in the top and in the middle third.
    const auto inkInBothLines = [](const QImage& image) {
        const auto ink = [&](QRect rect) { return countPixels(image, rect, [](QRgb p) { return qGray(p) < 96; }); };
        return ink(QRect(0, 0, image.width(), image.height() / 3)) > 100 &&
            ink(QRect(0, image.height() / 3, image.width(), image.height() / 3)) > 100;
    };
    ASSERT_TRUE(waitUntil([&] { return inkInBothLines(rawGrab(areaPx)); }, 30'000))
        << "the terminal never showed its lines";
    const QImage shown = rawGrab(areaPx);
    const bool uncovers = !m_source->compositingActive();
    OCRResultPanelController& results = m_parts.textResults;

    struct Case {
        const char* item;
        int heldMs;
    };
    for (const Case& c :
         {Case{"Capture Text (OCR)", 150}, Case{"Capture Text (OCR)", 1500}, Case{"Capture Area", 1500}}) {
        SCOPED_TRACE(std::string(c.item) + ", held " + std::to_string(c.heldMs) + " ms");
        ASSERT_TRUE(waitUntil([&] { return rawGrab(areaPx) == shown; }, 30'000)) << "the terminal never repainted";
        m_log.clear();
        results.closePanelNow();
        m_delegate->captureManager()->capturedImage.set(nullptr);
        QGuiApplication::clipboard()->setText(QStringLiteral("kept"));

        const QString item = QString::fromLatin1(c.item);
        startCapture(item, areaPx.topLeft(), areaPx.bottomRight(), terminal.processId(), c.heldMs);
        if (item == QLatin1String("Capture Area")) {
            const ImageRef image = awaitCapture();
            ASSERT_TRUE(image) << "the capture published nothing";
            image->save(artifactDir() + QStringLiteral("/scroll-tray-area-held-terminal.png"));
            EXPECT_TRUE(inkInBothLines(*image)) << "the terminal's bare background";
            if (screenScale() == 1.0) {
                QImage compared = image->convertToFormat(QImage::Format_RGB32);
                const QPoint dragEnd = areaPx.bottomRight() - areaPx.topLeft();
                const QRect reach(dragEnd - QPoint(32, 32), QSize(64, 64));
                QPainter(&compared).drawImage(reach.topLeft(), shown, reach);
                EXPECT_EQ(differingRows(compared, shown.copy(QRect(QPoint(0, 0), compared.size()))), 0)
                    << "the terminal as the user saw it, beside the pointer";
            }
        } else {
            ASSERT_TRUE(
                waitUntil([&] { return results.panel() != nullptr || results.activeNotice() != nullptr; }, 60'000))
                << "the text capture showed neither its panel nor its notice";
            EXPECT_EQ(results.activeNotice(), nullptr) << "\"No text found\" over the terminal's text";
            EXPECT_EQ(pastedText().value_or(QStringLiteral("(none)")).toStdString(), lines.join(u'\n').toStdString());
        }
        const int ranOut = c.heldMs > 1000 && uncovers ? 1 : 0;
        EXPECT_EQ(m_log.filter(QStringLiteral("not repainted")).size(), ranOut) << m_log.join(u'\n').toStdString();
        EXPECT_EQ(m_log.filter(QStringLiteral("is taken from the screen as that window showed it")).size(), ranOut)
            << m_log.join(u'\n').toStdString();
    }
}

// The tray's menu, closed by the click on its item before the capture announces it, lies over a
// terminal that repaints at once: the capture's wait for what lay beneath ends with the terminal's
// paint, and no line says the screen was not repainted.
TEST_F(ScrollingTrayX11Test, AMenuClosedOverATerminalIsNoScreenLeftUnrepainted)
{
    if (!Terminal::available())
        GTEST_SKIP() << "needs xterm (scripts/bootstrap installs it)";
    // Under the corner by the icon, where the menu opens.
    const QPoint icon = iconRect().center();
    const Terminal terminal(
        {QStringLiteral("Quarterly results arrive on Monday")},
        {QStringLiteral("-geometry"),
         QStringLiteral("80x30+%1+%2").arg(std::max(0, icon.x() - 700)).arg(std::max(0, icon.y() - 600))});
    ASSERT_NE(terminal.xid(), 0u) << "the terminal's window did not show";
    const QRect terminalPx = rootRect(terminal.xid());
    ASSERT_TRUE(waitUntil(
        [&] {
            return countPixels(rawGrab(terminalPx), QRect(QPoint(0, 0), terminalPx.size()),
                               [](QRgb p) { return qGray(p) < 96; }) > 100;
        },
        30'000))
        << "the terminal never showed its line";

    QRect menuPx;
    startCapture(QStringLiteral("Capture Area"), QPoint(100, 100), QPoint(400, 300), 0, 150, &menuPx);
    ASSERT_TRUE(awaitCapture()) << "the capture published nothing";
    ASSERT_TRUE(menuPx.intersects(terminalPx)) << "the menu must have lain over the terminal";
    EXPECT_TRUE(m_log.filter(QStringLiteral("not repainted")).isEmpty()) << m_log.join(u'\n').toStdString();
}

} // namespace
} // namespace zandrel
