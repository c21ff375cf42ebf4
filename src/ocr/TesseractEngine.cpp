#include "ocr/TesseractEngine.h"

#include "base/SharedLibrary.h"

#include <tesseract/capi.h>
#include <tesseract/version.h>

#include <omp.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace zandrel {

namespace {

// The engine's C interface, taken from the library when the first engine starts rather than
// linked: linked, the engine and its forty-odd dependencies (image codecs, network and archive
// libraries) would be mapped before main() and delay the tray icon. The C interface, unlike the
// C++ one, has plain symbol names and no vtables or inline members to bind, so a table of
// pointers typed from the header itself covers it.
struct EngineApi {
    decltype(&TessBaseAPICreate) create = nullptr;
    decltype(&TessBaseAPIDelete) destroy = nullptr;
    decltype(&TessBaseAPIInit2) init = nullptr;
    decltype(&TessBaseAPIEnd) end = nullptr;
    decltype(&TessBaseAPISetVariable) setVariable = nullptr;
    decltype(&TessBaseAPIGetDatapath) dataPath = nullptr;
    decltype(&TessBaseAPISetPageSegMode) setPageSegMode = nullptr;
    decltype(&TessBaseAPISetImage) setImage = nullptr;
    decltype(&TessBaseAPISetSourceResolution) setSourceResolution = nullptr;
    decltype(&TessBaseAPIRecognize) recognize = nullptr;
    decltype(&TessBaseAPIGetIterator) iterator = nullptr;
    decltype(&TessBaseAPIClear) clear = nullptr;
    decltype(&TessResultIteratorGetUTF8Text) text = nullptr;
    decltype(&TessResultIteratorConfidence) confidence = nullptr;
    decltype(&TessResultIteratorNext) next = nullptr;
    decltype(&TessResultIteratorDelete) deleteIterator = nullptr;
    decltype(&TessDeleteText) deleteText = nullptr;
    // The OpenMP runtime the engine was built with, reached through the engine's own
    // dependencies; absent when it was built without one.
    decltype(&omp_set_max_active_levels) setMaxActiveLevels = nullptr;
};

Result<EngineApi> resolveApi(const QString& fileName)
{
    Result<SharedLibrary> library = SharedLibrary::open(fileName);
    if (!library)
        return Error{QStringLiteral("the text recogniser's library is missing: %1").arg(library.description())};
    EngineApi api;
    QStringList missing;
    library->resolve(api.create, "TessBaseAPICreate", missing);
    library->resolve(api.destroy, "TessBaseAPIDelete", missing);
    library->resolve(api.init, "TessBaseAPIInit2", missing);
    library->resolve(api.end, "TessBaseAPIEnd", missing);
    library->resolve(api.setVariable, "TessBaseAPISetVariable", missing);
    library->resolve(api.dataPath, "TessBaseAPIGetDatapath", missing);
    library->resolve(api.setPageSegMode, "TessBaseAPISetPageSegMode", missing);
    library->resolve(api.setImage, "TessBaseAPISetImage", missing);
    library->resolve(api.setSourceResolution, "TessBaseAPISetSourceResolution", missing);
    library->resolve(api.recognize, "TessBaseAPIRecognize", missing);
    library->resolve(api.iterator, "TessBaseAPIGetIterator", missing);
    library->resolve(api.clear, "TessBaseAPIClear", missing);
    library->resolve(api.text, "TessResultIteratorGetUTF8Text", missing);
    library->resolve(api.confidence, "TessResultIteratorConfidence", missing);
    library->resolve(api.next, "TessResultIteratorNext", missing);
    library->resolve(api.deleteIterator, "TessResultIteratorDelete", missing);
    library->resolve(api.deleteText, "TessDeleteText", missing);
    if (!missing.isEmpty())
        return Error{QStringLiteral("the text recogniser's library does not fit: %1")
                         .arg(library->missingSymbols(missing).description)};
    QStringList optional;
    library->resolve(api.setMaxActiveLevels, "omp_set_max_active_levels", optional);
    return api;
}

// Resolved once per library name and process, whichever thread asks first; a failure is kept
// too, so a missing library is looked for once.
const Result<EngineApi>& engineApi(const QString& fileName)
{
    static std::mutex mutex;
    static std::map<QString, Result<EngineApi>> loaded;
    const std::lock_guard lock(mutex);
    auto it = loaded.find(fileName);
    if (it == loaded.end())
        it = loaded.emplace(fileName, resolveApi(fileName)).first;
    return it->second;
}

// Where the engine looks for its models when asked to load them from `dataPath`: that folder
// when given, else the one TESSDATA_PREFIX names when it is set and not empty, else the folder
// the engine was built with, which it does not tell before a model has loaded.
QString searchedFolder(const QString& dataPath)
{
    if (!dataPath.isEmpty())
        return dataPath;
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    if (!prefix.isEmpty())
        return prefix + QStringLiteral(" (named by TESSDATA_PREFIX)");
    return QStringLiteral("its default folder");
}

} // namespace

