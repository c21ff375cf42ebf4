#include "ocr/TextRecognizer.h"

#include "base/OneShot.h"
#include "ocr/DataDetector.h"
#include "ocr/TesseractEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace zandrel {

namespace {

// The lines of one prepared piece as the engine reads them, with the gaps it reads after a link's
// scheme taken out, so that the text copied holds the link as it stands on screen.
std::vector<OCRLine> readPiece(TesseractEngine& engine, const QImage& piece)
{
    std::vector<OCRLine> lines = engine.recognize(piece);
    for (OCRLine& line : lines)
        line.text = DataDetector::joinSchemeGaps(line.text);
    return lines;
}

} // namespace

struct TextRecognizer::Engine {
    explicit Engine(int index) : queue(QStringLiteral("ocr-%1").arg(index)) {}

    // Engine-thread state; `ready` is read by any thread.
    std::unique_ptr<TesseractEngine> engine;
    std::atomic<bool> ready = false;
    // Set on the main thread: loading was asked for since the last release. A load that comes
    // after its release on the engine's queue finds it cleared and loads nothing.
    std::atomic<bool> wanted = false;
    // Declared last, so destroyed first: its thread ends before the engine it uses goes.
    SerialQueue queue;
};

// One recognition's pieces, read by every engine that joins it. The engine that reads the last
// piece hands the lines over; when every engine asked has left with pieces unread (none could
// start), the last one out hands over the resident engine's reason.
struct TextRecognizer::Work {
    explicit Work(OneShot<Result<std::vector<OCRLine>>>::Resolver done) : resolver(std::move(done)) {}

    void readWith(TesseractEngine* engine)
    {
        if (engine != nullptr) {
            // Prepared without text: an engine that works says so.
            if (pieces.empty())
                resolver.resolve(std::vector<OCRLine>{});
            for (size_t i = next++; i < pieces.size(); i = next++) {
                lines[i] = readPiece(*engine, pieces[i]);
                if (++read == pieces.size())
                    resolver.resolve(joined());
            }
        }
        // Whoever read the last piece resolved before leaving, so this only counts when none did.
        if (--left == 0)
            resolver.resolve(failure ? *failure : Error{QStringLiteral("no text recognition engine could start")});
    }

    std::vector<OCRLine> joined()
    {
        std::vector<OCRLine> all;
        for (std::vector<OCRLine>& piece : lines)
            all.insert(all.end(), std::make_move_iterator(piece.begin()), std::make_move_iterator(piece.end()));
        return all;
    }

    const OneShot<Result<std::vector<OCRLine>>>::Resolver resolver;
    std::vector<QImage> pieces;
    std::vector<std::vector<OCRLine>> lines;
    std::atomic<size_t> next = 0;
    std::atomic<size_t> read = 0;
    std::atomic<size_t> left = 0;
    // Written by the resident engine's thread before it leaves.
    std::optional<Error> failure;
};

TextRecognizer::TextRecognizer(QStringList languages, QString dataPath, int helpers, std::chrono::milliseconds rest)
    : m_languages(std::move(languages)), m_dataPath(std::move(dataPath)), m_resident(std::make_unique<Engine>(0))
{
    if (helpers < 0)
        helpers = std::clamp(int(std::thread::hardware_concurrency()) - 1, 0, defaultHelpers);
    for (int i = 0; i < helpers; ++i)
        m_helpers.push_back(std::make_unique<Engine>(i + 1));
    m_rest.setSingleShot(true);
    m_rest.setInterval(rest);
    QObject::connect(&m_rest, &QTimer::timeout, &m_lifetime, [this] {
        // A recognition under way restarts the rest when it ends.
        if (m_recognitions == 0)
            releaseHelpers();
    });
}

// Each engine goes on the thread that made it, as its library requires; a recogniser ended
// before the application's quit has not released them yet.
TextRecognizer::~TextRecognizer() { releaseEngines(); }

