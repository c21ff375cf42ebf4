// The X11 screen source against a real X server (scripts/x-session): displays, the window list,
// exact pixels of area and window grabs, the pointer, vanished windows and the repaint wait.
#include "platform/x11/screen/X11ScreenSource.h"

#include "platform/x11/screen/X11MarkedRequests.h"

#include "base/SystemLog.h"

#include "support/PixelCompare.h"
#include "support/TestSupport.h"
#include "support/X11ScreenTest.h"
#include "support/X11TestSupport.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <QBitmap>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <future>
#include <mutex>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

namespace zandrel::platform {
namespace {

using namespace zandrel::test;
using namespace zandrel::test::x11;

class X11ScreenSourceTest : public X11ScreenTest {
protected:
    struct Grabbed {
        std::optional<QImage> image;
        std::optional<QString> error;
    };

    // One frame of a stream, or its start error.
    Grabbed grabOnce(const ContentFilter& filter, const StreamConfiguration& configuration, int busyMs = 0)
    {
        auto stream = source->makeStream(filter, configuration);
        std::mutex m;
        Grabbed out;
        EXPECT_TRUE(stream
                        ->addStreamOutput(StreamOutputType::screen,
                                          [&](const StreamSample& s) {
                                              std::lock_guard lock(m);
                                              if (!out.image && s.imageBuffer)
                                                  out.image = s.imageBuffer->copy();
                                          })
                        .ok());
        stream->startCapture([&](std::optional<Error> e) {
            std::lock_guard lock(m);
            if (e)
                out.error = e->description;
        });
        // A busy main thread: our windows repaint only after it returns to the event loop.
        if (busyMs)
            QThread::msleep(busyMs);
        waitUntil(
            [&] {
                std::lock_guard lock(m);
                return out.image || out.error;
            },
            5000);
        stream->stopCapture();
        stream.reset();
        return out;
    }

    // The stream's first three frames, each kept as it came (a recording's queue holds frames
    // so), in the stream's own buffers; fewer when the stream stalls.
    std::vector<QImage> holdThreeFrames(const ContentFilter& filter, const StreamConfiguration& configuration)
    {
        auto stream = source->makeStream(filter, configuration);
        std::mutex m;
        std::vector<QImage> frames;
        EXPECT_TRUE(stream
                        ->addStreamOutput(StreamOutputType::screen,
                                          [&](const StreamSample& s) {
                                              std::lock_guard lock(m);
                                              if (s.imageBuffer && frames.size() < 3)
                                                  frames.push_back(*s.imageBuffer);
                                          })
                        .ok());
        stream->startCapture([](std::optional<Error>) {});
        EXPECT_TRUE(waitUntil(
            [&] {
                std::lock_guard lock(m);
                return frames.size() == 3;
            },
            10'000));
        stream->stopCapture();
        stream.reset();
        std::lock_guard lock(m);
        return frames;
    }

    const Display& mainDisplay()
    {
        content = source->shareableContent().value();
        return content.displays.front();
    }

    // The area of a window in display-relative points, from its raw root rectangle.
    static QRectF pointsOf(const QRect& rootPx)
    {
        return QRectF(QPointF(rootPx.topLeft() - primaryOrigin()) / screenScale(),
                      QSizeF(rootPx.size()) / screenScale());
    }

    // An area at its own pixels, without the pointer.
    static StreamConfiguration wholeArea(const QRect& rootPx)
    {
        StreamConfiguration config;
        config.sourceRect = pointsOf(rootPx);
        config.width = rootPx.width();
        config.height = rootPx.height();
        config.showsCursor = false;
        return config;
    }

    // A still of an area of the main display, grabbed on another thread while this one turns its
    // event loop, where the test's timers run (one that resumes a program held still).
    Result<QImage> grabWhileTurning(const QRect& rootPx)
    {
        auto grabbed =
            std::async(std::launch::async, [this, config = wholeArea(rootPx), display = mainDisplay().displayID] {
                return source->grab(DisplayContent{display}, config);
            });
        EXPECT_TRUE(
            waitUntil([&] { return grabbed.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30'000))
            << "the grab did not end";
        return grabbed.get();
    }

    // The lines written to the system log while it lives.
    struct LoggedLines {
        LoggedLines()
        {
            SystemLog::setSink([this](const QString& line) { lines << line; });
        }
        ~LoggedLines() { SystemLog::setSink({}); }
        LoggedLines(const LoggedLines&) = delete;
        LoggedLines& operator=(const LoggedLines&) = delete;
        QStringList lines;
    };

    ShareableContent content;
};

TEST_F(X11ScreenSourceTest, mainDisplayCoversTheRootAtQtsScale)
{
    const Display& d = mainDisplay();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize rootPx = screen->geometry().size() * screen->devicePixelRatio();
    EXPECT_TRUE(d.isMain);
    EXPECT_EQ(d.frame, QRectF(QPointF(0, 0), QSizeF(rootPx) / screenScale()));
    ASSERT_TRUE(d.mode.has_value());
    EXPECT_EQ(d.mode->pixelWidth, rootPx.width());
    EXPECT_EQ(d.mode->width, int(rootPx.width() / screenScale()));
}

TEST_F(X11ScreenSourceTest, windowsComeFrontToBackWithTheirRawFramesAndOurPid)
{
    GridWindow back(Qt::red), front(Qt::blue);
    ASSERT_TRUE(back.showAndWait(QRect(100, 100, 300, 200)));
    ASSERT_TRUE(front.showAndWait(QRect(200, 150, 300, 200)));
    auto indexOf = [&](std::uint32_t id) {
        content = source->shareableContent().value();
        for (std::size_t i = 0; i < content.windows.size(); ++i)
            if (content.windows[i].windowID == id)
                return int(i);
        return -1;
    };
    ASSERT_TRUE(waitUntil([&] { return indexOf(back.xid()) >= 0 && indexOf(front.xid()) >= 0; }, 3000));
    front.raise();
    front.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return indexOf(front.xid()) < indexOf(back.xid()); }, 3000))
        << "the raised window is listed first";
    const Window& w = content.windows[std::size_t(indexOf(back.xid()))];
    EXPECT_EQ(w.frame, pointsOf(rootRect(back.xid())));
    EXPECT_EQ(w.ownerPID, std::optional<std::int64_t>(::getpid()));

    back.raise();
    back.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return indexOf(back.xid()) < indexOf(front.xid()); }, 3000));

