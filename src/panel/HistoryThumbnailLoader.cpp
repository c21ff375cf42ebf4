/*
 * Decodes history thumbnails on a thread pool and caches them under a key built from the path,
 * modification time, size and box. request() answers from the cache when it can. Otherwise a pool
 * task decodes the image scaled to fit the box, and a queued call on m_receiver's thread caches it
 * and runs the callback if the context object still exists. The destructor waits for the pool
 * before the loader's members go.
 */
#include "panel/HistoryThumbnailLoader.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>

#include <memory>

namespace zandrel {

namespace {

// Includes the modification time and byte size, so a file rewritten in place misses its old entry;
// each box size is cached separately.
QString cacheKey(const QString& path, QSize box)
{
    const QFileInfo info(path);
    return path + QLatin1Char('\n') + QString::number(info.lastModified().toMSecsSinceEpoch()) + QLatin1Char('\n') +
        QString::number(info.size()) + QLatin1Char('\n') + QString::number(box.width()) + QLatin1Char('x') +
        QString::number(box.height());
}

QImage decodeFitted(const QString& path, QSize box)
{
    QImageReader reader(path);
    reader.setAllocationLimit(HistoryThumbnailLoader::allocationLimitMB);
    const QSize full = reader.size();
    // Asks the reader for a smaller decode only when the image exceeds the box. expandedTo keeps
    // at least 1 x 1, for example when a 4000 x 10 image fitted to 200 x 120 would round its
    // height to 0.
    if (full.isValid() && (full.width() > box.width() || full.height() > box.height()))
        reader.setScaledSize(full.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    QImage image = reader.read();
    if (image.isNull())
        return image;
    // Formats without a scaled read of their own come back whole.
    if (image.width() > box.width() || image.height() > box.height())
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    // Every thumbnail comes back in one pixel format, whatever the file held.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

// About a hundred thumbnails of 200 x 120 points at two pixels per point.
HistoryThumbnailLoader::HistoryThumbnailLoader() : m_cache(64 * 1024)
{
    m_pool.setObjectName(QStringLiteral("thumbnails"));
}

HistoryThumbnailLoader::~HistoryThumbnailLoader() { m_pool.waitForDone(); }

void HistoryThumbnailLoader::request(const QString& path, QSize box, QObject* context,
                                     std::function<void(const QImage&)> done)
{
    const QString key = cacheKey(path, box);
    // A cache hit runs `done` synchronously, before request() returns.
    if (const QImage* cached = m_cache.object(key)) {
        done(*cached);
        return;
    }
    // The context is only looked at on the main thread, where it may have gone meanwhile.
    QPointer<QObject> target(context);
    m_pool.start([this, path, box, key, target, done = std::move(done)] {
        auto image = std::make_shared<QImage>(decodeFitted(path, box));
        QMetaObject::invokeMethod(
            &m_receiver,
            [this, key, image, target, done] {
                // A failed decode is not cached, so the next request for it tries again. The cost
                // is in KiB against the cache's capacity of 64 × 1024, about 64 MiB.
                if (!image->isNull())
                    m_cache.insert(key, new QImage(*image), static_cast<qsizetype>(image->sizeInBytes() / 1024));
                // The cache is filled even when the context is gone; only the callback is skipped.
                if (target)
                    done(*image);
            },
            Qt::QueuedConnection);
    });
}

QImage HistoryThumbnailLoader::readFull(const QString& path)
{
    // Decodes at full size on the calling thread, still bound by the same allocation limit, and is
    // not cached.
    QImageReader reader(path);
    reader.setAllocationLimit(allocationLimitMB);
    return reader.read();
}

void HistoryThumbnailLoader::waitForDone() { m_pool.waitForDone(); }

} // namespace zandrel
