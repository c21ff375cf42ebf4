// Text recognition: how well and how fast the resident recogniser reads screen text, beside the
// `tesseract` command line on the same images in the same run.
//
// Per fixture of tests/ocr/fixtures: the character error rate (blanks collapsed, lines in
// order) and the time of one reading, ours (the resident recogniser with its helper engines, as
// a text capture reads, and one engine alone) and the command line's; the links, addresses and
// numbers found in the entity fixture; the median latency on the 1000 x 300 crop of ten lines
// with the engines resident, and the engine's start-up and the helpers' memory apart; and, with
// an X display, the time from the mouse-up of a selection to the text on the clipboard for that
// crop (capture, recognition, clipboard and panel), warm and on a process's first text capture,
// whose engine loads only then (each such capture runs in a fresh process of this program):
//   scripts/x-session -- build/bench/ocr_bench [--first-captures]
// (--first-captures: only the first text captures of fresh processes).
#include "OcrFixtures.h"

#include "base/ProcessMemory.h"
#include "capture/ScreenCaptureManager.h"
#include "capture/ScreenSpace.h"
#include "ocr/OCRCapture.h"
#include "ocr/OCRResultContentView.h"
#include "ocr/OCRResultPanel.h"
#include "ocr/OCRResultPanelController.h"
#include "ocr/OCRText.h"
#include "ocr/TesseractEngine.h"
#include "ocr/TextRecognizer.h"
#include "platform/x11/screen/X11ScreenSource.h"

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

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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
    // One thread, as the resident engines run: the command line's OpenMP threads spin while
    // they wait, and on a loaded machine that costs it tens of seconds per crop, never accuracy.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    tesseract.setProcessEnvironment(environment);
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

// The process's resident set in MB.
double residentMB()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    return 0;
}

// One reading through the recogniser as a text capture makes it: on its worker, shared among
// the helpers loaded, resumed on this thread. The lines, and the time in ms.
std::pair<std::vector<OCRLine>, double> recognizeTimed(TextRecognizer& recognizer, const QImage& image)
{
    std::optional<std::vector<OCRLine>> lines;
    QElapsedTimer timer;
    timer.start();
    auto run = [&]() -> QCoro::Task<> {
        Result<std::vector<OCRLine>> read = co_await recognizer.recognize(image);
        lines = read ? read.value() : std::vector<OCRLine>{};
    };
    run();
    // Asleep until the resumption is posted, as the program's event loop is: a polling loop here
    // would take a processor from the engines it measures.
    while (!lines)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return {*lines, double(timer.nsecsElapsed()) / 1e6};
}

// Three readings as a text capture makes them: the text read and the median time in ms.
std::pair<QString, double> readThrice(TextRecognizer& recognizer, const QImage& image)
{
    std::vector<double> times;
    QString text;
    for (int i = 0; i < 3; ++i) {
        auto [lines, ms] = recognizeTimed(recognizer, image);
        text = OCRText::joinedText(lines);
        times.push_back(ms);
    }
    return {text, median(times)};
}

// The command line's character error in percent on the fixture `name`, whose text is `truth`;
// -1 without the command line or when it fails.
double commandLineRate(bool haveCommandLine, const QString& name, const QString& truth)
{
    if (!haveCommandLine)
        return -1;
    const CommandLineReading reading =
        commandLine(QStringLiteral(ZANDREL_OCR_FIXTURES "/") + name + QStringLiteral(".png"));
    return reading.ok ? 100 * characterErrorRate(reading.text, truth) : -1;
}

// Processor time of the calling thread, and of the children waited for, in ms.
double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double childrenCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The processor time a reading shared among `engines` engines needs along its longest path, which
// is what its wall clock shows on an idle machine whatever the load is now: preparing the crop,
// then its pieces, each taken by the engine that is free first.
double longestPathMs(TesseractEngine& engine, const QImage& image, int engines)
{
    const double start = threadCpuMs();
    const TextRecognizer::Prepared prepared = TextRecognizer::prepare(image, engines);
    const double preparing = threadCpuMs() - start;
    std::vector<double> busy(size_t(engines), 0.0);
    for (const QImage& piece : prepared.pieces) {
        const double before = threadCpuMs();
        (void)engine.recognize(piece);
        *std::min_element(busy.begin(), busy.end()) += threadCpuMs() - before;
    }
    return preparing + *std::max_element(busy.begin(), busy.end());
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
    const QImage& image() const { return m_image; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(rect(), m_image);
    }

private:
    QImage m_image;
};

