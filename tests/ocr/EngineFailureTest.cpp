// A recogniser that cannot start (its language data is missing) is not an area without text:
// the failure is logged with its reason and the user sees "Capture failed", not "No text found".
#include "OcrFixtures.h"

#include "base/SystemLog.h"
#include "ocr/OCRCapture.h"
#include "ocr/OCRNoticeWindow.h"
#include "ocr/OCRResultPanelController.h"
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

TEST(EngineFailure, ABrokenRecognizerShowsCaptureFailedAndLogsWhy)
{
    // Read by the engine when it loads, which these recognisers have not done yet.
    qputenv("TESSDATA_PREFIX", "/nonexistent/tessdata/");
    auto owner = std::make_shared<platform::fake::FakeScreenSource>();
    platform::fake::FakeScreenSource& source = *owner;
    QImage screen(1920, 1080, QImage::Format_RGB32);
    screen.fill(Qt::white);
    QPainter(&screen).drawImage(100, 100, ocrFixture(QStringLiteral("ui-16")).image);
    source.setFrameBuffer(screen);
    platform::fake::FakeCaptureAccess access;

    // Alone, and with the helper engines a text capture loads beside it, which fail as well:
    // the reason is the resident engine's either way.
    for (const bool helpers : {false, true}) {
        SCOPED_TRACE(helpers ? "with helpers" : "alone");
        TextRecognizer recognizer({}, {}, helpers ? 2 : 0);
        if (helpers)
            recognizer.startHelpers();
        OCRResultPanelController results;
        QStringList log;
        SystemLog::setSink([&](const QString& line) { log << line; });
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        OCRCapture capture(source, access, recognizer, results);
        ASSERT_TRUE(await(capture.captureAndDeliver(QRectF(100, 800, 520, 168)), 20000));

        OCRNoticeWindow* notice = results.activeNotice();
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->messageLabel()->text(), QStringLiteral("Capture failed"));
        EXPECT_FALSE(results.panel());
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        ASSERT_EQ(log.size(), 1);
        EXPECT_TRUE(log[0].startsWith(QStringLiteral("[Zandrel] Vision OCR failed: "))) << log[0].toStdString();
        EXPECT_TRUE(log[0].contains(QStringLiteral("language data (eng)"))) << log[0].toStdString();
        SystemLog::setSink({});
    }
}