struct TesseractEngine::Impl {
    explicit Impl(const EngineApi& engineApi) : api(engineApi), handle(api.create()) {}
    ~Impl()
    {
        api.end(handle);
        api.destroy(handle);
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    const EngineApi& api;
    TessBaseAPI* handle;
    QString dataPath;
    QStringList languages;
};

QString TesseractEngine::libraryFileName()
{
    // The soname of the version whose header this was built against.
    return QStringLiteral("libtesseract.so.%1").arg(TESSERACT_MAJOR_VERSION);
}

Result<void> TesseractEngine::openLibrary(const QString& library)
{
    const Result<EngineApi>& api = engineApi(library);
    if (!api)
        return api.error();
    return Result<void>::success();
}

Result<std::unique_ptr<TesseractEngine>> TesseractEngine::start(const QStringList& languages, const QString& dataPath,
                                                                const QString& library)
{
    if (languages.isEmpty())
        return Result<std::unique_ptr<TesseractEngine>>::failure(QStringLiteral("no recognition language"));
    const Result<EngineApi>& api = engineApi(library);
    if (!api)
        return api.error();

    // The recogniser parallelises each step of a line over a handful of OpenMP threads; handing
    // work to them costs more than it saves on lines this short (about 4x slower here), and they
    // would compete with the interface for the processor. Only parallel regions started from
    // this thread are affected. OMP_THREAD_LIMIT would do the same for the whole process, but
    // the OpenMP runtime reads it when it loads, which is when the engine's library loads.
    if (api->setMaxActiveLevels != nullptr)
        api->setMaxActiveLevels(0);

    auto impl = std::make_unique<Impl>(api.value());
    const QByteArray path = dataPath.toUtf8();
    const QByteArray joined = languages.join(QLatin1Char('+')).toUtf8();
    if (api->init(impl->handle, dataPath.isEmpty() ? nullptr : path.constData(), joined.constData(),
                  tesseract::OEM_LSTM_ONLY) != 0) {
        return Result<std::unique_ptr<TesseractEngine>>::failure(
            QStringLiteral("the text recogniser could not load its language data (%1) from %2")
                .arg(QString::fromUtf8(joined), searchedFolder(dataPath)));
    }
    // Every dark ground is inverted before recognition (TextLayout), so the engine sees dark
    // text on light only; its own retry of every uncertain line in inverted form would only
    // cost time.
    api->setVariable(impl->handle, "tessedit_do_invert", "0");
    impl->dataPath = QString::fromUtf8(api->dataPath(impl->handle));
    impl->languages = languages;
    return std::unique_ptr<TesseractEngine>(new TesseractEngine(std::move(impl)));
}

TesseractEngine::TesseractEngine(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

TesseractEngine::~TesseractEngine() = default;

QString TesseractEngine::dataPath() const { return m_impl->dataPath; }

QStringList TesseractEngine::languages() const { return m_impl->languages; }

std::vector<OCRLine> TesseractEngine::recognize(const QImage& grey)
{
    std::vector<OCRLine> lines;
    if (grey.isNull() || grey.format() != QImage::Format_Grayscale8)
        return lines;
    const EngineApi& api = m_impl->api;
    TessBaseAPI* handle = m_impl->handle;
    // Columns are cut apart before (TextLayout): the engine's automatic segmentation would split
    // a table or a listing into strips and read them one after the other.
    api.setPageSegMode(handle, tesseract::PSM_SINGLE_BLOCK);
    api.setImage(handle, grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    // Screen text has no physical resolution; this one only keeps the engine from warning that
    // the image has none. Its noise filters measure in pixels of the lines it finds.
    api.setSourceResolution(handle, 96);
    if (api.recognize(handle, nullptr) != 0) {
        api.clear(handle);
        return lines;
    }
    auto deleteIterator = [&api](TessResultIterator* it) { api.deleteIterator(it); };
    const std::unique_ptr<TessResultIterator, decltype(deleteIterator)> it(api.iterator(handle), deleteIterator);
    // An iterator over a page without text has no line: its first text is null and Next() ends.
    if (it) {
        do {
            auto deleteText = [&api](char* text) { api.deleteText(text); };
            const std::unique_ptr<char, decltype(deleteText)> text(api.text(it.get(), tesseract::RIL_TEXTLINE),
                                                                   deleteText);
            if (!text)
                continue;
            const QString line = QString::fromUtf8(text.get()).trimmed();
            if (line.isEmpty())
                continue;
            const float confidence = std::clamp(api.confidence(it.get(), tesseract::RIL_TEXTLINE) / 100.0f, 0.0f, 1.0f);
            lines.push_back({line, confidence});
        } while (api.next(it.get(), tesseract::RIL_TEXTLINE) != 0);
    }
    api.clear(handle);
    return lines;
}

} // namespace zandrel