// Shows the window near the main screen's corner, its image pixel for pixel, and gives its area
// as a text capture's selection has it (global points, bottom-left origin).
QRectF showForSelection(ImageWindow& window)
{
    const double scale = QGuiApplication::primaryScreen()->devicePixelRatio();
    window.setGeometry(QRect(QPoint(40, 40), (QSizeF(window.image().size()) / scale).toSize()));
    window.show();
    spinFor(500);
    return ScreenSpace::fromQtGlobal(QRectF(window.geometry()), QRectF(QGuiApplication::primaryScreen()->geometry()));
}

// Mouse-up to clipboard: the selection is known when the mouse comes up; what follows is the
// area capture, the recognition, the clipboard and the panel. The whole and each step, in ms.
struct EndToEnd {
    double whole = -1;
    double capture = 0;
    double recognition = 0;
    double delivery = 0;
};

QCoro::Task<EndToEnd> mouseUpToClipboard(platform::ScreenSource& source, TextRecognizer& recognizer,
                                         OCRResultPanelController& results, QRectF selection)
{
    EndToEnd times;
    QElapsedTimer timer;
    timer.start();
    const Result<ImageRef> image = co_await ScreenCaptureManager::captureImage(source, selection, std::nullopt, false);
    if (!image || !image.value())
        co_return times;
    times.capture = double(timer.nsecsElapsed()) / 1e6;
    const Result<std::vector<OCRLine>> lines = co_await OCRCapture::recognizeText(recognizer, *image.value());
    if (!lines)
        co_return times;
    times.recognition = double(timer.nsecsElapsed()) / 1e6 - times.capture;
    OCRCapture::deliver(results, lines.value(), selection);
    times.whole = double(timer.nsecsElapsed()) / 1e6;
    times.delivery = times.whole - times.capture - times.recognition;
    results.closePanelNow();
    co_return times;
}

// How much of the recogniser a first text capture finds ready.
enum class Start {
    libraryOpened, // as the tray: its launch opened the engines' library
    nothing, // as the tray did before it opened the library at launch
    engineLoaded, // as the tray did before it held no engine at rest (the reference)
};

