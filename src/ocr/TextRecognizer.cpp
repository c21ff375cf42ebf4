#include "ocr/TextRecognizer.h"

#include "capture/OneShot.h"
#include "ocr/TesseractEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zandrel {

TextRecognizer::TextRecognizer(QStringList languages, QString dataPath)
    : m_languages(std::move(languages)), m_dataPath(std::move(dataPath))
{
}

TextRecognizer::~TextRecognizer() = default;

TextRecognizer& TextRecognizer::shared()
{
    static TextRecognizer instance;
    return instance;
}

void TextRecognizer::start()
{
    if (m_started)
        return;
    m_started = true;
    m_queue.async([this] { (void)ensureEngine(); });
    // The engine's library keeps caches of its models in statics of its own, which go before
    // ours at exit: the engine is released while the program still runs.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        const auto release = [this] { m_queue.sync([this] { m_engine.reset(); }); };
        QObject::connect(app, &QCoreApplication::aboutToQuit, &m_lifetime, release);
        QObject::connect(app, &QObject::destroyed, &m_lifetime, release);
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
    OneShot<Result<std::vector<OCRLine>>> done;
    m_queue.async([this, image = std::move(image), resolver = done.resolver()] {
        if (Result<void> ready = ensureEngine(); !ready) {
            resolver.resolve(ready.error());
            return;
        }
        resolver.resolve(read(*m_engine, image));
    });
    co_return co_await done;
}

TextRecognizer::Prepared TextRecognizer::prepare(const QImage& image)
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
    prepared.layout = TextLayout::of(grey);
    if (prepared.layout.dark)
        grey.invertPixels();
    if (prepared.layout.scale != 1)
        grey = grey.scaled(grey.size() * prepared.layout.scale, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The engine finds no line that touches the image's edge reliably; a margin of the ground
    // (white after the inversion) half a line high, at least 8 pixels, gives it room.
    const int margin = std::max(8, int(std::ceil(prepared.layout.lineHeight * prepared.layout.scale / 2)));
    QImage padded(grey.width() + 2 * margin, grey.height() + 2 * margin, QImage::Format_Grayscale8);
    padded.fill(255);
    for (int y = 0; y < grey.height(); ++y)
        std::memcpy(padded.scanLine(y + margin) + margin, grey.constScanLine(y), size_t(grey.width()));
    prepared.grey = std::move(padded);
    return prepared;
}

std::vector<OCRLine> TextRecognizer::read(TesseractEngine& engine, const QImage& image)
{
    const Prepared prepared = prepare(image);
    if (prepared.grey.isNull() || prepared.layout.lineHeight <= 0)
        return {};
    return engine.recognize(prepared.grey, prepared.layout.segmentation);
}

} // namespace zandrel