    back.hide();
    ASSERT_TRUE(waitUntil([&] { return indexOf(back.xid()) < 0; }, 3000)) << "unmapped windows are not listed";
}

TEST_F(X11ScreenSourceTest, areaGrabReturnsTheExactDevicePixels)
{
    GridWindow grid;
    ASSERT_TRUE(grid.showAndWait(QRect(120, 90, 400, 300)));
    const QRect px = rootRect(grid.xid());
    const StreamConfiguration config = wholeArea(px);
    fakeMotion(QPoint(0, 0) + primaryOrigin()); // keep the pointer out of the way
    Grabbed g = grabOnce(DisplayContent{mainDisplay().displayID}, config);
    ASSERT_TRUE(g.image) << (g.error ? g.error->toStdString() : "no frame");
    ASSERT_EQ(g.image->size(), px.size());
    EXPECT_EQ(differingPixels(*g.image, gridColor), 0);
}

// Fields of /proc/self/status in KiB ("RssShmem", "RssAnon"): grab memory counts once the grab
// has written it and we have read it.
long statusKb(const char* field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = QByteArray(field) + ':';
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Whether at least half of the pages of [data, data + bytes) are mapped in this process and
// resident: the memory of one image itself, whatever else the process allocates or frees meanwhile
// (a repaint of a test window leaves a frame's worth in the heap that the allocator keeps).
bool residentMemory(const uchar* data, std::size_t bytes)
{
    const auto page = std::size_t(::sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(data) / page * page;
    const std::size_t pages = (reinterpret_cast<std::uintptr_t>(data) + bytes - first + page - 1) / page;
    std::vector<unsigned char> in(pages);
    // Fails with ENOMEM once any page of the range is unmapped.
    if (::mincore(reinterpret_cast<void*>(first), pages * page, in.data()) != 0)
        return false;
    return std::size_t(std::count_if(in.begin(), in.end(), [](unsigned char p) { return p & 1; })) * 2 >= pages;
}

// For the person reading a failure: the mapping of this process that holds `data`, as
// /proc/self/smaps describes it (its range and file, its resident size, its flags).
std::string mappingAt(const uchar* data)
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return "no /proc/self/smaps";
    const auto at = reinterpret_cast<std::uintptr_t>(data);
    std::string found;
    bool inside = false;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        unsigned long long start = 0, end = 0;
        char dash = 0, space = 0;
        // The first line of a mapping: "start-end perms offset device inode [path]".
        if (std::sscanf(line.constData(), "%llx%c%llx%c", &start, &dash, &end, &space) == 4 && dash == '-' &&
            space == ' ')
            inside = start <= at && at < end;
        else if (!line.startsWith("Rss:") && !line.startsWith("VmFlags:"))
            continue;
        if (inside)
            found += line.simplified().toStdString() + "; ";
    }
    return found.empty() ? "unmapped" : found;
}

TEST_F(X11ScreenSourceTest, aStillTallerThanItsStripIsExactAndItsMemoryGoesOnceStillsRest)
{
    // Wide and tall enough that the still is read in several strips at any scale: a row or strip
    // out of place, or a half of the strip read before the server filled it, shows as differing
    // pixels.
    GridWindow grid;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    ASSERT_TRUE(grid.showAndWait(QRect(screen.topLeft() + QPoint(20, 20), screen.size() - QSize(40, 80))));
    const QRect px = rootRect(grid.xid());
    const StreamConfiguration config = wholeArea(px);
    fakeMotion(QPoint(0, 0) + primaryOrigin());
    const long frameKb = long(px.width()) * px.height() * 4 / 1024;
    ASSERT_GT(frameKb, 3 * 1024) << "the still must span several strips (1 MiB each)";
    const long sharedBefore = statusKb("RssShmem");
    ASSERT_GE(sharedBefore, 0);
    std::vector<const uchar*> stills; // where each still's pixels lay
    for (int i = 0; i < 3; ++i) {
        Result<QImage> still = source->grab(DisplayContent{mainDisplay().displayID}, config);
        ASSERT_TRUE(still) << still.description().toStdString();
        ASSERT_EQ(still.value().size(), px.size());
        stills.push_back(still.value().constBits());
        EXPECT_EQ(differingPixels(still.value(), gridColor), 0);
        long clear = 0; // the padding byte of the server's pixels, which Qt would take for alpha
        for (int y = 0; y < still.value().height(); ++y) {
            const auto* row = reinterpret_cast<const quint32*>(still.value().constScanLine(y));
            clear += std::count_if(row, row + still.value().width(), [](quint32 p) { return (p >> 24) != 0xff; });
        }
        EXPECT_EQ(clear, 0);
        // At most the strip, made by the first still and kept.
        EXPECT_LT(statusKb("RssShmem") - sharedBefore, frameKb / 2) << "a still holds no frame of shared memory";
    }
    // Its own memory is kept for the next still only until stills have rested a few seconds. The
    // rest is looked for on the event loop, which has not turned since the last still: kept now.
    const auto stillBytes = std::size_t(px.width()) * std::size_t(px.height()) * 4;
    std::sort(stills.begin(), stills.end());
    stills.erase(std::unique(stills.begin(), stills.end()), stills.end());
    const auto held = [&] {
        return std::count_if(stills.begin(), stills.end(),
                             [&](const uchar* s) { return residentMemory(s, stillBytes); });
    };
    EXPECT_EQ(held(), 1) << "the last still's memory is kept for the next, an earlier one's is not";
    // Gone once seen gone: a mapping made later (a window's new backing store) may take the
    // freed addresses.
    EXPECT_TRUE(waitUntil([&] { return held() == 0; }, 60'000))
        << "still held after the stills rested: " << mappingAt(stills.back());
}

TEST_F(X11ScreenSourceTest, aBandOfTheWarmUpRowsMakesAllAWholeScreenStillIsReadThrough)
{
    // The launch reads only this band to have the first command's still read through memory that
    // is made and touched: the still after it must fault in no shared memory of its own, and the
    // band, which the launch holds for a moment, must stay small.
    const Display display = mainDisplay();
    const int widthPx = int(std::lround(display.frame.width() * screenScale()));
    const int rows = source->stillWarmUpRows(widthPx);
    ASSERT_GT(rows, 0);
    EXPECT_LE(long(rows) * widthPx * 4, 2L << 20) << rows << " rows";
    StreamConfiguration band;
    band.sourceRect = QRectF(0, 0, display.frame.width(), rows / screenScale());
    band.width = widthPx;
    band.height = rows;
    band.showsCursor = false;
    const long before = statusKb("RssShmem");
    ASSERT_GE(before, 0);
    Result<QImage> warm = source->grab(DisplayContent{display.displayID}, band);
    ASSERT_TRUE(warm) << warm.description().toStdString();
    ASSERT_EQ(warm.value().size(), QSize(widthPx, rows));
    const long afterBand = statusKb("RssShmem");
    EXPECT_GT(afterBand - before, 0) << "the band made the strip";
    StreamConfiguration whole;
    whole.showsCursor = false;
    Result<QImage> still = source->grab(DisplayContent{display.displayID}, whole);
    ASSERT_TRUE(still) << still.description().toStdString();
    ASSERT_GT(still.value().height(), 2 * rows) << "the still is read through the strip more than twice";
    EXPECT_LT(statusKb("RssShmem") - afterBand, 128) << "KiB of shared memory the whole still touched first";
}

TEST_F(X11ScreenSourceTest, aStreamsSegmentsAreAllReleasedOnceItsFramesRest)
{
    // Frames of a stream held three at a time, as a recording's queue holds them: each in a
    // segment of its own. Larger than any grab before it, so none is reused from an earlier test.
    StreamConfiguration config;
    config.sourceRect = QRectF(0, 0, 1000 / screenScale(), 700 / screenScale()); // 1000 x 700 pixels, not scaled
    config.width = 1000;
    config.height = 700;
    config.showsCursor = false;
    const long segmentKb = 1000L * 700 * 4 / 1024;
    const long before = statusKb("RssShmem");
    ASSERT_GE(before, 0);
    {
        const std::vector<QImage> frames = holdThreeFrames(DisplayContent{mainDisplay().displayID}, config);
        ASSERT_EQ(frames.size(), 3u);
        ASSERT_GE(statusKb("RssShmem") - before, 3 * segmentKb * 9 / 10) << "each frame in a segment of its own";
    }
    // Handed back, they wait in the pool; once nothing has grabbed for a few seconds, all go.
    EXPECT_TRUE(waitUntil([&] { return statusKb("RssShmem") - before < segmentKb / 2; }, 60'000))
        << "still held after the stream rested: " << statusKb("RssShmem") - before << " KiB";
}

TEST_F(X11ScreenSourceTest, anAreaGrabAtHalfSizeAveragesEachTwoByTwoBlock)
{
    // As a recording at scale 2 asks for its frames in points.
    GridWindow grid;
    ASSERT_TRUE(grid.showAndWait(QRect(120, 90, 400, 300)));
    const QRect px = rootRect(grid.xid());
    StreamConfiguration config;
    config.sourceRect = pointsOf(px);
    config.width = px.width() / 2;
    config.height = px.height() / 2;
    config.showsCursor = false;
    fakeMotion(QPoint(0, 0) + primaryOrigin());
    Grabbed g = grabOnce(DisplayContent{mainDisplay().displayID}, config);
    ASSERT_TRUE(g.image) << (g.error ? g.error->toStdString() : "no frame");
    ASSERT_EQ(g.image->size(), QSize(px.width() / 2, px.height() / 2));
    EXPECT_EQ(differingPixels(*g.image, blockAverage(gridColor, 2), 2), 0);
}

TEST_F(X11ScreenSourceTest, anOddAreaAtTheEvenSizeBelowLosesItsLastColumnAndRowNotItsSharpness)
{
    // As a recording of an odd selection asks for its frames, each side rounded down to even:
    // the frames are the area's own pixels without its last column and row, every frame alike
    // (the stream reuses its buffers).
    // An odd area in device pixels at any scale: the window's top-left 401 x 301 pixels.
    GridWindow grid;
    ASSERT_TRUE(grid.showAndWait(QRect(120, 90, 420, 320)));
    const QRect px(rootRect(grid.xid()).topLeft(), QSize(401, 301));
    ASSERT_TRUE(rootRect(grid.xid()).contains(px));
    StreamConfiguration config;
    config.sourceRect = pointsOf(px);
    config.width = 400;
    config.height = 300;
    config.showsCursor = false;
    fakeMotion(QPoint(0, 0) + primaryOrigin());
    const std::vector<QImage> frames = holdThreeFrames(DisplayContent{mainDisplay().displayID}, config);
    ASSERT_EQ(frames.size(), 3u);
    for (const QImage& frame : frames) {
        ASSERT_EQ(frame.size(), QSize(400, 300));
        EXPECT_EQ(differingPixels(frame, gridColor), 0);
    }
}

TEST_F(X11ScreenSourceTest, pointerAppearsAtItsHotspotInAreaGrabsAndNeverInWindowGrabs)
{
    GridWindow grid;
    grid.setMarkedPointer(QPoint(3, 4));
    ASSERT_TRUE(grid.showAndWait(QRect(150, 120, 300, 200)));
    const QRect px = rootRect(grid.xid());
    fakeMotion(px.topLeft() + QPoint(100, 80));
    spin(100);

    // What the server says the pointer looks like and where its hotspot is: the expectation.
    const PointerImage pointer = rawPointer();
    ASSERT_FALSE(pointer.image.isNull());

    StreamConfiguration config;
    config.sourceRect = pointsOf(px);
    config.width = px.width();
    config.height = px.height();
    Grabbed area = grabOnce(DisplayContent{mainDisplay().displayID}, config);
    ASSERT_TRUE(area.image);
    int spritePixels = 0;
    EXPECT_EQ(mismatches(*area.image, px.topLeft(), gridColor, &pointer, &spritePixels), 0);
    EXPECT_GT(spritePixels, 100) << "the magenta pointer lies inside the area";

    Grabbed window = grabOnce(WindowContent{grid.xid()}, StreamConfiguration{});
    ASSERT_TRUE(window.image) << (window.error ? window.error->toStdString() : "");
    EXPECT_EQ(countPixels(*window.image, [](QRgb c) { return (c & 0xffffff) == 0xff00ff; }), 0);
}

// A window alone on screen is read as shown; one under another window or partly off the screen
// through its own pixmap. Either way the still and a stream's frame hold the window's own pixels.
TEST_F(X11ScreenSourceTest, windowGrabShowsTheWindowsOwnPixelsAloneUnderAnotherWindowOrPartlyOffScreen)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    struct Case {
        const char* name;
        QRect at;
        bool covered;
    };
    const Case cases[] = {
        {"alone", QRect(300, 200, 320, 240), false},
        {"under another window", QRect(300, 200, 320, 240), true},
        {"partly off the screen", QRect(screen.right() - 200, 200, 320, 240), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GridWindow grid, cover(Qt::green);
        ASSERT_TRUE(grid.showAndWait(c.at));
        if (c.covered) {
            ASSERT_TRUE(cover.showAndWait(c.at.translated(100, 60)));
        }
        const QRect px = rootRect(grid.xid());
        // Off the main thread, as the capture code grabs: the window repaints into a fresh pixmap.
        auto grabbing = std::async(std::launch::async,
                                   [&] { return source->grab(WindowContent{grid.xid()}, StreamConfiguration{}); });
        waitUntil([&] { return grabbing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 5000);
        Result<QImage> still = grabbing.get();
        ASSERT_TRUE(still.ok()) << still.description().toStdString();
        Grabbed g = grabOnce(WindowContent{grid.xid()}, StreamConfiguration{});
        ASSERT_TRUE(g.image) << (g.error ? g.error->toStdString() : "");
        const std::pair<const char*, const QImage*> images[] = {{"still", &still.value()}, {"stream", &*g.image}};
        for (const auto& [kind, image] : images) {
            SCOPED_TRACE(kind);
            ASSERT_EQ(image->size(), px.size());
            EXPECT_EQ(differingPixels(*image, gridColor), 0);
        }
    }
}

// Pixels the server paints itself (a window's background, core drawing of other clients) carry a
// zero padding byte in depth 24. Drawn into an ARGB image, as the editor and every export do, a
// capture must stay opaque.
TEST_F(X11ScreenSourceTest, serverPaintedPixelsStayOpaqueWhenTheCaptureIsDrawnIntoAnArgbImage)
{
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    // A plain core window filled by the server with its background pixel, above everything.
    const QRect px(int(screen->width_in_pixels) - 160, 40, 64, 48);
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t values[] = {0x00336699u, 1u};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, std::int16_t(px.x()), std::int16_t(px.y()),
                      std::uint16_t(px.width()), std::uint16_t(px.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c, window);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // a round trip: mapped and painted
    QThread::msleep(100); // a compositing manager shows it on its next frame

    const StreamConfiguration config = wholeArea(px);
    fakeMotion(QPoint(0, 0) + primaryOrigin());
    Grabbed g = grabOnce(DisplayContent{mainDisplay().displayID}, config);
    xcb_destroy_window(c, window);
    xcb_disconnect(c);

    ASSERT_TRUE(g.image) << (g.error ? g.error->toStdString() : "no frame");
    QImage drawn(g.image->size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    QPainter(&drawn).drawImage(0, 0, *g.image);
    EXPECT_EQ(drawn.pixel(0, 0), 0xff336699u);
    EXPECT_EQ(drawn.pixel(drawn.width() - 1, drawn.height() - 1), 0xff336699u);
}

TEST_F(X11ScreenSourceTest, aWindowThatVanishedFailsTheStartWithAReason)
{
    std::uint32_t id = 0;
    {
        GridWindow gone(Qt::yellow);
        ASSERT_TRUE(gone.showAndWait(QRect(50, 50, 120, 120)));
        id = gone.xid();
    }
    sync();
    Grabbed g = grabOnce(WindowContent{id}, StreamConfiguration{});
    EXPECT_FALSE(g.image);
    ASSERT_TRUE(g.error);
    // The server's own reason, not a lost reply: the X error must reach the message.
    EXPECT_TRUE(g.error->contains(QLatin1String("no longer exists (GetGeometry: BadDrawable (9)")))
        << g.error->toStdString();
}

TEST_F(X11ScreenSourceTest, aGrabAfterOurOverlayUnmapsWaitsForWhatLayBeneath)
{
    GridWindow grid;
    ASSERT_TRUE(grid.showAndWait(QRect(200, 150, 400, 300)));
    GridWindow overlay(Qt::magenta, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    ASSERT_TRUE(overlay.showAndWait(QRect(180, 130, 440, 340)));
    const QRect px = rootRect(grid.xid());

    if (!qEnvironmentVariableIsSet("ZANDREL_TEST_NO_SETTLE"))
        source->expectRepaint(overlay.winId(), std::chrono::milliseconds(1000), QImage());
    overlay.hide();
    const StreamConfiguration config = wholeArea(px);
    Grabbed g = grabOnce(DisplayContent{mainDisplay().displayID}, config, 300);
    ASSERT_TRUE(g.image);
    EXPECT_EQ(differingPixels(*g.image, gridColor), 0) << "pixels of the unmapped overlay or of an unpainted window";
}

// A program's window with a background colour, as most programs' windows have, is filled with
// it by the X server the moment our overlay uncovers it, well before the program paints again.
// A grab after the overlay waits for the program, here one held still for 150 ms from the
// overlay's unmap, as a busy one is; whether it knows what the overlay showed of the screen (its
// frozen frame) or not, and also where the area takes in the bare root beside the window, whose
// fill is all the painting it gets. None of these waits runs out.
TEST_F(X11ScreenSourceTest, aGrabAfterOurOverlayWaitsForAProgramThatPaintsLateNotForTheFillOfItsBackground)
{
    const double s = screenScale();
    ForeignWindow program(QRect(200, 150, 400, 300), QStringLiteral("grid"), QStringLiteral("#f6f5f4"));
    ASSERT_NE(program.xid(), 0u) << "the program's window did not show";
    const auto pid = pid_t(program.processId());
    const QRect programPx = rootRect(program.xid());
    const QRect overlayPx = programPx.adjusted(-120, -40, 40, 40);
    const QImage shown = rawGrab(overlayPx);
    const LoggedLines log;

    struct Case {
        const char* what;
        bool frozen;
        QRect area;
    };
    for (const Case& c :
         {Case{"the window", false, programPx}, Case{"the window, the frozen frame known", true, programPx},
          Case{"the window and the root beside it", false, programPx.adjusted(-100, 0, 0, 0)},
          Case{"the window and the root, the frozen frame known", true, programPx.adjusted(-100, 0, 0, 0)}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(waitUntil([&] { return rawGrab(overlayPx) == shown; }, 30'000)) << "the program never painted";
        GridWindow overlay(Qt::magenta, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        ASSERT_TRUE(overlay.showAndWait(QRect(overlayPx.topLeft() / s, overlayPx.size() / s)));
        ::kill(pid, SIGSTOP);
        source->expectRepaint(overlay.winId(), std::chrono::milliseconds(1000), c.frozen ? shown : QImage());
        overlay.hide();
        QTimer::singleShot(150, [pid] { ::kill(pid, SIGCONT); });
        const Result<QImage> image = grabWhileTurning(c.area);
        ASSERT_TRUE(image) << image.description().toStdString();
        const QImage expected = shown.copy(c.area.translated(-overlayPx.topLeft()));
        EXPECT_EQ(differingPixels(*image, [&](int x, int y) { return expected.pixel(x, y); }), 0)
            << "the window's bare background, or the overlay";
    }
    EXPECT_EQ(log.lines.join(u'\n').toStdString(), "") << "no wait ran out";
}

// Whether `drawable` comes to show `expected` at `rect` within `bound`, asked on `c`, which never
// waits past the bound: while another client holds the server, no.
bool showsWithin(xcb_connection_t* c, xcb_drawable_t drawable, const QRect& rect, const QImage& expected,
                 std::chrono::milliseconds bound)
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    bool shows = false;
    while (!shows && !xcb_connection_has_error(c) && std::chrono::steady_clock::now() < deadline) {
        const xcb_get_image_cookie_t cookie =
            xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, std::int16_t(rect.x()), std::int16_t(rect.y()),
                          std::uint16_t(rect.width()), std::uint16_t(rect.height()), ~0u);
        xcb_flush(c);
        void* reply = nullptr;
        xcb_generic_error_t* error = nullptr;
        while (!xcb_poll_for_reply(c, cookie.sequence, &reply, &error) && std::chrono::steady_clock::now() < deadline) {
            pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
            ::poll(&fd, 1, 10);
        }
        std::free(error);
        if (!reply)
            break;
        const auto* image = static_cast<xcb_get_image_reply_t*>(reply);
        const auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image));
        shows = std::size_t(xcb_get_image_data_length(image)) >= std::size_t(rect.width()) * rect.height() * 4;
        for (int y = 0; shows && y < rect.height(); ++y)
            for (int x = 0; shows && x < rect.width(); ++x)
                shows = ((pixels[y * rect.width() + x] ^ expected.pixel(x, y)) & 0xffffffu) == 0;
        std::free(reply);
    }
    return shows;
}

// Stands in for a server that turns to other programs before the marker request behind ours,
// while it lives.
struct ServedBeforeTheMarker {
    // Whether it shows `expected` at `rect` of `drawable` (none: the root) once our requests went
    // out (a program answered them), asked on a connection made beforehand: the server takes no
    // new client while it serves one alone.
    ServedBeforeTheMarker(xcb_drawable_t drawable, const QRect& rect, const QImage& expected)
        : c(xcb_connect(nullptr, nullptr), xcb_disconnect)
    {
        if (drawable == XCB_NONE)
            drawable = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data->root;
        platform::x11::setBeforeMarkerForTests([this, drawable, rect, expected] {
            answered = showsWithin(c.get(), drawable, rect, expected, std::chrono::milliseconds(2000));
        });
    }
    ~ServedBeforeTheMarker() { platform::x11::setBeforeMarkerForTests({}); }
    ServedBeforeTheMarker(const ServedBeforeTheMarker&) = delete;
    ServedBeforeTheMarker& operator=(const ServedBeforeTheMarker&) = delete;

    std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> c;
    std::atomic<bool> answered{false};
};

// On a loaded machine the X server may turn to other programs between our requests that uncover
// a window (our overlay's unmap; the clearing of what covers a window that a window grab asks its
// program to paint again) and the marker request behind them, and a program quick to answer then
// paints before the marker: its paint is its answer all the same, not the server's fill of its
// background. The grab has the program's pixels, neither runs out its bound nor says so.
TEST_F(X11ScreenSourceTest, aProgramsQuickAnswerCountsThoughTheServerServedItBeforeTheMarker)
{
    const double s = screenScale();
    ForeignWindow program(QRect(200, 150, 400, 300), QStringLiteral("grid"), QStringLiteral("#f6f5f4"));
    ASSERT_NE(program.xid(), 0u) << "the program's window did not show";
    const QRect programPx = rootRect(program.xid());
    const QImage shown = rawGrab(programPx);
    const auto display = mainDisplay().displayID;
    for (const bool windowGrab : {false, true}) {
        SCOPED_TRACE(windowGrab ? "a window grab, a corner covered" : "an area grab after our overlay");
        ASSERT_TRUE(waitUntil([&] { return rawGrab(programPx) == shown; }, 30'000)) << "the program never painted";
        const LoggedLines log;
        GridWindow ours(Qt::magenta, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        ASSERT_TRUE(ours.showAndWait(windowGrab
                                         ? QRect((programPx.topLeft() + QPoint(200, 150)) / s, QSize(300, 250) / s)
                                         : QRect(programPx.topLeft() / s, programPx.size() / s)));
        std::optional<ServedBeforeTheMarker> served;
        served.emplace(windowGrab ? xcb_drawable_t(program.xid()) : xcb_drawable_t(XCB_NONE),
                       windowGrab ? QRect(QPoint(0, 0), programPx.size()) : programPx, shown);
        if (!windowGrab) {
            source->expectRepaint(ours.winId(), std::chrono::milliseconds(1000), QImage());
            ours.hide();
        }
        auto grabbing = std::async(std::launch::async, [&] {
            return windowGrab ? source->grab(WindowContent{program.xid()}, StreamConfiguration{})
                              : source->grab(DisplayContent{display}, wholeArea(programPx));
        });
        ASSERT_TRUE(
            waitUntil([&] { return grabbing.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30'000))
            << "the grab did not end";
        const bool servedFirst = served->answered;
        served.reset();
        const Result<QImage> image = grabbing.get();
        ASSERT_TRUE(image) << image.description().toStdString();
        EXPECT_EQ(differingPixels(*image, [&](int x, int y) { return shown.pixel(x, y); }), 0);
        EXPECT_EQ(log.lines.join(u'\n').toStdString(), "") << "the program's paint was taken for the server's fill"
                                                           << (servedFirst ? " (it came before the marker)" : "");
    }
}

// A shaped window (the self-timer's digits are one) uncovers only its shape: the grab after it
// waits for the program to paint that again, not for the rest of its rectangle, which was never
// covered and which nothing repaints.
TEST_F(X11ScreenSourceTest, aGrabAfterOurShapedWindowWaitsOnlyForWhatItsShapeCovered)
{
    const double s = screenScale();
    ForeignWindow program(QRect(200, 150, 400, 300), QStringLiteral("grid"), QStringLiteral("#f6f5f4"));
    ASSERT_NE(program.xid(), 0u) << "the program's window did not show";
    const QRect programPx = rootRect(program.xid());
    const QImage shown = rawGrab(programPx);
    const LoggedLines log;
    GridWindow ring(Qt::magenta, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    const QRect ringPt(programPx.topLeft() / s, programPx.size() / s);
    ring.setMask(QRegion(0, 0, ringPt.width(), ringPt.height()) -
                 QRegion(40, 40, ringPt.width() - 80, ringPt.height() - 80));
    ASSERT_TRUE(ring.showAndWait(ringPt));
    source->expectRepaint(ring.winId(), std::chrono::milliseconds(1000), QImage());
    ring.hide();
    const Result<QImage> image = grabWhileTurning(programPx);
    ASSERT_TRUE(image) << image.description().toStdString();
    EXPECT_EQ(differingPixels(*image, [&](int x, int y) { return shown.pixel(x, y); }), 0);
    EXPECT_EQ(log.lines.join(u'\n').toStdString(), "") << "the wait ran out";
}

// A program that stays still past the bound: the grab stops waiting and says so in the log. Where
// the overlay showed a frozen frame, what the program had not repainted is taken from it, which is
// what the user saw there; else the grab delivers what the screen shows, the window's bare
// background. A caller that needs the program's own pixels next can wait on for them: in vain
// while it stays still, and until it paints once it runs again.
TEST_F(X11ScreenSourceTest, aGrabAfterOurOverlayStopsWaitingForAProgramThatNeverPaintsAndSaysSo)
{
    const double s = screenScale();
    ForeignWindow program(QRect(200, 150, 400, 300), QStringLiteral("grid"), QStringLiteral("#f6f5f4"));
    ASSERT_NE(program.xid(), 0u) << "the program's window did not show";
    const auto pid = pid_t(program.processId());
    const QRect programPx = rootRect(program.xid());
    const QImage shown = rawGrab(programPx);

    for (const bool frozen : {false, true}) {
        SCOPED_TRACE(frozen ? "the frozen frame known" : "no frozen frame");
        ASSERT_TRUE(waitUntil([&] { return rawGrab(programPx) == shown; }, 30'000)) << "the program never painted";
        const LoggedLines log;
        GridWindow overlay(Qt::magenta, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        ASSERT_TRUE(overlay.showAndWait(QRect(programPx.topLeft() / s, programPx.size() / s)));
        ::kill(pid, SIGSTOP);
        // The overlays hand over their picture at the screen's device pixel ratio; the grab
        // takes it pixel for pixel whatever the ratio (here one of a screen of scale 2).
        QImage picture = shown;
        picture.setDevicePixelRatio(2.0);
        source->expectRepaint(overlay.winId(), std::chrono::milliseconds(300), frozen ? picture : QImage());
        overlay.hide();
        const Result<QImage> image = source->grab(DisplayContent{mainDisplay().displayID}, wholeArea(programPx));
        ASSERT_TRUE(image) << image.description().toStdString();
        if (source->compositingActive()) {
            ::kill(pid, SIGCONT);
            continue; // nothing uncovered: the compositing manager shows the window's last pixels at once
        }
        EXPECT_EQ(log.lines.filter(QStringLiteral("not repainted within 300 ms")).size(), 1)
            << log.lines.join(u'\n').toStdString();
        if (frozen) {
            EXPECT_EQ(differingPixels(*image, [&](int x, int y) { return shown.pixel(x, y); }), 0)
                << "what the user saw, not the bare background";
            EXPECT_EQ(log.lines.filter(QStringLiteral("(100% of the capture) is taken from the screen")).size(), 1)
                << log.lines.join(u'\n').toStdString();
            ::kill(pid, SIGCONT);
            EXPECT_EQ(source->awaitLateRepaint(std::chrono::minutes(1)), ScreenSource::LateRepaint::repainted)
                << "the program's paint went unseen";
        } else {
            EXPECT_EQ(image->pixel(image->rect().center()) & 0xffffffu, 0xf6f5f4u);
            EXPECT_EQ(log.lines.filter(QStringLiteral("captured as it stands")).size(), 1)
                << log.lines.join(u'\n').toStdString();
            EXPECT_EQ(source->awaitLateRepaint(std::chrono::milliseconds(300)), ScreenSource::LateRepaint::notRepainted)
                << "a program held still painted";
            ::kill(pid, SIGCONT);
        }
    }
}

// A clock's program answers the uncovering of its window by drawing its hand, which has moved on,
// and leaves the rest as the server filled it, its face. That window counts as repainted: the grab
// neither runs out its bound nor takes the old hand from what the overlay showed. A clock's window
// without a background, which the server does not fill, goes on showing the overlay's pixels
// beside the hand it drew: those wait for its paint, and once the bound passed they come from what
// the overlay showed, never from the overlay.
TEST_F(X11ScreenSourceTest, aGrabAfterOurOverlayTakesAClocksAnswerForItsWholeWindow)
{
    const double s = screenScale();
    for (const bool ground : {true, false}) {
        ForeignWindow clock(QRect(200, 150, 400, 300), QStringLiteral("hand"),
                            ground ? QStringLiteral("#dfe8f0") : QString());
        ASSERT_NE(clock.xid(), 0u) << "the clock's window did not show";
        const QRect clockPx = rootRect(clock.xid());
        for (const bool frozen : {false, true}) {
            if (!ground && !frozen)
                continue; // nothing to take the pixels from: the screen as it stands is all there is
            SCOPED_TRACE(std::string(ground ? "a ground" : "no ground") + (frozen ? ", the frozen frame known" : ""));
            const QImage before = rawGrab(clockPx);
            const LoggedLines log;
            GridWindow overlay(QColor(), Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
            ASSERT_TRUE(overlay.showAndWait(QRect(clockPx.topLeft() / s, clockPx.size() / s)));
            source->expectRepaint(overlay.winId(), std::chrono::milliseconds(ground ? 1000 : 300),
                                  frozen ? before : QImage());
            overlay.hide();
            const Result<QImage> image = grabWhileTurning(clockPx);
            ASSERT_TRUE(image) << image.description().toStdString();
            if (source->compositingActive()) {
                EXPECT_EQ(log.lines.join(u'\n').toStdString(), "");
                break; // nothing is uncovered, the clock draws nothing, and no new window would show
            }
            const QImage after = rawGrab(clockPx);
            EXPECT_GT(differingPixels(after, [&](int x, int y) { return before.pixel(x, y); }), 0)
                << "the hand must have moved on for the case to tell anything";
            if (ground) {
                EXPECT_EQ(log.lines.join(u'\n').toStdString(), "") << "the wait ran out";
                EXPECT_EQ(differingPixels(*image, [&](int x, int y) { return after.pixel(x, y); }), 0)
                    << "the clock as it shows now";
            } else {
                EXPECT_EQ(log.lines.filter(QStringLiteral("is taken from the screen")).size(), 1)
                    << log.lines.join(u'\n').toStdString();
                int overlayPixels = 0;
                for (int y = 0; y < image->height(); ++y)
                    for (int x = 0; x < image->width(); ++x)
                        overlayPixels += (image->pixel(x, y) & 0xffffffu) == (gridColor(x, y) & 0xffffffu);
                EXPECT_EQ(overlayPixels, 0) << "the overlay's pixels";
                EXPECT_LE(differingPixels(*image, [&](int x, int y) { return before.pixel(x, y); }),
                          int(40 * 6 * s * s))
                    << "what the overlay showed, but for the hand the clock drew";
            }
        }
        if (source->compositingActive())
            break;
    }
}

} // namespace
} // namespace zandrel::platform
