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
#include <future>
#include <thread>

namespace zandrel {

struct TextRecognizer::Helper {
    explicit Helper(int index) : queue(QStringLiteral("ocr-%1").arg(index)) {}

    // Helper-thread state; `ready` is read by the worker.
    std::unique_ptr<TesseractEngine> engine;
    std::atomic<bool> ready = false;
    // Set on the main thread: loading was asked for since the last release. A load that comes
    // after its release on the helper's queue finds it cleared and loads nothing.
    std::atomic<bool> wanted = false;
    // Declared last, so destroyed first: its thread ends before the engine it uses goes.
    SerialQueue queue;
};

TextRecognizer::TextRecognizer(QStringList languages, QString dataPath, int helpers, std::chrono::milliseconds rest)
    : m_languages(std::move(languages)), m_dataPath(std::move(dataPath))
{
    if (helpers < 0)
        helpers = std::clamp(int(std::thread::hardware_concurrency()) - 1, 0, defaultHelpers);
    for (int i = 0; i < helpers; ++i)
        m_helpers.push_back(std::make_unique<Helper>(i + 1));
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
    m_queue.sync([this] { m_engine.reset(); });
    for (const std::unique_ptr<Helper>& helper : m_helpers)
        helper->queue.sync([&helper] {
            helper->ready = false;
            helper->engine.reset();
        });
}

void TextRecognizer::start()
{
    if (m_started)
        return;
    m_started = true;
    m_queue.async([this] {
        (void)ensureEngine();
        // The link and phone-number finders run once text is recognised; their libraries are
        // opened here, while the program is idle, so the first capture's chips do not wait.
        DataDetector::preload();
    });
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
    for (const std::unique_ptr<Helper>& helper : m_helpers) {
        if (helper->wanted)
            continue;
        helper->wanted = true;
        // Behind the resident engine on its worker, so that a helper loads the languages it
        // settled on; a resident engine that failed leaves the helpers unloaded.
        m_queue.async([this, h = helper.get()] {
            if (!m_engine)
                return;
            h->queue.async([this, h, languages = m_engine->languages(), path = m_engine->dataPath()] {
                if (h->engine || !h->wanted)
                    return;
                if (auto started = TesseractEngine::start(languages, path)) {
                    h->engine = std::move(started.value());
                    h->ready = true;
                    // The rest counts from the load, however long the load took.
                    QMetaObject::invokeMethod(&m_lifetime, [this] { m_rest.start(); });
                }
            });
        });
    }
    // Asked for but never used (a cancelled selection), they go after the same rest.
    m_rest.start();
}

int TextRecognizer::helpersReady() const
{
    return int(std::count_if(m_helpers.begin(), m_helpers.end(),
                             [](const std::unique_ptr<Helper>& helper) { return helper->ready.load(); }));
}

void TextRecognizer::releaseHelpers()
{
    // The layout's working buffers go with the helpers: both are held only around captures.
    m_queue.async([] {
        TextLayout::releaseBuffers();
        malloc_trim(0);
    });
    for (const std::unique_ptr<Helper>& helper : m_helpers) {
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
    if (m_engine)
        return Result<void>::success();
    QStringList languages = m_languages;
    if (languages.isEmpty()) {
        // English first: loading it also tells where the models are, so the locale's language
        // is only loaded besides it when its model is there too.
        auto english = TesseractEngine::start({QStringLiteral("eng")}, m_dataPath);
        if (!english)
            return english.error();
        languages = defaultLanguages(english.value()->dataPath());
        if (languages.size() == 1) {
            m_engine = std::move(english.value());
            return Result<void>::success();
        }
    }
    auto engine = TesseractEngine::start(languages, m_dataPath);
    if (!engine)
        return engine.error();
    m_engine = std::move(engine.value());
    return Result<void>::success();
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
    OneShot<Result<std::vector<OCRLine>>> done;
    m_queue.async([this, image = std::move(image), resolver = done.resolver()] {
        if (Result<void> ready = ensureEngine(); !ready) {
            resolver.resolve(ready.error());
            return;
        }
        resolver.resolve(readShared(image));
    });
    Result<std::vector<OCRLine>> lines = co_await done;
    --m_recognitions;
    m_rest.start();
    co_return lines;
}

std::vector<OCRLine> TextRecognizer::readShared(const QImage& image)
{
    std::vector<Helper*> ready;
    for (const std::unique_ptr<Helper>& helper : m_helpers)
        if (helper->ready)
            ready.push_back(helper.get());
    Prepared prepared = prepare(image, 1 + int(ready.size()));
    if (prepared.pieces.empty() || prepared.layout.lineHeight <= 0)
        return {};
    // Each engine takes the next piece nobody has taken until none is left: a piece of longer
    // lines, a helper that starts late or one released meanwhile holds up no one, and there may
    // be more pieces (columns) than engines.
    struct Work {
        std::vector<QImage> pieces;
        std::vector<std::vector<OCRLine>> lines;
        std::atomic<size_t> next = 0;
        void readWith(TesseractEngine& engine)
        {
            for (size_t i = next++; i < pieces.size(); i = next++)
                lines[i] = engine.recognize(pieces[i]);
        }
    };
    const auto work = std::make_shared<Work>();
    work->pieces = std::move(prepared.pieces);
    work->lines.resize(work->pieces.size());
    std::vector<std::future<void>> helpers;
    for (size_t i = 0; i < ready.size() && i + 1 < work->pieces.size(); ++i) {
        auto task = std::make_shared<std::packaged_task<void()>>([h = ready[i], work] {
            // Released since it was counted: the others read its share.
            if (h->engine)
                work->readWith(*h->engine);
        });
        helpers.push_back(task->get_future());
        ready[i]->queue.async([task] { (*task)(); });
    }
    work->readWith(*m_engine);
    for (std::future<void>& helper : helpers)
        helper.wait();
    std::vector<OCRLine> lines;
    for (std::vector<OCRLine>& piece : work->lines)
        lines.insert(lines.end(), std::make_move_iterator(piece.begin()), std::make_move_iterator(piece.end()));
    return lines;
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
        const int margin = std::max(8, int(std::ceil(piece.lineHeight * piece.scale / 2)));
        QImage padded(part.width() + 2 * margin, part.height() + 2 * margin, QImage::Format_Grayscale8);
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
        std::vector<OCRLine> read = engine.recognize(piece);
        lines.insert(lines.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    }
    return lines;
}

} // namespace zandrel
