#include "recording/Libav.h"

#include "base/SharedLibrary.h"

#include <QStringList>

#include <map>
#include <memory>
#include <mutex>

namespace zandrel {

Result<std::shared_ptr<const Libav>> Libav::load() { return load(LibavFiles::built()); }

Result<std::shared_ptr<const Libav>> Libav::load(const LibavFiles& files)
{
    // Never freed: a holder may let go of its table while the process exits (a writer finishing
    // on its queue after main returned), and its release looks here for nothing, but the lock
    // must still be there for the next load.
    static auto* const lock = new std::mutex;
    static auto* const tables = new std::map<QString, std::weak_ptr<const Libav>>;
    const QString key = files.avutil + u'\n' + files.avcodec + u'\n' + files.avformat;
    // Held while loading: a second caller waits for the first load rather than racing it. A
    // table whose last holder is letting go just now is not found here and the libraries are
    // opened again; the loader counts the opens, so its close then leaves them mapped.
    const std::lock_guard hold(*lock);
    if (const auto found = tables->find(key); found != tables->end()) {
        if (std::shared_ptr<const Libav> alive = found->second.lock())
            return alive;
    }
    Result<std::shared_ptr<const Libav>> made = resolve(files);
    if (made)
        (*tables)[key] = made.value();
    return made;
}

Result<std::shared_ptr<const Libav>> Libav::resolve(const LibavFiles& files)
{
    auto failure = [](const QString& why) {
        return Result<std::shared_ptr<const Libav>>::failure(QStringLiteral("FFmpeg is not usable: ") + why);
    };
    // In the order they depend on each other; each library opens the ones it needs itself.
    auto table = std::shared_ptr<Libav>(new Libav);
    for (const QString& name : {files.avutil, files.avcodec, files.avformat}) {
        Result<SharedLibrary> opened = SharedLibrary::open(name, SharedLibrary::Lifetime::whileHeld);
        if (!opened)
            return failure(opened.description());
        table->m_libraries.push_back(std::move(opened.value()));
    }
    // Dependencies that must outlive a close: each keeps memory it allocated when first mapped
    // (the pixel library under the SVG decoder, 12 KB of implementation tables; the crypto
    // library and the streaming transport under the network protocols) or leaves thread-exit
    // handlers behind (the OpenMP runtime under the resampler): unloaded, the memory would be
    // lost at every recording (the address sanitizer's leak check finds it) and the handlers
    // called after their code is gone. A few megabytes of mapped files, kept once.
    for (const char* kept : {"libpixman-1.so.0", "libgcrypt.so.20", "libsrt-gnutls.so.1.5", "libgomp.so.1"})
        SharedLibrary::keepIfMapped(QString::fromLatin1(kept));
    const SharedLibrary& avutil = table->m_libraries[0];
    const SharedLibrary& avcodec = table->m_libraries[1];
    const SharedLibrary& avformat = table->m_libraries[2];
    QStringList avutilMissing, avcodecMissing, avformatMissing;
#define ZANDREL_LIBAV_RESOLVE(library, function) library.resolve(table->function, #function, library##Missing);
    ZANDREL_LIBAV_FUNCTIONS(ZANDREL_LIBAV_RESOLVE)
#undef ZANDREL_LIBAV_RESOLVE
    QStringList absent;
    if (!avutilMissing.isEmpty())
        absent.append(avutil.missingSymbols(avutilMissing).description);
    if (!avcodecMissing.isEmpty())
        absent.append(avcodec.missingSymbols(avcodecMissing).description);
    if (!avformatMissing.isEmpty())
        absent.append(avformat.missingSymbols(avformatMissing).description);
    if (!absent.isEmpty())
        return failure(absent.join(QStringLiteral("; ")));
    // FFmpeg's chatter (encoder statistics, muxer notes) would land on the self-test's and the
    // demos' output; errors still come through. The level lives in the library, so every open
    // sets it again.
    table->av_log_set_level(AV_LOG_ERROR);
    return std::shared_ptr<const Libav>(std::move(table));
}

QString Libav::errorText(int code) const
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return QString::fromUtf8(text);
}

} // namespace zandrel