// One first text capture in a process of its own (ocr_bench --first-capture MS MODE, MODE one of
// the Start values in order): the crop of ten lines on screen, then a text capture's loading, a
// selection of MS ms and the mouse-up to the clipboard. Prints the whole, the recognition and the
// clipboard and panel in ms.
int firstCapture(int selectMs, Start start)
{
    auto opened = platform::x11::X11ScreenSource::open();
    if (!opened)
        return 1;
    const OcrFixture tenLines = ocrFixture(QStringLiteral("lines-10"));
    ImageWindow window(tenLines.image);
    const QRectF selection = showForSelection(window);
    // The tray's screen grabs are warm by the mouse-up: it grabbed the screen after docking and
    // again for the overlay's frozen frame.
    {
        std::optional<bool> grabbed;
        auto grab = [&]() -> QCoro::Task<> {
            grabbed =
                bool(co_await ScreenCaptureManager::captureImage(*opened.value(), selection, std::nullopt, false));
        };
        grab();
        while (!grabbed)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    TextRecognizer recognizer;
    OCRResultPanelController results;
    if (start == Start::libraryOpened && !TesseractEngine::openLibrary())
        return 1;
    if (start == Start::engineLoaded) {
        recognizer.start();
        (void)recognizeTimed(recognizer, ocrFixture(QStringLiteral("ui-16")).image);
    }
    recognizer.startHelpers();
    spinFor(selectMs);
    std::optional<EndToEnd> times;
    auto run = [&]() -> QCoro::Task<> {
        times = co_await mouseUpToClipboard(*opened.value(), recognizer, results, selection);
    };
    run();
    while (!times)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (times->whole < 0)
        return 1;
    std::printf("%.1f %.1f %.1f\n", times->whole, times->recognition, times->delivery);
    return 0;
}

// The first text capture of a process: the program loads no engine until then, and a text
// capture starts loading it as its selection begins. Each run is a process of its own, as the
// tray's first capture is: in this one the engine's library is mapped and its model read
// already. After selections of a few lengths (no time at all is the worst case), as the tray
// makes it, beside the same capture with the library not opened at launch and with the engine
// loaded long before, as the tray did at launch until it held no engine at rest. Medians of five
// processes each; the three kinds take turns, so a change in the machine's load falls on each.
void firstCaptures(double warm)
{
    std::printf("first text capture of a process, mouse-up to clipboard in ms (recognition, clipboard and first "
                "panel), median of 5 processes after a selection of 0, 300 and 1000 ms");
    if (warm >= 0)
        std::printf("; warm (reference) %.0f ms", warm);
    std::printf("\n");
    const Start starts[] = {Start::libraryOpened, Start::nothing, Start::engineLoaded};
    const int selections[] = {0, 300, 1000};
    struct Runs {
        std::vector<double> wholes, readings, panels;
    };
    Runs runs[3][3];
    for (int i = 0; i < 5; ++i) {
        for (int s = 0; s < 3; ++s) {
            for (int m = 0; m < 3; ++m) {
                QProcess child;
                child.start(QCoreApplication::applicationFilePath(),
                            {QStringLiteral("--first-capture"), QString::number(selections[s]),
                             QString::number(int(starts[m]))});
                if (!child.waitForFinished(60000) || child.exitCode() != 0)
                    continue;
                const QList<QByteArray> figures = child.readAllStandardOutput().trimmed().split(' ');
                if (figures.size() == 3) {
                    runs[m][s].wholes.push_back(figures[0].toDouble());
                    runs[m][s].readings.push_back(figures[1].toDouble());
                    runs[m][s].panels.push_back(figures[2].toDouble());
                }
            }
        }
    }
    const char* names[] = {"engine loaded on first use, library opened at launch (the tray):",
                           "engine and library loaded on first use:                        ",
                           "engine loaded beforehand (reference):                          "};
    for (int m = 0; m < 3; ++m) {
        std::printf("  %s", names[m]);
        for (int s = 0; s < 3; ++s) {
            const Runs& r = runs[m][s];
            const int selectMs = selections[s];
            if (r.wholes.empty())
                std::printf(" %4d ms: (failed);", selectMs);
            else
                std::printf(" %4d ms: %4.0f (%4.0f, %3.0f);", selectMs, median(r.wholes), median(r.readings),
                            median(r.panels));
        }
        std::printf("\n");
    }
    std::printf("\n");
}

} // namespace

