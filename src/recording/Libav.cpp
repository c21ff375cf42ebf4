#include "recording/Libav.h"

#include "base/SharedLibrary.h"

#include <QStringList>

#include <map>
#include <memory>
#include <mutex>

namespace zandrel {

Result<const Libav*> Libav::load() { return load(LibavFiles::built()); }

Result<const Libav*> Libav::load(const LibavFiles& files)
{
    // Never freed, like the libraries the tables point into: a handle released while the process
    // exits (a writer finishing on its queue) must still find its free function.
    static auto* const lock = new std::mutex;
    static auto* const tables = new std::map<QString, const Libav*>;
    const QString key = files.avutil + u'\n' + files.avcodec + u'\n' + files.avformat;
    // Held while loading: a second caller waits for the first load rather than racing it.
    const std::lock_guard hold(*lock);
    if (const auto found = tables->find(key); found != tables->end())
        return found->second;
    Result<const Libav*> made = resolve(files);
    if (made)
        tables->emplace(key, made.value());
    return made;
}

Result<const Libav*> Libav::resolve(const LibavFiles& files)
{
    auto failure = [](const QString& why) {
        return Result<const Libav*>::failure(QStringLiteral("FFmpeg is not usable: ") + why);
    };
    // In the order they depend on each other; each library opens the ones it needs itself.
    const Result<SharedLibrary> avutil = SharedLibrary::open(files.avutil);
    if (!avutil)
        return failure(avutil.description());
    const Result<SharedLibrary> avcodec = SharedLibrary::open(files.avcodec);
    if (!avcodec)
        return failure(avcodec.description());
    const Result<SharedLibrary> avformat = SharedLibrary::open(files.avformat);
    if (!avformat)
        return failure(avformat.description());

    auto table = std::unique_ptr<Libav>(new Libav);
    QStringList avutilMissing, avcodecMissing, avformatMissing;
#define ZANDREL_LIBAV_RESOLVE(library, function) library->resolve(table->function, #function, library##Missing);
    ZANDREL_LIBAV_FUNCTIONS(ZANDREL_LIBAV_RESOLVE)
#undef ZANDREL_LIBAV_RESOLVE
    QStringList absent;
    if (!avutilMissing.isEmpty())
        absent.append(avutil->missingSymbols(avutilMissing).description);
    if (!avcodecMissing.isEmpty())
        absent.append(avcodec->missingSymbols(avcodecMissing).description);
    if (!avformatMissing.isEmpty())
        absent.append(avformat->missingSymbols(avformatMissing).description);
    if (!absent.isEmpty())
        return failure(absent.join(QStringLiteral("; ")));
    return table.release();
}

QString Libav::errorText(int code) const
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace zandrel
