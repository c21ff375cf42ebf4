// Decodes history thumbnails off the main thread, at the pixel size a grid cell shows them, and
// keeps them by file and modification time, so a window shown again paints at once and a file
// replaced under the same name is decoded anew; and reads a history file whole for the editor.
//
// Anything may stand in the History folder. Only regular files are read, and they are opened
// without blocking, so a FIFO or a device there gives "not an image" instead of a read that waits
// for a writer forever. The decoding threads are never waited for: a loader that goes (the
// window, the program at Quit) leaves a read stuck in the file system (a hung network mount)
// behind, and its result is dropped.
//
// Both decode within Qt's image allocation limit, which is process-wide and never changed here:
// it is also all that an image read from the clipboard may take. A capture past it is not opened
// (the error says why); its cell shows a plain tile in its proportions, so a click on it can
// tell the user so.
//
// Requests and results are on the main thread. A file that does not decode (not an image,
// truncated) gives a null image.
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QCache>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>

namespace zandrel {

class HistoryThumbnailLoader {
public:
    HistoryThumbnailLoader();
    ~HistoryThumbnailLoader();
    HistoryThumbnailLoader(const HistoryThumbnailLoader&) = delete;
    HistoryThumbnailLoader& operator=(const HistoryThumbnailLoader&) = delete;

    // The file's image fitted into `box` pixels (never enlarged), handed to `done` on the main
    // thread while `context` lives: at once when cached, else after decoding.
    // Paths as the file system spells them: the names in the folder need not be UTF-8.
    void request(const QByteArray& path, QSize box, QObject* context, std::function<void(const QImage&)> done);

    // The whole file at full size, on the calling thread, within the limit. The error says why
    // the file does not open, in words for the user.
    static Result<QImage> readFull(const QByteArray& path);

    // Whether an image of this size needs more memory than the limit allows.
    static bool tooLarge(QSize pixels);

private:
    struct Delivery;

    std::shared_ptr<Delivery> m_delivery;
    QCache<QByteArray, QImage> m_cache;
    QObject m_receiver; // main thread: decoded images come back through it
};

} // namespace zandrel
