// Scrolling capture end to end on a real X server: a Qt scroll area shows a long web-like page
// under a sticky header that does not scroll, the area is selected with an XTest drag across
// both, XTest wheel steps scroll the page, and the stitched image must be the header once and
// then the page's rows: a web-like page, and one whose text ends well above its footer. Writes
// scroll-e2e*.png for people to look at.
#include "capture/ScrollingCapture.h"

#include "capture/AreaSelectionOverlay.h"
#include "platform/x11/X11CaptureAccess.h"
#include "platform/x11/X11ScreenSource.h"
#include "platform/x11/X11SyntheticInput.h"

#include "CaptureTestSupport.h"
#include "WebPage.h"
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

SelectionView* shownSelection()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* v = dynamic_cast<SelectionView*>(w);
            v && v->isVisible() && v->windowHandle() && v->windowHandle()->isExposed())
            return v;
    return nullptr;
}

// A scroll area whose top margin holds a header that stays put, as a web page's sticky header.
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

private:
    QLabel* m_header = nullptr;
};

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
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 5000));
    spin(300);
    const QPoint windowPx = window.mapToGlobal(QPoint(0, 0)) - primaryOrigin();
    const int viewRows = window.viewport()->height();
    ASSERT_EQ(viewRows, 480 - header.height());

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
    const QPoint from = windowPx + QPoint(20, 10), to = from + QPoint(500, 400);
    fakeDrag(from, to);
    fakeMotion(QPoint(5, 5)); // the pointer off the area, where the wheel steps put it back
    ASSERT_TRUE(waitUntil([&] { return done; }, 40000));
    ASSERT_TRUE(result && *result);
    const QImage stitched = **result;
    stitched.save(artifactDir() + QLatin1Char('/') + artifact);

    const int end = window.verticalScrollBar()->maximum();
    EXPECT_EQ(window.verticalScrollBar()->value(), end) << "scrolled to the end";
    EXPECT_EQ(end, page.height() - viewRows);
    const int headerRows = header.height() - 10, pageRows = end + 400 - headerRows;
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

} // namespace
} // namespace zandrel
