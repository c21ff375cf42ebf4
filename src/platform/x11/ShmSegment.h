// A System V shared-memory segment attached to both this process and the X server, so that a
// grab lands in our memory without a copy through the socket. One segment is reused across
// grabs and grows when a larger one is needed.
#pragma once

#include "base/Result.h"

#include <xcb/shm.h>

#include <QImage>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zandrel::platform::x11 {

class XcbConnection;

class ShmSegment {
public:
    static Result<std::unique_ptr<ShmSegment>> create(std::shared_ptr<XcbConnection> connection, std::size_t size);
    ~ShmSegment();
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    xcb_shm_seg_t id() const { return m_seg; }
    unsigned char* data() const { return m_data; }
    std::size_t size() const { return m_size; }

private:
    ShmSegment(std::shared_ptr<XcbConnection> connection, xcb_shm_seg_t seg, unsigned char* data, std::size_t size)
        : m_connection(std::move(connection)), m_seg(seg), m_data(data), m_size(size)
    {
    }

    std::shared_ptr<XcbConnection> m_connection;
    xcb_shm_seg_t m_seg;
    unsigned char* m_data;
    std::size_t m_size;
};

// Runs `fire` on the application's main thread `after` from now, whichever thread asks: how the
// grab memory kept warm between uses looks again once it may have rested. False, and nothing
// runs, without an application object.
bool fireOnMainThreadAfter(std::chrono::steady_clock::duration after, std::function<void()> fire);

// Whole-frame segments kept for reuse by a stream's frames. Touching fresh shared memory costs
// far more than the grab itself (page faults for every 4 KiB, hundreds of milliseconds for a 4K
// frame on some machines), so a frame takes a warm segment, and the image made over it hands the
// segment back when its last copy is gone. A recording's frames come many times a second; once no
// segment has come or gone for a few seconds the stream has ended, and every free segment is
// released. (Stills do not come here: they are read through a small strip, see X11Grabber.)
class ShmSegmentPool : public std::enable_shared_from_this<ShmSegmentPool> {
public:
    // How long the pool has to be unused before it lets its free segments go.
    static constexpr std::chrono::milliseconds kIdle{3000};

    explicit ShmSegmentPool(std::shared_ptr<XcbConnection> connection) : m_connection(std::move(connection)) {}

    // The smallest free segment of at least `bytes`, else a new one.
    Result<std::unique_ptr<ShmSegment>> acquire(std::size_t bytes);
    // Any thread. The release after kIdle runs on the application's main thread; without an
    // application object the free segments stay until the pool goes.
    void release(std::unique_ptr<ShmSegment> segment);
    // An image over the segment's first bytes that releases the segment when it is destroyed.
    QImage lease(std::unique_ptr<ShmSegment> segment, QSize size, QImage::Format format);

private:
    using Clock = std::chrono::steady_clock;
    static constexpr std::size_t kKeep = 3;
    // Looks again `after` from now, on the main thread.
    void scheduleTrim(Clock::duration after);
    void trimIfIdle();

    std::shared_ptr<XcbConnection> m_connection;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<ShmSegment>> m_free;
    Clock::time_point m_lastUse;
    bool m_trimScheduled = false;
};

} // namespace zandrel::platform::x11
