// The Capture checks on a real X server: on a black screen they fail as they must, and a
// capture put on the clipboard is read back through the server, as another program pastes it,
// while this process, the clipboard's owner, keeps answering.
#include "selftest/CaptureChecks.h"
#include "selftest/ClipboardReadBack.h"

#include "platform/x11/X11ClipboardReader.h"
#include "platform/x11/screen/X11ScreenSource.h"
#include "selftest/CheckRun.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace zandrel;
using namespace zandrel::SelfTest;
using zandrel::test::CheckRun;
using namespace std::chrono_literals;

namespace {

bool onX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

Result<QByteArray> readClipboard(std::chrono::milliseconds bound)
{
    std::optional<Result<QByteArray>> out;
    auto reader = std::make_shared<platform::x11::X11ClipboardReader>();
    QCoro::waitFor(
        [&]() -> QCoro::Task<> { out = co_await readClipboardBack(reader, QStringLiteral("image/png"), bound); }());
    return *out;
}

// Noise compresses badly, so its PNG is megabytes and crosses the server in many chunks.
QImage noise(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    std::uint32_t state = 2463534242u;
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            row[x] = 0xff000000u | (state & 0xffffffu);
        }
    }
    return image;
}

} // namespace

TEST(CaptureChecksX11, OnABlackScreenTheBlankFrameAndAreaChecksFail)
{
    if (!onX11())
        GTEST_SKIP() << "needs an X display (run under scripts/x-session)";
    auto source = platform::x11::X11ScreenSource::open();
    ASSERT_TRUE(source) << source.description().toStdString();

    // Black over everything, the window manager's tray included; the pointer out of the way.
    const QScreen* screen = QGuiApplication::primaryScreen();
    test::x11::GridWindow black(Qt::black,
                                Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
    ASSERT_TRUE(black.showAndWait(screen->geometry()));
    const QSize rootPx = screen->geometry().size() * screen->devicePixelRatio();
    test::x11::fakeMotion(QPoint(rootPx.width() - 1, rootPx.height() - 1));

    ImageRef slot;
    CheckRun run;
    const Outcome full = run("Fullscreen capture", fullscreenCapture(*source.value(), slot));
    EXPECT_TRUE(full.passed) << full.detail.toStdString();
    ASSERT_TRUE(slot);
    EXPECT_EQ(slot->size(), rootPx);

    const Outcome blank = run("Capture is not a blank frame", captureIsNotABlankFrame(slot));
    EXPECT_FALSE(blank.passed);
    EXPECT_TRUE(blank.detail.startsWith(QStringLiteral("uniform image (variance "))) << blank.detail.toStdString();

    const Outcome area = run("Area capture matches the selection", areaCaptureMatchesTheSelection(*source.value()));
    EXPECT_FALSE(area.passed);
    EXPECT_TRUE(area.detail.startsWith(QStringLiteral("no candidate region of this screen differs")))
        << area.detail.toStdString();
}

TEST(CaptureChecksX11, TheClipboardIsReadThroughTheServerOrNotAtAll)
{
    if (!onX11())
        GTEST_SKIP() << "needs an X display (run under scripts/x-session)";
    QClipboard* clipboard = QGuiApplication::clipboard();

    clipboard->clear();
    const Result<QByteArray> unowned = readClipboard(2s);
    ASSERT_FALSE(unowned);
    EXPECT_EQ(unowned.description().toStdString(), "nobody owns the clipboard");

    clipboard->setText(QStringLiteral("no picture here"));
    const Result<QByteArray> text = readClipboard(2s);
    ASSERT_FALSE(text);
    EXPECT_EQ(text.description().toStdString(), "the clipboard's owner does not offer image/png");
}

TEST(CaptureChecksX11, ACaptureOnTheClipboardPastesElsewhere)
{
    if (!onX11())
        GTEST_SKIP() << "needs an X display (run under scripts/x-session)";
    const QImage image = noise(2400, 1600);
    const ImageRef slot = makeImageRef(image);
    CheckRun run;
    const Outcome outcome =
        run("Capture reaches the clipboard",
            captureReachesTheClipboard(std::make_shared<platform::x11::X11ClipboardReader>(), slot));
    EXPECT_TRUE(outcome.passed) << outcome.detail.toStdString();
    EXPECT_EQ(outcome.detail.toStdString(), "read back 2400x1600");

    // Another program pastes it: the image stays on the clipboard after the check.
    const QString xclip = QStandardPaths::findExecutable(QStringLiteral("xclip"));
    if (xclip.isEmpty())
        GTEST_SKIP() << "xclip is not installed (scripts/bootstrap installs it)";
    QProcess paste;
    paste.start(xclip,
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-t"),
                 QStringLiteral("image/png")});
    // The loop keeps turning while xclip reads: this process owns what it asks for.
    ASSERT_TRUE(test::waitUntil([&] { return paste.state() == QProcess::NotRunning; }, 20'000));
    const QImage pasted = QImage::fromData(paste.readAllStandardOutput(), "PNG");
    ASSERT_FALSE(pasted.isNull()) << paste.readAllStandardError().toStdString();
    EXPECT_EQ(pasted.convertToFormat(QImage::Format_RGB32), image);
}
