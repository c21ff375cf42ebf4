#include "panel/history/HistoryThumbnailLoader.h"

#include "base/ImageLimit.h"
#include "base/Result.h"
#include "panel/history/CaptureHistory.h"

#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace zandrel {

namespace {

// Two names that differ only in bytes that are not UTF-8 read as the same text: the key is the
// path's bytes, so each keeps its own thumbnail.
QByteArray cacheKey(const QByteArray& path, QSize box)
{
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        st = {};
    return path + '\0' + QByteArray::number(static_cast<qint64>(st.st_mtim.tv_sec)) + '.' +
        QByteArray::number(static_cast<qint64>(st.st_mtim.tv_nsec)) + '\0' +
        QByteArray::number(static_cast<qint64>(st.st_size)) + '\0' + QByteArray::number(box.width()) + 'x' +
        QByteArray::number(box.height());
}

// The file open for reading when it is a regular file; an error for anything else. The open
// itself never waits: O_NONBLOCK makes opening a FIFO without a writer return at once, and the
// kind is asked of the open file, so nothing swapped in after the first look is read either.
Result<std::unique_ptr<QFile>> openRegularFile(const QByteArray& native)
{
    struct stat st {};
    if (::stat(native.constData(), &st) != 0)
        return Result<std::unique_ptr<QFile>>::failure(QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(st.st_mode))
        return Result<std::unique_ptr<QFile>>::failure(QStringLiteral("It is not a file."));
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return Result<std::unique_ptr<QFile>>::failure(QString::fromLocal8Bit(std::strerror(errno)));
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Result<std::unique_ptr<QFile>>::failure(QStringLiteral("It is not a file."));
    }
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return Result<std::unique_ptr<QFile>>::failure(file->errorString());
    }
    return file;
}

// The stand-in for a capture too large to decode: a plain tile in its proportions.
QImage tooLargeTile(QSize size)
{
    QImage tile(size, QImage::Format_ARGB32_Premultiplied);
    tile.fill(QColor(128, 128, 128, 90));
    return tile;
}

QImage decodeFitted(const QByteArray& path, QSize box)
{
    Result<std::unique_ptr<QFile>> file = openRegularFile(path);
    if (!file)
        return {};
    QImageReader reader(file->get());
    const QSize full = reader.size();
    if (full.isValid() && HistoryThumbnailLoader::tooLarge(full))
        return tooLargeTile(full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    if (full.isValid() && (full.width() > box.width() || full.height() > box.height()))
        reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // Formats without a scaled read of their own come back whole.
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Threads shared by every loader and never joined (the pool is never destroyed): see the header.
QThreadPool& decodingThreads()
{
    static auto* pool = [] {
        auto* p = new QThreadPool;
        p->setObjectName(QStringLiteral("thumbnails"));
        // Idle threads end on their own; a stuck one holds only itself.
        p->setExpiryTimeout(10'000);
        return p;
    }();
    return *pool;
}

} // namespace

// Where finished decodes go: the loader's receiver while the loader lives, nowhere after.
struct HistoryThumbnailLoader::Delivery {
    std::mutex lock;
    QObject* receiver = nullptr;
};

// About a hundred thumbnails of 200 x 120 points at two pixels per point.
HistoryThumbnailLoader::HistoryThumbnailLoader() : m_delivery(std::make_shared<Delivery>()), m_cache(64 * 1024)
{
    m_delivery->receiver = &m_receiver;
}

HistoryThumbnailLoader::~HistoryThumbnailLoader()
{
    // Decodes under way finish on their own and drop their result; nothing waits for them.
    const std::lock_guard guard(m_delivery->lock);
    m_delivery->receiver = nullptr;
}

void HistoryThumbnailLoader::request(const QByteArray& path, QSize box, QObject* context,
                                     std::function<void(const QImage&)> done)
{
    const QByteArray key = cacheKey(path, box);
    if (const QImage* cached = m_cache.object(key)) {
        done(*cached);
        return;
    }
    // The context is only looked at on the main thread, where it may have gone meanwhile.
    QPointer<QObject> target(context);
    auto finish = [this, key, target, done = std::move(done)](const QImage& image) {
        if (!image.isNull())
            m_cache.insert(key, new QImage(image), static_cast<qsizetype>(image.sizeInBytes() / 1024));
        if (target)
            done(image);
    };
    decodingThreads().start([delivery = m_delivery, path, box, finish = std::move(finish)] {
        {
            // Not even begun when its loader went: nothing to do.
            const std::lock_guard guard(delivery->lock);
            if (!delivery->receiver)
                return;
        }
        const QImage image = decodeFitted(path, box);
        // Posted under the lock, so the receiver cannot go between the look and the post; an
        // event posted to a receiver that goes later is dropped with it.
        const std::lock_guard guard(delivery->lock);
        if (delivery->receiver)
            QMetaObject::invokeMethod(
                delivery->receiver, [finish, image] { finish(image); }, Qt::QueuedConnection);
    });
}

Result<QImage> HistoryThumbnailLoader::readFull(const QByteArray& path)
{
    const QString name = CaptureHistory::displayName(path);
    Result<std::unique_ptr<QFile>> file = openRegularFile(path);
    if (!file)
        return Result<QImage>::failure(QStringLiteral("\"%1\" cannot be opened. %2").arg(name, file.description()));
    QImageReader reader(file->get());
    const QSize size = reader.size();
    if (size.isValid() && tooLarge(size))
        return Result<QImage>::failure(
            QStringLiteral("\"%1\" is too large to open: %2.").arg(name, ImageLimit::exceeded(size)));
    QImage image = reader.read();
    if (image.isNull())
        return Result<QImage>::failure(
            QStringLiteral("\"%1\" cannot be opened as an image. %2").arg(name, reader.errorString()));
    return image;
}

bool HistoryThumbnailLoader::tooLarge(QSize pixels) { return ImageLimit::tooLarge(pixels); }

} // namespace zandrel
