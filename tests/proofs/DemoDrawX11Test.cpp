// The pictures the proofs start from, taken from a real X screen: the backdrop of a display
// (backdrop file or screenshot) and the screenshot of one of our own windows.
#include "proofs/DemoDraw.h"
#include "proofs/ModeFrame.h"
#include "support/Awaited.h"
#include "support/TestSupport.h"
#include "support/X11ScreenTest.h"

#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>
#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace zandrel;
using namespace zandrel::proofs;
using zandrel::test::awaited;

namespace {

class DemoDrawX11 : public test::x11::X11ScreenTest {
protected:
    void TearDown() override { qunsetenv("ZANDREL_PROOF_BASE"); }
};

} // namespace

TEST_F(DemoDrawX11, TheWindowScreenshotHoldsThatWindowAlone)
{
    // One flat colour fills the window, so every probed pixel of a correct capture must match it.
    const QColor fill(40, 160, 90);
    QWidget window;
    window.setWindowTitle(QStringLiteral("proof window"));
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, fill);
    window.setPalette(palette);
    window.resize(240, 160);
    window.show();
    // Waits up to 5 s for the window to be exposed, then spends 200 ms more processing events so
    // the fill is painted before the capture.
    ASSERT_TRUE(test::waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 5000));
    test::spin(200);

    const double scale = mainScreenScale();
    const Result<QImage> shot = awaited(DemoDraw::captureWindow(*source, window, QSizeF(240, 160)));
    ASSERT_TRUE(shot.ok()) << shot.description().toStdString();
    // The expected size is the requested point size times the screen scale, truncated. At scale
    // 1.5 that is 360 × 240.
    EXPECT_EQ(shot->size(), QSize(int(240 * scale), int(160 * scale)));
    // The probes are the centre and two points 2–3 pixels in from opposite corners, so the capture
    // must cover the whole window and nothing around it, within a colour distance of 3.
    for (QPoint p :
         {QPoint(2, 2), QPoint(shot->width() / 2, shot->height() / 2), QPoint(shot->width() - 3, shot->height() - 3)})
        EXPECT_LE(test::colorDistance(test::pixel(*shot, p.x(), p.y()), fill), 3) << p.x() << "," << p.y();

    // A window of ours that the screen does not list: never shown.
    QWidget hidden;
    // winId gives the widget a native window without showing it. That id is what the error message
    // must name.
    const auto id = static_cast<std::uint32_t>(hidden.winId());
    const Result<QImage> missing = awaited(DemoDraw::captureWindow(*source, hidden, QSizeF(100, 100)));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.description(), QStringLiteral("window %1 not shareable").arg(id));
}

TEST_F(DemoDrawX11, TheBackdropFileTakesTheDisplaysPointSizeAndAnythingElseFallsBackToTheScreen)
{
    const Result<platform::Display> display = firstDisplay(*source);
    ASSERT_TRUE(display.ok());
    const QSize points(int(display->frame.width()), int(display->frame.height()));
    const double scale = mainScreenScale();

    QTemporaryDir dir;
    // The file is 37 × 23, neither the display's size nor its aspect. A file-based base must still
    // come out at the display's point size, so the file is scaled to it.
    QImage file(37, 23, QImage::Format_RGB32);
    file.fill(QColor(200, 30, 170));
    ASSERT_TRUE(file.save(dir.filePath(QStringLiteral("base.png"))));

    struct Case {
        const char* what;
        QString value;
        bool fromFile;
    };
    // A folder and an empty value both give a screenshot, so they must not produce the file's
    // magenta in the centre.
    const Case cases[] = {
        {"an image file of another size and aspect", dir.filePath(QStringLiteral("base.png")), true},
        {"a folder", dir.path(), false},
        {"an empty value", QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        qputenv("ZANDREL_PROOF_BASE", c.value.toUtf8());
        const Result<QImage> base = awaited(DemoDraw::proofBaseImage(*source, display.value()));
        ASSERT_TRUE(base.ok()) << base.description().toStdString();
        EXPECT_DOUBLE_EQ(base->devicePixelRatio(), scale);
        EXPECT_EQ(base->size(), QSize(int(points.width() * scale), int(points.height() * scale)))
            << "the display's point size at the screen's density";
        // The source is judged by the centre pixel alone: within a distance of 2 of the file's
        // colour counts as coming from the file.
        const bool looksLikeFile =
            test::colorDistance(test::pixel(*base, base->width() / 2, base->height() / 2), QColor(200, 30, 170)) <= 2;
        EXPECT_EQ(looksLikeFile, c.fromFile);
    }
}
