// Scrolling capture end to end on a real X server: a Qt scroll area shows a tall numbered image,
// the area is selected with an XTest drag, XTest wheel steps scroll it, and the stitched rows
// must equal the source's. Writes scroll-e2e.png for people to look at.
#include "capture/ScrollingCapture.h"

#include "capture/AreaSelectionOverlay.h"
#include "platform/x11/X11CaptureAccess.h"
#include "platform/x11/X11ScreenSource.h"
#include "platform/x11/X11SyntheticInput.h"

#include "CaptureTestSupport.h"
#include "support/X11TestSupport.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

using namespace test;
using namespace test::x11;

QImage numberedPage(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    QFont font = p.font();
    font.setPixelSize(22);
    p.setFont(font);
    for (int band = 0; band * 40 < height; ++band) {
        const QRect r(0, band * 40, width, 40);
        p.fillRect(r, QColor::fromHsv((band * 47) % 360, 90 + (band * 13) % 120, 200 - (band * 7) % 60));
        for (int i = 0; i < 6; ++i)
            p.fillRect(QRect(40 + i * 90 + (band * 17) % 30, r.y() + 4 + (i * 5 + band) % 20, 30, 12),
                       QColor::fromHsv((band * 91 + i * 40) % 360, 255, 120));
        p.setPen(Qt::black);
        p.drawText(r.adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Row %1").arg(band + 1));
    }
    return image;
}

SelectionView* shownSelection()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = dynamic_cast<SelectionView*>(w);
            v && v->isVisible() && v->windowHandle() && v->windowHandle()->isExposed())
            return v;
    return nullptr;
}

TEST(ScrollingCaptureX11, stitchesAScrolledQtScrollAreaIntoTheSourceRows)
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        GTEST_SKIP() << "needs an X display (run under scripts/x-session)";
    if (screenScale() != 1.0)
        GTEST_SKIP() << "compares image rows one to one with screen pixels";
    auto source = std::move(platform::x11::X11ScreenSource::open().value());
    platform::x11::X11CaptureAccess access;
    auto input = std::move(platform::x11::X11SyntheticInput::open(*source).value());

    const QImage page = numberedPage(600, 1700);
    QScrollArea area;
    area.setWindowFlags(Qt::FramelessWindowHint);
    area.setFrameShape(QFrame::NoFrame);
    area.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* label = new QLabel;
    label->setPixmap(QPixmap::fromImage(page));
    label->setContentsMargins(0, 0, 0, 0);
    area.setWidget(label);
    area.viewport()->setCursor(Qt::BlankCursor);
    area.setGeometry(100, 100, 640, 480);
    area.show();
    ASSERT_TRUE(waitUntil([&] { return area.windowHandle() && area.windowHandle()->isExposed(); }, 5000));
    spin(300);
    const QRect viewportPx(area.viewport()->mapToGlobal(QPoint(0, 0)) - primaryOrigin(), area.viewport()->size());

    ScrollingCapture capture(*source, access, *input);
    capture.settleTime = std::chrono::milliseconds(400);
    std::optional<ImageRef> result;
    bool done = false;
    auto run = [](ScrollingCapture* c, std::optional<ImageRef>* out, bool* d) -> QCoro::Task<> {
        out->emplace(co_await c->start());
        *d = true;
    };
    run(&capture, &result, &done);
    ASSERT_TRUE(waitUntil([] { return shownSelection() != nullptr; }, 5000));
    spin(150);
    const QPoint from = viewportPx.topLeft() + QPoint(20, 20), to = from + QPoint(500, 400);
    fakeDrag(from, to);
    fakeMotion(QPoint(5, 5)); // the pointer off the area, where the wheel steps put it back
    ASSERT_TRUE(waitUntil([&] { return done; }, 30000));
    ASSERT_TRUE(result && *result);
    const QImage stitched = **result;
    stitched.save(artifactDir() + QStringLiteral("/scroll-e2e.png"));

    EXPECT_EQ(area.verticalScrollBar()->value(), area.verticalScrollBar()->maximum()) << "scrolled to the end";
    EXPECT_EQ(stitched.width(), 500);
    EXPECT_EQ(stitched.height(), page.height() - 20 - (480 - 420));
    EXPECT_EQ(differingRows(stitched, page.copy(20, 20, 500, stitched.height())), 0);
}

} // namespace
} // namespace zandrel