// The tables of lines cut by the selection's edges, beside the command line on the same crops.
int cutTables(TextRecognizer& recognizer, bool haveCommandLine)
{
    // Selections that end inside their last line, cut at each row from 40% of its height to its
    // bottom: the cut line as we read it (or left out) beside the command line's last line, each
    // against the line's text. Target: where we read it, no worse than the command line.
    if (haveCommandLine) {
        std::printf("\nlast line cut by the selection (target: read no worse than the command line, or left out)\n");
        std::printf("%-12s %5s %5s   %9s %14s   %s\n", "fixture", "line", "rows", "CER ours", "CER tesseract",
                    "verdict");
        struct Cut {
            const char* fixture;
            size_t line;
        };
        QTemporaryDir folder;
        int leftOut = 0;
        int met = 0;
        int worse = 0;
        for (const Cut& c : {Cut{"lines-10", 2}, Cut{"lines-10", 6}, Cut{"ui-12", 2}, Cut{"ui-16", 1},
                             Cut{"terminal", 3}, Cut{"code", 2}, Cut{"xterm-title-black", 3}}) {
            const OcrFixture fixture = ocrFixture(QString::fromLatin1(c.fixture));
            const TextLayout whole = TextLayout::of(fixture.image.convertToFormat(QImage::Format_Grayscale8));
            if (whole.lines.size() <= c.line)
                continue;
            const TextLayout::Rows line = whole.lines[c.line];
            const QString truth = fixture.text.split(QLatin1Char('\n')).value(qsizetype(c.line));
            const int height = line.bottom - line.top;
            for (int rows = line.top + height * 2 / 5; rows < line.bottom; ++rows) {
                const QImage crop = fixture.image.copy(0, 0, fixture.image.width(), rows);
                const std::vector<OCRLine> ours = recognizeTimed(recognizer, crop).first;
                const bool kept = ours.size() > c.line;
                const QString png = folder.filePath(QStringLiteral("cut.png"));
                crop.save(png);
                const QStringList cli = normalizedText(commandLine(png).text).split(QLatin1Char('\n'));
                const double cerCli = cli.size() > qsizetype(c.line) ? characterErrorRate(cli.back(), truth) : 1.0;
                const double cerOurs = kept ? characterErrorRate(ours.back().text, truth) : -1;
                const char* verdict = !kept ? "left out" : cerOurs <= cerCli ? "met" : "WORSE";
                (!kept ? leftOut : cerOurs <= cerCli ? met : worse) += 1;
                std::printf("%-12s %5zu %2d/%-2d   %9s %13.2f%%   %s\n", c.fixture, c.line, rows - line.top, height,
                            kept ? qPrintable(QString::asprintf("%.2f%%", 100 * cerOurs)) : "-", 100 * cerCli, verdict);
            }
        }
        std::printf("cut lines: %d left out, %d read no worse than the command line, %d worse\n", leftOut, met, worse);
    }

    // Selections that start inside their first line, cut at each row from below its top to its
    // bottom (only its descenders left at the last rows): the cut line as we read it (or left
    // out) beside the command line's first line, each against the line's text. Target: where we
    // read it, no worse than the command line, and never a line read from descenders alone or
    // read mostly wrong.
    if (haveCommandLine) {
        std::printf("\nfirst line cut by the selection (target: read no worse than the command line, or left out)\n");
        std::printf("%-20s %5s %5s   %9s %14s   %-9s %s\n", "fixture", "line", "shown", "CER ours", "CER tesseract",
                    "verdict", "ours");
        struct Cut {
            const char* fixture;
            size_t line;
        };
        QTemporaryDir folder;
        int leftOut = 0;
        int met = 0;
        int worse = 0;
        for (const Cut& c : {Cut{"lines-10", 0}, Cut{"lines-10", 3}, Cut{"ui-12", 1}, Cut{"ui-16", 1},
                             Cut{"terminal", 1}, Cut{"code", 1}, Cut{"xterm-title-black", 1},
                             Cut{"xterm-title-30-white", 2}, Cut{"heading-44-bold-16", 0}}) {
            const OcrFixture fixture = ocrFixture(QString::fromLatin1(c.fixture));
            const TextLayout whole = TextLayout::of(fixture.image.convertToFormat(QImage::Format_Grayscale8));
            if (whole.lines.size() <= c.line)
                continue;
            const TextLayout::Rows line = whole.lines[c.line];
            const QStringList truthLines = fixture.text.split(QLatin1Char('\n')).mid(qsizetype(c.line));
            const QString truth = truthLines.value(0);
            const int height = line.bottom - line.top;
            for (int top = line.top + 1; top < line.bottom; ++top) {
                const QImage crop = fixture.image.copy(0, top, fixture.image.width(), fixture.image.height() - top);
                const std::vector<OCRLine> ours = recognizeTimed(recognizer, crop).first;
                const bool kept = ours.size() >= size_t(truthLines.size());
                const QString png = folder.filePath(QStringLiteral("cut.png"));
                crop.save(png);
                const QStringList cli = normalizedText(commandLine(png).text).split(QLatin1Char('\n'));
                const double cerCli = cli.size() >= truthLines.size() ? characterErrorRate(cli.front(), truth) : 1.0;
                const double cerOurs = kept ? characterErrorRate(ours.front().text, truth) : -1;
                const bool fine = kept && cerOurs <= cerCli && cerOurs < 0.5;
                const char* verdict = !kept ? "left out" : fine ? "met" : "WORSE";
                (!kept ? leftOut : fine ? met : worse) += 1;
                std::printf("%-20s %5zu %2d/%-2d   %9s %13.2f%%   %-9s %s\n", c.fixture, c.line, line.bottom - top,
                            height, kept ? qPrintable(QString::asprintf("%.2f%%", 100 * cerOurs)) : "-", 100 * cerCli,
                            verdict, kept ? qPrintable(ours.front().text) : "");
            }
        }
        std::printf("cut first lines: %d left out, %d read no worse than the command line, %d worse\n", leftOut, met,
                    worse);
    }
    return 0;
}

