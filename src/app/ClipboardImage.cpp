/*
 * Reads an image from the clipboard, either straight from this process's own clipboard or, when
 * another program owns it, through a platform reader on a detached worker thread held to two
 * deadlines. The worker asks for the offered types, picks one with chooseType, fetches its bytes
 * and decodes them with decode. Each failure returns an Outcome that tells silence (unanswered),
 * refusal (none, unusable) and oversize (tooLarge) apart, with a description. fromOwnClipboard
 * uses the same choice and decoder for formats Qt does not turn into an image itself.
 */
#include "app/ClipboardImage.h"

#include "base/ImageLimit.h"

#include <QBuffer>
#include <QClipboard>
#include <QFuture>
#include <QGuiApplication>
#include <QImageReader>
#include <QMimeData>
#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <thread>

namespace zandrel {

namespace {

using Clock = std::chrono::steady_clock;

// The whole read on the calling (worker) thread.
ClipboardImage readFromOwner(platform::ClipboardReader& reader, std::chrono::milliseconds answerWithin,
                             std::chrono::milliseconds transferWithin)
{
    using Outcome = ClipboardImage::Outcome;
    // This bound covers only the targets request; the transfer gets its own bound later.
    const Clock::time_point answerBy = Clock::now() + answerWithin;
    const Result<QStringList> offered = reader.targets(answerBy);
    if (!offered) {
        // A refusal comes at once; only silence lasts until the bound.
        const Outcome outcome = Clock::now() >= answerBy ? Outcome::unanswered : Outcome::none;
        return {outcome, {}, offered.description(), {}};
    }
    const QString type = ClipboardImage::chooseType(offered.value());
    if (type.isEmpty())
        return {Outcome::none, {}, QStringLiteral("no image on the clipboard"), {}};

    // Counted from now, so a slow targets answer does not shorten the transfer.
    const Clock::time_point transferBy = Clock::now() + transferWithin;
    const Result<QByteArray> bytes = reader.read(type, transferBy);
    if (!bytes) {
        // Only a read that ran to the bound counts as unanswered; an earlier failure means the
        // owner answered with something unusable.
        const Outcome outcome = Clock::now() >= transferBy ? Outcome::unanswered : Outcome::unusable;
        return {outcome, {}, bytes.description(), {}};
    }
    return ClipboardImage::decode(bytes.value(), type);
}

} // namespace

// The fixed list wins in its own order, whatever order the owner offers; e.g. {image/webp,
// image/png} gives image/png. Otherwise the first offered image type Qt's readers can decode is
// taken.
QString ClipboardImage::chooseType(const QStringList& offered)
{
    static const QStringList preferred{QStringLiteral("image/png"), QStringLiteral("image/jpeg"),
                                       QStringLiteral("image/bmp"), QStringLiteral("image/gif")};
    for (const QString& type : preferred)
        if (offered.contains(type))
            return type;
    const QList<QByteArray> decodable = QImageReader::supportedMimeTypes();
    for (const QString& type : offered)
        if (type.startsWith(QLatin1String("image/")) && decodable.contains(type.toLatin1()))
            return type;
    return {};
}

ClipboardImage ClipboardImage::decode(QByteArray bytes, const QString& type)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // Within Qt's allocation limit: a huge or broken image gives a null one, never a crash.
    QImageReader decoder(&buffer, type.mid(type.indexOf(QLatin1Char('/')) + 1).toLatin1());
    decoder.setDecideFormatFromContent(true);
    // Read from the header before decoding, so an image refused for its size can still report its
    // dimensions.
    const QSize size = decoder.size();
    QImage image = decoder.read();
    if (!image.isNull())
        return {Outcome::image, std::move(image), {}, {}};
    // Refused for its size: the user is told the size and the limit, not only that it failed.
    if (size.isValid() && ImageLimit::tooLarge(size))
        return {Outcome::tooLarge, {}, type + QStringLiteral(": ") + ImageLimit::exceeded(size), size};
    return {Outcome::unusable, {}, type + QStringLiteral(": ") + decoder.errorString(), {}};
}

ClipboardImage ClipboardImage::fromOwnClipboard()
{
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    if (!data)
        return {};
    if (data->hasImage()) {
        QImage image = qvariant_cast<QImage>(data->imageData());
        if (image.isNull())
            return {Outcome::unusable, {}, QStringLiteral("the image could not be decoded"), {}};
        return {Outcome::image, std::move(image), {}, {}};
    }
    if (const QString type = chooseType(data->formats()); !type.isEmpty())
        return decode(data->data(type), type);
    return {};
}

QCoro::Task<ClipboardImage> ClipboardImage::read(std::shared_ptr<platform::ClipboardReader> reader,
                                                 std::chrono::milliseconds answerWithin,
                                                 std::chrono::milliseconds transferWithin)
{
    // With no reader, or when this process owns the clipboard, Qt's clipboard is read directly on
    // the calling thread.
    if (!reader || QGuiApplication::clipboard()->ownsClipboard())
        co_return fromOwnClipboard();
    QPromise<ClipboardImage> promise;
    QFuture<ClipboardImage> future = promise.future();
    // Detached, holding the reader: the read ends by its bounds whether or not anyone still waits.
    std::thread([promise = std::move(promise), reader = std::move(reader), answerWithin, transferWithin]() mutable {
        promise.start();
        promise.addResult(readFromOwner(*reader, answerWithin, transferWithin));
        promise.finish();
    }).detach();
    // The coroutine resumes once the worker finishes the promise; the caller's thread is not
    // blocked meanwhile.
    co_return co_await future;
}

} // namespace zandrel