void TextRecognizer::releaseEngines()
{
    m_rest.stop();
    m_resident->queue.sync([this] {
        m_resident->ready = false;
        m_resident->engine.reset();
    });
    for (const std::unique_ptr<Engine>& helper : m_helpers)
        helper->queue.sync([&helper] {
            helper->ready = false;
            helper->engine.reset();
        });
}

void TextRecognizer::openLibrary()
{
    // Its failure is kept and told by the first engine that starts.
    m_queue.async([] { (void)TesseractEngine::openLibrary(); });
}

void TextRecognizer::start()
{
    if (m_started)
        return;
    m_started = true;
    m_resident->queue.async([this] { (void)ensureEngine(); });
    // The link and phone-number finders run once text is recognised; their libraries are
    // opened here, beside the engine's loading, so the first capture's chips do not wait.
    m_queue.async([] { DataDetector::preload(); });
    // The engine's library keeps caches of its models in statics of its own, which go before
    // ours at exit: the engine is released while the program still runs.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        const auto release = [this] { releaseEngines(); };
        QObject::connect(app, &QCoreApplication::aboutToQuit, &m_lifetime, release);
        QObject::connect(app, &QObject::destroyed, &m_lifetime, release);
    }
}

void TextRecognizer::startHelpers()
{
    start();
    for (const std::unique_ptr<Engine>& helper : m_helpers) {
        if (helper->wanted)
            continue;
        helper->wanted = true;
        // Beside the resident engine, not behind it: a helper settles the languages by the
        // resident's rule (startEngine) and so loads the same ones. Where that fails, it fails for
        // the resident engine too, which reports it.
        helper->queue.async([this, h = helper.get()] {
            if (h->engine || !h->wanted)
                return;
            if (auto started = startEngine(m_languages, m_dataPath)) {
                h->engine = std::move(started.value());
                h->ready = true;
                // The rest counts from the load, however long the load took.
                QMetaObject::invokeMethod(&m_lifetime, [this] { m_rest.start(); });
            }
        });
    }
    // Asked for but never used (a cancelled selection), they go after the same rest.
    m_rest.start();
}

int TextRecognizer::helpersReady() const
{
    return int(std::count_if(m_helpers.begin(), m_helpers.end(),
                             [](const std::unique_ptr<Engine>& helper) { return helper->ready.load(); }));
}

void TextRecognizer::releaseHelpers()
{
    // The layout's working buffers go with the helpers: both are held only around captures.
    m_queue.async([] {
        TextLayout::releaseBuffers();
        malloc_trim(0);
    });
    for (const std::unique_ptr<Engine>& helper : m_helpers) {
        if (!helper->wanted)
            continue;
        helper->wanted = false;
        helper->queue.async([h = helper.get()] {
            h->ready = false;
            h->engine.reset();
            // The engine's memory was taken on this thread's own allocator arena; without a trim
            // most of it stays with the process.
            malloc_trim(0);
        });
    }
}

Result<void> TextRecognizer::ensureEngine()
{
    if (m_resident->engine)
        return Result<void>::success();
    auto engine = startEngine(m_languages, m_dataPath);
    if (!engine)
        return engine.error();
    m_resident->engine = std::move(engine.value());
    m_resident->ready = true;
    return Result<void>::success();
}

Result<std::unique_ptr<TesseractEngine>> TextRecognizer::startEngine(const QStringList& languages,
                                                                     const QString& dataPath)
{
    if (!languages.isEmpty())
        return TesseractEngine::start(languages, dataPath);
    // English first: loading it also tells where the models are, so the locale's language is
    // only loaded besides it when its model is there too.
    auto english = TesseractEngine::start({QStringLiteral("eng")}, dataPath);
    if (!english)
        return english;
    const QStringList settled = defaultLanguages(english.value()->dataPath());
    if (settled.size() == 1)
        return english;
    return TesseractEngine::start(settled, dataPath);
}

