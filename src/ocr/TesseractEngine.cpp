#include "ocr/TesseractEngine.h"

#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <omp.h>

#include <algorithm>

namespace zandrel {

namespace {

// The engine's text comes in buffers that the caller frees with delete[].
struct TextDeleter {
    void operator()(char* text) const { delete[] text; }
};
using EngineText = std::unique_ptr<char, TextDeleter>;

struct ApiDeleter {
    void operator()(tesseract::TessBaseAPI* api) const
    {
        api->End();
        delete api;
    }
};

} // namespace

struct TesseractEngine::Impl {
    std::unique_ptr<tesseract::TessBaseAPI, ApiDeleter> api;
    QString dataPath;
    QStringList languages;
};

Result<std::unique_ptr<TesseractEngine>> TesseractEngine::start(const QStringList& languages, const QString& dataPath)
{
    // The recogniser parallelises each step of a line over a handful of OpenMP threads; handing
    // work to them costs more than it saves on lines this short (about 4x slower here), and they
    // would compete with the interface for the processor. Only parallel regions started from
    // this thread are affected. OMP_THREAD_LIMIT would do the same for the whole process, but
    // the OpenMP runtime reads it when it loads, before main() runs.
    omp_set_max_active_levels(0);

    auto impl = std::make_unique<Impl>();
    impl->api.reset(new tesseract::TessBaseAPI);
    const QByteArray path = dataPath.toUtf8();
    const QByteArray joined = languages.join(QLatin1Char('+')).toUtf8();
    if (languages.isEmpty())
        return Result<std::unique_ptr<TesseractEngine>>::failure(QStringLiteral("no recognition language"));
    if (impl->api->Init(dataPath.isEmpty() ? nullptr : path.constData(), joined.constData(),
                        tesseract::OEM_LSTM_ONLY) != 0) {
        return Result<std::unique_ptr<TesseractEngine>>::failure(
            QStringLiteral("the text recogniser could not load its language data (%1) from %2")
                .arg(QString::fromUtf8(joined), dataPath.isEmpty() ? QStringLiteral("its default folder") : dataPath));
    }
    // We invert dark crops ourselves before recognition; the engine's own retry of every
    // uncertain line in inverted form only costs time then.
    impl->api->SetVariable("tessedit_do_invert", "0");
    impl->dataPath = QString::fromUtf8(impl->api->GetDatapath());
    impl->languages = languages;
    return std::unique_ptr<TesseractEngine>(new TesseractEngine(std::move(impl)));
}

TesseractEngine::TesseractEngine(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

TesseractEngine::~TesseractEngine() = default;

QString TesseractEngine::dataPath() const { return m_impl->dataPath; }

QStringList TesseractEngine::languages() const { return m_impl->languages; }

std::vector<OCRLine> TesseractEngine::recognize(const QImage& grey, TextLayout::Segmentation segmentation)
{
    std::vector<OCRLine> lines;
    if (grey.isNull() || grey.format() != QImage::Format_Grayscale8)
        return lines;
    tesseract::TessBaseAPI& api = *m_impl->api;
    api.SetPageSegMode(segmentation == TextLayout::Segmentation::columns ? tesseract::PSM_AUTO
                                                                         : tesseract::PSM_SINGLE_BLOCK);
    api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    // Screen text has no physical resolution; this one only keeps the engine from warning that
    // the image has none. Its noise filters measure in pixels of the lines it finds.
    api.SetSourceResolution(96);
    if (api.Recognize(nullptr) != 0) {
        api.Clear();
        return lines;
    }
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (it && !it->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            const EngineText text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!text)
                continue;
            const QString line = QString::fromUtf8(text.get()).trimmed();
            if (line.isEmpty())
                continue;
            const float confidence = std::clamp(it->Confidence(tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
            lines.push_back({line, confidence});
        } while (it->Next(tesseract::RIL_TEXTLINE));
    }
    api.Clear();
    return lines;
}

} // namespace zandrel
