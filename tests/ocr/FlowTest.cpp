// What follows the selection in a text capture, on a fake screen: the area's text reaches the
// clipboard and the panel; a capture that fails says "Capture failed",
// logs why and leaves the clipboard alone; delivering no lines shows "No text found".
#include "OcrFixtures.h"

#include "base/SystemLog.h"
#include "ocr/OCRCapture.h"
#include "ocr/OCRNoticeWindow.h"
#include "ocr/OCRResultContentView.h"
#include "ocr/OCRResultPanel.h"
#include "ocr/OCRResultPanelController.h"
#include "ocr/OCRTextView.h"
#include "ocr/TextRecognizer.h"
#include "platform/fake/FakeCaptureAccess.h"
#include "platform/fake/FakeScreenSource.h"

#include "../capture/CaptureTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPainter>

#include <gtest/gtest.h>

using namespace zandrel;
using namespace zandrel::test;

namespace {

// Each test gets a fake screen with one display, a recogniser, a result controller and a log sink
// that records every line. This lets a test check what the user saw, what reached the clipboard
// and what was logged.
class FlowTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The sink captures this fixture's list, so TearDown must remove it before the fixture is
        // destroyed.
        SystemLog::setSink([this](const QString& line) { log << line; });
        // A known clipboard value shows whether a capture wrote to the clipboard or left it alone.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    }
    void TearDown() override { SystemLog::setSink({}); }

    // A selection in global points with a bottom-left origin, from a rectangle of the fake
    // screen's one 1920x1080 display.
    static QRectF selectionOf(const QRect& area)
    {
        // Flips from a top-left origin to a bottom-left one. For example, an area at y 200 with
        // height 100 has bottom() 299, so its selection starts at 1080 - 300 = 780.
        return QRectF(area.x(), 1080 - (area.bottom() + 1), area.width(), area.height());
    }

    // The source is owned through a shared pointer, and source refers into it, so owner must be
    // declared before source.
    std::shared_ptr<platform::fake::FakeScreenSource> owner = std::make_shared<platform::fake::FakeScreenSource>();
    platform::fake::FakeScreenSource& source = *owner;
    platform::fake::FakeCaptureAccess access;
    TextRecognizer recognizer;
    OCRResultPanelController results;
    QStringList log;
};

} // namespace

TEST_F(FlowTest, TheAreasTextReachesTheClipboardAndThePanelBelowTheSelection)
{
    const OcrFixture fixture = ocrFixture(QStringLiteral("ui-16"));
    QImage screen(1920, 1080, QImage::Format_RGB32);
    screen.fill(Qt::white);
    // The fixture is drawn on a white screen at (300, 200), and the selection covers exactly that
    // area.
    const QRect area(QPoint(300, 200), fixture.image.size());
    QPainter(&screen).drawImage(area.topLeft(), fixture.image);
    source.setFrameBuffer(screen);

    OCRCapture capture(source, access, recognizer, results);
    // The test waits up to 20000 for the capture to finish before checking the results.
    ASSERT_TRUE(await(capture.captureAndDeliver(selectionOf(area)), 20000));

    EXPECT_EQ(QGuiApplication::clipboard()->text(), fixture.text);
    OCRResultPanel* panel = results.panel();
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->resultContent()->textView()->toPlainText(), fixture.text);
    // A successful capture logs nothing; any line is printed to explain the failure.
    EXPECT_TRUE(log.isEmpty()) << log.join(QLatin1Char('\n')).toStdString();
}

TEST_F(FlowTest, AFailedCaptureLogsItsReasonShowsCaptureFailedAndLeavesTheClipboard)
{
    // The fake source refuses to capture, so no image ever reaches the recogniser.
    source.setDenied(true);
    OCRCapture capture(source, access, recognizer, results);
    ASSERT_TRUE(await(capture.captureAndDeliver(QRectF(100, 100, 200, 80)), 20000));

    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_FALSE(results.panel());
    ASSERT_TRUE(results.activeNotice());
    EXPECT_EQ(results.activeNotice()->messageLabel()->text(), QStringLiteral("Capture failed"));
    // Exactly one line is logged, and it carries a reason after its prefix, not only the prefix.
    ASSERT_EQ(log.size(), 1);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("[Zandrel] OCR capture failed: "))) << log[0].toStdString();
    EXPECT_GT(log[0].size(), QStringLiteral("[Zandrel] OCR capture failed: ").size());
}

TEST_F(FlowTest, DeliveringLinesWritesTheJoinedTextAndNoLinesShowNoTextFound)
{
    // The lines are joined with newlines whatever their confidence; the 0.3 line is kept.
    OCRCapture::deliver(results, {{QStringLiteral("first"), 0.9f}, {QStringLiteral("second"), 0.3f}}, std::nullopt);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("first\nsecond"));
    EXPECT_TRUE(results.panel());

    QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
    // An empty delivery shows a notice and leaves both the clipboard and the earlier panel as they
    // were.
    OCRCapture::deliver(results, {}, std::nullopt);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("kept"));
    ASSERT_TRUE(results.activeNotice());
    EXPECT_EQ(results.activeNotice()->messageLabel()->text(), QStringLiteral("No text found"));
    EXPECT_TRUE(results.panel()) << "the notice leaves the panel alone";
}