QStringList TextRecognizer::defaultLanguages(const QString& dataPath)
{
    QStringList languages{QStringLiteral("eng")};
    const QString code = QLocale::languageToCode(QLocale::system().language(), QLocale::ISO639Part2T);
    if (!code.isEmpty() && code != QLatin1String("eng") &&
        QFileInfo::exists(QDir(dataPath).filePath(code + QStringLiteral(".traineddata"))))
        languages.append(code);
    return languages;
}

QCoro::Task<Result<std::vector<OCRLine>>> TextRecognizer::recognize(QImage image)
{
    start();
    ++m_recognitions;
    // The resident engine and every helper loaded or loading: a helper released since it was
    // counted leaves its share to the others.
    std::vector<Engine*> engines{m_resident.get()};
    for (const std::unique_ptr<Engine>& helper : m_helpers)
        if (helper->wanted)
            engines.push_back(helper.get());
    OneShot<Result<std::vector<OCRLine>>> done;
    m_queue.async([this, image = std::move(image), engines, resolver = done.resolver()] {
        const auto work = std::make_shared<Work>(resolver);
        Prepared prepared = prepare(image, int(engines.size()));
        if (prepared.layout.lineHeight > 0)
            work->pieces = std::move(prepared.pieces);
        work->lines.resize(work->pieces.size());
        // Without pieces only the resident engine is asked, which tells an area without text
        // from an engine that cannot start.
        const size_t asked = std::clamp(work->pieces.size(), size_t(1), engines.size());
        work->left = asked;
        for (size_t i = 0; i < asked; ++i) {
            Engine* engine = engines[i];
            engine->queue.async([this, engine, work] {
                if (engine == m_resident.get()) {
                    if (Result<void> ready = ensureEngine(); !ready)
                        work->failure = ready.error();
                }
                // On the engine's own thread, where it is loaded, released or never was.
                work->readWith(engine->engine.get());
            });
        }
    });
    Result<std::vector<OCRLine>> lines = co_await done;
    --m_recognitions;
    m_rest.start();
    co_return lines;
}

TextRecognizer::Prepared TextRecognizer::prepare(const QImage& image, int engines)
{
    Prepared prepared;
    if (image.isNull())
        return prepared;
    QImage opaque = image;
    if (image.hasAlphaChannel()) {
        // Transparent pixels read as the white they would show on a page.
        opaque = QImage(image.size(), QImage::Format_RGB32);
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, image);
    }
    QImage grey = opaque.convertToFormat(QImage::Format_Grayscale8);
    grey.setDevicePixelRatio(1.0);
    prepared.layout = TextLayout::of(std::move(grey));
    const QImage& normalized = prepared.layout.normalized;
    for (const TextLayout::Piece& piece : prepared.layout.pieces(engines)) {
        QImage part = normalized.copy(piece.rect);
        if (piece.scale != 1)
            part = part.scaled(part.size() * piece.scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The engine finds no line that touches the image's edge reliably; a margin of the
        // ground (white after the inversion) half a line high, at least 8 pixels, gives it room.
        // Descenders cut by the selection's edge run off the image: above a margin they read
        // as letters without them.
        const int margin = std::max(8, int(std::ceil(piece.lineHeight * piece.scale / 2)));
        const int below = piece.openBottom ? 0 : margin;
        QImage padded(part.width() + 2 * margin, part.height() + margin + below, QImage::Format_Grayscale8);
        padded.fill(255);
        for (int y = 0; y < part.height(); ++y)
            std::memcpy(padded.scanLine(y + margin) + margin, part.constScanLine(y), size_t(part.width()));
        prepared.pieces.push_back(std::move(padded));
    }
    return prepared;
}

std::vector<OCRLine> TextRecognizer::read(TesseractEngine& engine, const QImage& image)
{
    const Prepared prepared = prepare(image);
    std::vector<OCRLine> lines;
    if (prepared.layout.lineHeight <= 0)
        return lines;
    for (const QImage& piece : prepared.pieces) {
        std::vector<OCRLine> read = readPiece(engine, piece);
        lines.insert(lines.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    }
    return lines;
}

} // namespace zandrel
