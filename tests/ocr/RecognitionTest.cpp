// The resident recogniser on screen text of every kind it must read: how each crop is prepared
// (inverted, enlarged, split into columns or read as one block) and how well it is read.
#include "OcrFixtures.h"

#include "ocr/OCRCapture.h"
#include "ocr/TesseractEngine.h"
#include "ocr/TextRecognizer.h"
#include "selftest/OCRSuite.h"
#include "support/TestSupport.h"

#include <QThread>

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

using namespace zandrel;
using namespace zandrel::test;

namespace {

TesseractEngine& engine()
{
    static std::unique_ptr<TesseractEngine> instance = [] {
        auto started = TesseractEngine::start({QStringLiteral("eng")});
        return started ? std::move(started.value()) : nullptr;
    }();
    if (!instance)
        throw std::runtime_error("the recogniser did not start");
    return *instance;
}

QString read(const QImage& image) { return OCRCapture::joinedText(TextRecognizer::read(engine(), image)); }

} // namespace

TEST(Recognition, EachFixtureIsPreparedForItsLayout)
{
    struct Case {
        const char* fixture;
        bool dark;
        int scale;
        TextLayout::Segmentation segmentation;
    };
    using S = TextLayout::Segmentation;
    const Case cases[] = {
        {"ui-16", false, 1, S::singleBlock},    {"ui-16-dark", true, 1, S::singleBlock},
        {"ui-12", false, 2, S::singleBlock},    {"columns", false, 2, S::columns},
        {"terminal", true, 2, S::singleBlock},  {"code", false, 2, S::singleBlock},
        {"lines-10", false, 1, S::singleBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const OcrFixture fixture = ocrFixture(QString::fromLatin1(c.fixture));
        ASSERT_FALSE(fixture.image.isNull());
        const TextRecognizer::Prepared prepared = TextRecognizer::prepare(fixture.image);
        EXPECT_EQ(prepared.layout.dark, c.dark);
        EXPECT_EQ(prepared.layout.scale, c.scale) << "line height " << prepared.layout.lineHeight;
        EXPECT_EQ(prepared.layout.segmentation, c.segmentation);
        // Dark on light after preparation, whatever the crop was: the corner is ground.
        EXPECT_GT(prepared.grey.pixelColor(0, 0).lightness(), 200);
        EXPECT_GE(prepared.grey.width(), fixture.image.width() * c.scale + 16);
    }
}

TEST(Recognition, ReadsScreenTextOfEveryKindWithinItsErrorRate)
{
    struct Case {
        const char* fixture;
        double maxErrorRate; // 0: verbatim
    };
    const Case cases[] = {
        {"ui-16", 0.0}, {"ui-16-dark", 0.0}, {"ui-12", 0.01}, {"terminal", 0.02}, {"columns", 0.02}, {"lines-10", 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fixture);
        const OcrFixture fixture = ocrFixture(QString::fromLatin1(c.fixture));
        const QString reading = read(fixture.image);
        if (c.maxErrorRate == 0.0)
            EXPECT_EQ(reading, fixture.text);
        else
            EXPECT_LE(characterErrorRate(reading, fixture.text), c.maxErrorRate) << reading.toStdString();
    }
}

TEST(Recognition, EveryLinkAddressAndNumberOfTheEntityFixtureIsDetected)
{
    const OcrFixture fixture = ocrFixture(QStringLiteral("entities"));
    const std::vector<OCRLine> lines = TextRecognizer::read(engine(), fixture.image);
    const std::vector<OCRDetection> found = OCRCapture::detectLinks(lines, 10, QStringLiteral("US"));
    const std::vector<OCRDetection> expected{
        OCRDetection::makeURL(QUrl(QStringLiteral("https://example.org/guide/start"))),
        OCRDetection::makeURL(QUrl(QStringLiteral("http://zandrel.app/help"))),
        OCRDetection::makeEmail(QStringLiteral("support@example.com")),
        OCRDetection::makeEmail(QStringLiteral("jane.doe@mail.example.net")),
        OCRDetection::makePhone(QStringLiteral("+1 415-555-0132")),
        OCRDetection::makePhone(QStringLiteral("+44 20 7946 0958")),
    };
    EXPECT_EQ(found, expected) << OCRCapture::joinedText(lines).toStdString();
}

TEST(Recognition, TheSelfTestFixtureReadsVerbatimWithEveryLineConfident)
{
    const QStringList expected = SelfTest::ocrFixtureLines();
    const std::vector<OCRLine> lines = TextRecognizer::read(engine(), SelfTest::renderOCRFixture(expected));
    EXPECT_EQ(OCRCapture::joinedText(lines), expected.join(QLatin1Char('\n')));
    for (const OCRLine& line : lines)
        EXPECT_GE(line.confidence, 0.8f) << line.text.toStdString();
}

TEST(Recognition, AnImageWithoutInkHasNoLines)
{
    QImage blank(300, 120, QImage::Format_RGB32);
    blank.fill(QColor(40, 44, 52));
    EXPECT_TRUE(TextRecognizer::read(engine(), blank).empty());
    EXPECT_TRUE(TextRecognizer::read(engine(), QImage()).empty());
}

TEST(Recognition, ResidentRecognizerResumesOnTheMainThreadWithTheLines)
{
    TextRecognizer recognizer({QStringLiteral("eng")});
    recognizer.start();
    std::optional<Result<std::vector<OCRLine>>> result;
    bool onMainThread = false;
    auto task = [&]() -> QCoro::Task<> {
        Result<std::vector<OCRLine>> lines = co_await recognizer.recognize(ocrFixture(QStringLiteral("ui-16")).image);
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        result = std::move(lines);
    };
    task();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 20000));
    ASSERT_TRUE(result->ok()) << result->description().toStdString();
    EXPECT_TRUE(onMainThread);
    EXPECT_EQ(OCRCapture::joinedText(result->value()), ocrFixture(QStringLiteral("ui-16")).text);
}

TEST(Recognition, AnEngineWithoutItsLanguageDataFailsWithTheReasonInsteadOfFindingNothing)
{
    TextRecognizer recognizer({QStringLiteral("eng")}, QStringLiteral("/nonexistent/tessdata"));
    std::optional<Result<std::vector<OCRLine>>> result;
    auto task = [&]() -> QCoro::Task<> {
        Result<std::vector<OCRLine>> lines = co_await recognizer.recognize(ocrFixture(QStringLiteral("ui-16")).image);
        result = std::move(lines);
    };
    task();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 20000));
    ASSERT_FALSE(result->ok());
    EXPECT_TRUE(result->description().contains(QStringLiteral("/nonexistent/tessdata")))
        << result->description().toStdString();
}
