// Text recognition: how well and how fast the resident recogniser reads screen text, beside the
// `tesseract` command line on the same images in the same run.
//
// Per fixture of tests/ocr/fixtures: the character error rate (blanks collapsed, lines in
// order) and the time of one reading, ours and the command line's; the links, addresses and
// numbers found in the entity fixture; the median latency on the 1000 x 300 crop of ten lines
// with the engine resident, and the engine's start-up apart; and, with an X display, the time
// from the mouse-up of a selection to the text on the clipboard for that crop (capture,
// recognition, clipboard and panel):
//   scripts/x-session -- build/bench/ocr_bench
#include "OcrFixtures.h"

#include "capture/ScreenCaptureManager.h"
#include "capture/ScreenSpace.h"
#include "ocr/OCRCapture.h"
#include "ocr/OCRResultPanelController.h"
#include "ocr/TesseractEngine.h"
#include "ocr/TextRecognizer.h"
#include "platform/x11/X11ScreenSource.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <qcoro/qcorotask.h>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace zandrel;
using namespace zandrel::test;

namespace {

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

struct CommandLineReading {
    QString text;
    double ms = 0;
    bool ok = false;
};

// The command line as a user runs it, on the fixture's file.
CommandLineReading commandLine(const QString& png)
{
    CommandLineReading reading;
    QProcess tesseract;
    QElapsedTimer timer;
    timer.start();
    tesseract.start(QStringLiteral("tesseract"), {png, QStringLiteral("stdout")});
    if (!tesseract.waitForFinished(30000) || tesseract.exitCode() != 0)
        return reading;
    reading.ms = double(timer.nsecsElapsed()) / 1e6;
    reading.text = QString::fromUtf8(tesseract.readAllStandardOutput());
    reading.ok = true;
    return reading;
}

void spinFor(int ms)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// A frameless window showing an image pixel for pixel.
class ImageWindow : public QWidget {
public:
    explicit ImageWindow(QImage image) : QWidget(nullptr, Qt::FramelessWindowHint), m_image(std::move(image)) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(rect(), m_image);
    }

private:
    QImage m_image;
};

// Mouse-up to clipboard: the selection is known when the mouse comes up; what follows is the
// area capture, the recognition, the clipboard and the panel.
QCoro::Task<double> mouseUpToClipboard(platform::ScreenSource& source, QRectF selection)
{
    QElapsedTimer timer;
    timer.start();
    const Result<ImageRef> image = co_await ScreenCaptureManager::captureImage(source, selection, std::nullopt, false);
    if (!image || !image.value())
        co_return -1.0;
    const Result<std::vector<OCRLine>> lines = co_await OCRCapture::recognizeText(*image.value());
    if (!lines)
        co_return -1.0;
    OCRCapture::deliver(lines.value(), selection);
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    OCRResultPanelController::shared().closePanelNow();
    co_return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool haveCommandLine = !QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty();

    std::vector<double> startups;
    std::unique_ptr<TesseractEngine> engine;
    for (int i = 0; i < 3; ++i) {
        QElapsedTimer timer;
        timer.start();
        auto started = TesseractEngine::start({QStringLiteral("eng")});
        startups.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (!started) {
            std::printf("the recogniser did not start: %s\n", qPrintable(started.description()));
            return 1;
        }
        engine = std::move(started.value());
    }
    std::printf("engine start-up (loading the English model, once per process): median %.0f ms\n\n", median(startups));

    std::printf("%-11s %9s %8s   %14s %8s\n", "fixture", "CER ours", "ms ours", "CER tesseract", "ms cli");
    for (const QString& name : ocrFixtureNames()) {
        const OcrFixture fixture = ocrFixture(name);
        if (fixture.image.isNull()) {
            std::printf("%-11s missing\n", qPrintable(name));
            continue;
        }
        std::vector<double> times;
        QString ours;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer timer;
            timer.start();
            ours = OCRCapture::joinedText(TextRecognizer::read(*engine, fixture.image));
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        QString cli = QStringLiteral("(no tesseract command)");
        if (haveCommandLine) {
            const CommandLineReading reading =
                commandLine(QStringLiteral(ZANDREL_OCR_FIXTURES "/") + name + QStringLiteral(".png"));
            cli = reading.ok
                ? QString::asprintf("%13.2f%% %8.0f", 100 * characterErrorRate(reading.text, fixture.text), reading.ms)
                : QStringLiteral("(failed)");
        }
        std::printf("%-11s %8.2f%% %8.0f   %s\n", qPrintable(name), 100 * characterErrorRate(ours, fixture.text),
                    median(times), qPrintable(cli));
    }

    std::printf("\nentities found in the entity fixture (region US):\n");
    const OcrFixture entities = ocrFixture(QStringLiteral("entities"));
    for (const OCRDetection& d :
         OCRCapture::detectLinks(TextRecognizer::read(*engine, entities.image), 10, QStringLiteral("US"))) {
        const char* kind = d.kind == OCRDetection::Kind::url ? "url"
            : d.kind == OCRDetection::Kind::email            ? "email"
                                                             : "phone";
        std::printf("  %-5s %s\n", kind, qPrintable(d.kind == OCRDetection::Kind::url ? d.url.toString() : d.value));
    }

    const OcrFixture tenLines = ocrFixture(QStringLiteral("lines-10"));
    std::vector<double> resident;
    for (int i = 0; i < 15; ++i) {
        QElapsedTimer timer;
        timer.start();
        (void)TextRecognizer::read(*engine, tenLines.image);
        resident.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::vector<double> cli;
    for (int i = 0; haveCommandLine && i < 5; ++i) {
        const CommandLineReading reading = commandLine(QStringLiteral(ZANDREL_OCR_FIXTURES "/lines-10.png"));
        if (reading.ok)
            cli.push_back(reading.ms);
    }
    std::printf("\n1000x300 crop, 10 lines of 16 px text: resident engine median %.0f ms (target < 150); "
                "tesseract command line median %.0f ms\n",
                median(resident), median(cli));
    engine.reset();

    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        std::printf("mouse-up to clipboard: needs an X display (scripts/x-session -- build/bench/ocr_bench)\n");
        return 0;
    }
    auto opened = platform::x11::X11ScreenSource::open();
    if (!opened) {
        std::printf("mouse-up to clipboard: %s\n", qPrintable(opened.description()));
        return 0;
    }
    const double scale = QGuiApplication::primaryScreen()->devicePixelRatio();
    ImageWindow window(tenLines.image);
    window.setGeometry(QRect(QPoint(40, 40), (QSizeF(tenLines.image.size()) / scale).toSize()));
    window.show();
    spinFor(500);
    const QRectF selection =
        ScreenSpace::fromQtGlobal(QRectF(window.geometry()), QRectF(QGuiApplication::primaryScreen()->geometry()));
    OCRCapture::startEngine();
    spinFor(800);
    std::vector<double> endToEnd;
    for (int i = 0; i < 11; ++i) {
        double ms = -2;
        auto run = [&]() -> QCoro::Task<> { ms = co_await mouseUpToClipboard(*opened.value(), selection); };
        run();
        while (ms == -2)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (ms >= 0)
            endToEnd.push_back(ms);
        spinFor(50);
    }
    std::printf("mouse-up to clipboard for that crop (capture, recognition, clipboard, panel): median %.0f ms "
                "(target < 250); the command line alone takes %.0f ms\n",
                median(endToEnd), median(cli));
    return 0;
}