int main(int argc, char** argv)
{
    // Under the allocator settings of the program's own main, in this process and in each first
    // capture's: with glibc's floating threshold the engines' large buffers would come back from
    // the heaps instead of fresh mappings, and the readings would not cost what the program pays.
    ProcessMemory::returnLargeBlocksWhenFreed();
    QApplication app(argc, argv);
    if (argc >= 4 && QByteArray(argv[1]) == "--first-capture")
        return firstCapture(QByteArray(argv[2]).toInt(), Start(QByteArray(argv[3]).toInt()));
    // Only the first captures' rows (needs an X display), without the warm reference.
    if (argc >= 2 && QByteArray(argv[1]) == "--first-captures") {
        firstCaptures(-1);
        return 0;
    }
    const bool haveCommandLine = !QStandardPaths::findExecutable(QStringLiteral("tesseract")).isEmpty();
    // Only the tables of lines cut by the selection's edges.
    const bool onlyCuts = argc >= 2 && QByteArray(argv[1]) == "--cuts";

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
    std::printf("engine start-up (loading the English model, once per process): median %.0f ms\n", median(startups));

    // The recogniser a text capture uses: the resident engine and the helpers it loads while
    // the user selects.
    const double before = residentMB();
    TextRecognizer recognizer({QStringLiteral("eng")});
    recognizer.start();
    (void)recognizeTimed(recognizer, ocrFixture(QStringLiteral("ui-16")).image);
    const double resident = residentMB();
    recognizer.startHelpers();
    QElapsedTimer helperTimer;
    helperTimer.start();
    while (helperTimer.elapsed() < 10000 &&
           recognizer.helpersReady() <
               std::clamp(int(std::thread::hardware_concurrency()) - 1, 0, TextRecognizer::defaultHelpers))
        spinFor(10);
    const int engines = 1 + recognizer.helpersReady();
    for (const QString& name : ocrFixtureNames())
        (void)recognizeTimed(recognizer, ocrFixture(name).image);
    if (onlyCuts)
        return cutTables(recognizer, haveCommandLine);
    std::printf("engines for a text capture: %d (helpers ready after %lld ms); resident set: %.1f MB before the "
                "recogniser, %.1f MB with its engine, %.1f MB with the helpers too (held %lld s after a capture)\n\n",
                engines, helperTimer.elapsed(), before, resident, residentMB(),
                static_cast<long long>(TextRecognizer::helperRest.count() / 1000));

    // "speed": the command line's time over ours, as a text capture reads (above 1: ours is faster).
    std::printf("%-23s %9s %8s   %9s %8s   %14s %8s %7s\n", "fixture", "CER ours", "ms ours", "CER one", "ms one",
                "CER tesseract", "ms cli", "speed");
    for (const QString& name : ocrFixtureNames()) {
        const OcrFixture fixture = ocrFixture(name);
        if (fixture.image.isNull()) {
            std::printf("%-23s missing\n", qPrintable(name));
            continue;
        }
        std::vector<double> times;
        std::vector<double> alone;
        QString ours;
        QString one;
        for (int i = 0; i < 5; ++i) {
            auto [lines, ms] = recognizeTimed(recognizer, fixture.image);
            ours = OCRText::joinedText(lines);
            times.push_back(ms);
            QElapsedTimer timer;
            timer.start();
            one = OCRText::joinedText(TextRecognizer::read(*engine, fixture.image));
            alone.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        QString cli = QStringLiteral("(no tesseract command)");
        if (haveCommandLine) {
            // Three runs, as ours are several: one run of a process is at the mercy of the load.
            std::vector<double> cliTimes;
            CommandLineReading reading;
            for (int i = 0; i < 3; ++i) {
                reading = commandLine(QStringLiteral(ZANDREL_OCR_FIXTURES "/") + name + QStringLiteral(".png"));
                if (!reading.ok)
                    break;
                cliTimes.push_back(reading.ms);
            }
            cli = reading.ok
                ? QString::asprintf("%13.2f%% %8.0f %6.2fx", 100 * characterErrorRate(reading.text, fixture.text),
                                    median(cliTimes), median(cliTimes) / median(times))
                : QStringLiteral("(failed)");
        }
        std::printf("%-23s %8.2f%% %8.0f   %8.2f%% %8.0f   %s\n", qPrintable(name),
                    100 * characterErrorRate(ours, fixture.text), median(times),
                    100 * characterErrorRate(one, fixture.text), median(alone), qPrintable(cli));
    }

    // Rough selections: each read as a text capture reads it, beside the same text cropped
    // without the disturbance (its "-plain" twin, read the same way) and beside the command
    // line on the same crop. Target: within 1 point of the twin and never worse than the
    // command line.
    std::printf("\nrough selections (target: CER within 1 point of the crop without the band, and no worse "
                "than the command line)\n");
    std::printf("%-13s %9s %11s %14s %8s   %s\n", "fixture", "CER ours", "CER plain", "CER tesseract", "ms ours",
                "verdict");
    for (const QString& name : roughSelectionNames()) {
        const OcrFixture banded = ocrFixture(name);
        const OcrFixture plain = ocrFixture(name + QStringLiteral("-plain"));
        if (banded.image.isNull() || plain.image.isNull()) {
            std::printf("%-13s missing\n", qPrintable(name));
            continue;
        }
        const auto [ours, ms] = readThrice(recognizer, banded.image);
        const double cerOurs = 100 * characterErrorRate(ours, banded.text);
        const double cerPlain =
            100 * characterErrorRate(OCRText::joinedText(recognizeTimed(recognizer, plain.image).first), plain.text);
        const double cerCli = commandLineRate(haveCommandLine, name, banded.text);
        const bool met = cerOurs <= cerPlain + 1.0 && (cerCli < 0 || cerOurs <= cerCli);
        std::printf("%-13s %8.2f%% %10.2f%% %13.2f%% %8.0f   %s\n", qPrintable(name), cerOurs, cerPlain, cerCli, ms,
                    met ? "met" : "MISSED");
    }

    // Real windows grabbed from the screen: read as a text capture reads them, beside the command
    // line on the same crop. Target: never worse than the command line.
    std::printf("\nreal windows (target: CER no worse than the command line)\n");
    std::printf("%-27s %9s %14s %8s   %s\n", "fixture", "CER ours", "CER tesseract", "ms ours", "verdict");
    for (const QString& name : windowCaptureNames() + windowEdgeNames()) {
        const OcrFixture fixture = ocrFixture(name);
        if (fixture.image.isNull()) {
            std::printf("%-27s missing\n", qPrintable(name));
            continue;
        }
        const auto [ours, ms] = readThrice(recognizer, fixture.image);
        const double cerOurs = 100 * characterErrorRate(ours, fixture.text);
        const double cerCli = commandLineRate(haveCommandLine, name, fixture.text);
        std::printf("%-27s %8.2f%% %13.2f%% %8.0f   %s\n", qPrintable(name), cerOurs, cerCli, ms,
                    cerCli < 0 || cerOurs <= cerCli ? "met" : "MISSED");
    }

    cutTables(recognizer, haveCommandLine);

    std::printf("\nentities found in the entity fixture (region US):\n");
    const OcrFixture entities = ocrFixture(QStringLiteral("entities"));
    for (const OCRDetection& d :
         OCRText::detectLinks(TextRecognizer::read(*engine, entities.image), 10, QStringLiteral("US"))) {
        const char* kind = d.kind == OCRDetection::Kind::url ? "url"
            : d.kind == OCRDetection::Kind::email            ? "email"
                                                             : "phone";
        std::printf("  %-5s %s\n", kind, qPrintable(d.kind == OCRDetection::Kind::url ? d.url.toString() : d.value));
    }

    // The result panel on a long text: what holds the main thread when it is presented, beside
    // the detectors alone (which ran inside it, on the main thread, before they moved to the
    // controller's worker), and how long after presenting the chips come.
    {
        std::vector<OCRLine> longText;
        qsizetype size = 0;
        for (int i = 0; size < 65 * 1024; ++i) {
            const QString line = QStringLiteral("Line %1 of the exported log: the job finished and wrote its report to "
                                                "the shared folder, see docs.example.org/runs/%1 or ada@example.com")
                                     .arg(i);
            size += line.size() + 1;
            longText.push_back({line, 0.95f});
        }
        std::vector<double> detectors;
        std::vector<double> presents;
        std::vector<double> chips;
        OCRResultPanelController results;
        for (int i = 0; i < 7; ++i) {
            QElapsedTimer timer;
            timer.start();
            (void)OCRText::detectLinks(longText, 3);
            detectors.push_back(double(timer.nsecsElapsed()) / 1e6);
            timer.restart();
            results.present(longText, std::nullopt);
            presents.push_back(double(timer.nsecsElapsed()) / 1e6);
            OCRResultPanel* panel = results.panel();
            while (panel && panel->resultContent()->detectionsPending())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            chips.push_back(double(timer.nsecsElapsed()) / 1e6);
            results.closePanelNow();
        }
        std::printf("\nresult panel for %lld KB of text: present() holds the main thread median %.0f ms; the "
                    "detectors alone take %.0f ms (on the main thread inside present() before), now on a worker: "
                    "chips shown %.0f ms after present() began\n",
                    static_cast<long long>(size / 1024), median(presents), median(detectors), median(chips));
    }

    const OcrFixture tenLines = ocrFixture(QStringLiteral("lines-10"));
    std::vector<double> shared;
    std::vector<double> single;
    for (int i = 0; i < 15; ++i) {
        shared.push_back(recognizeTimed(recognizer, tenLines.image).second);
        QElapsedTimer timer;
        timer.start();
        (void)TextRecognizer::read(*engine, tenLines.image);
        single.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::vector<double> cli;
    for (int i = 0; haveCommandLine && i < 5; ++i) {
        const CommandLineReading reading = commandLine(QStringLiteral(ZANDREL_OCR_FIXTURES "/lines-10.png"));
        if (reading.ok)
            cli.push_back(reading.ms);
    }
    std::printf("\n1000x300 crop, 10 lines of 16 px text: resident engines median %.0f ms (target < 150; %d engines); "
                "one engine alone %.0f ms; tesseract command line median %.0f ms\n",
                median(shared), engines, median(single), median(cli));

    // Wall clocks above share the processors with whatever else runs; the processor time along
    // the longest path does not. The command line's is its whole process (user and system).
    std::printf("\nprocessor time along the longest path, ms (an idle machine's wall clock; the load does not "
                "enter): ours with %d engines, one engine reading every piece, the command line's process\n",
                engines);
    std::printf("%-17s %8s %8s %8s %7s\n", "fixture", "ours", "one", "cli", "speed");
    for (const QString& name :
         {QStringLiteral("columns"), QStringLiteral("lines-12"), QStringLiteral("lines-10"), QStringLiteral("ui-12")}) {
        const OcrFixture fixture = ocrFixture(name);
        std::vector<double> ours;
        std::vector<double> one;
        for (int i = 0; i < 5; ++i) {
            ours.push_back(longestPathMs(*engine, fixture.image, engines));
            one.push_back(longestPathMs(*engine, fixture.image, 1));
        }
        std::vector<double> process;
        for (int i = 0; haveCommandLine && i < 3; ++i) {
            const double spent = childrenCpuMs();
            if (commandLine(QStringLiteral(ZANDREL_OCR_FIXTURES "/") + name + QStringLiteral(".png")).ok)
                process.push_back(childrenCpuMs() - spent);
        }
        std::printf("%-17s %8.0f %8.0f %8.0f %6.2fx\n", qPrintable(name), median(ours), median(one), median(process),
                    median(process) / median(ours));
    }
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
    ImageWindow window(tenLines.image);
    const QRectF selection = showForSelection(window);
    // As a text capture does before its selection, with a resident recogniser as the program's.
    TextRecognizer capturing;
    OCRResultPanelController results;
    capturing.startHelpers();
    spinFor(800);
    std::vector<double> endToEnd;
    std::vector<double> captures;
    std::vector<double> recognitions;
    std::vector<double> deliveries;
    for (int i = 0; i < 11; ++i) {
        std::optional<EndToEnd> times;
        auto run = [&]() -> QCoro::Task<> {
            times = co_await mouseUpToClipboard(*opened.value(), capturing, results, selection);
        };
        run();
        while (!times)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (times->whole >= 0) {
            endToEnd.push_back(times->whole);
            captures.push_back(times->capture);
            recognitions.push_back(times->recognition);
            deliveries.push_back(times->delivery);
        }
        spinFor(50);
    }
    std::printf("mouse-up to clipboard for that crop (capture, recognition, clipboard, panel): median %.0f ms "
                "(target < 250; capture %.0f, recognition %.0f, clipboard and panel %.0f); the command line alone "
                "takes %.0f ms\n",
                median(endToEnd), median(captures), median(recognitions), median(deliveries), median(cli));

    firstCaptures(median(endToEnd));
    return 0;
}