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

// Lets go of grab memory kept warm between uses once it has rested: touching fresh memory costs
// far more than reusing it, yet nothing should stay with the process at rest. Every use is noted;
// a look on the application's main thread `idle` after a use finds whether another came since, and
// if none did, `release` runs there. It runs under this object's lock, so a use that comes meanwhile
// waits for it: an owner notes its use before it takes or hands back what it keeps. Without an
// application object there is no look, and what is kept stays until its owner goes.
class RestRelease : public std::enable_shared_from_this<RestRelease> {
public:
    using Clock = std::chrono::steady_clock;

    static std::shared_ptr<RestRelease> make(Clock::duration idle, std::function<void()> release)
    {
        return std::shared_ptr<RestRelease>(new RestRelease(idle, std::move(release)));
    }

    // Any thread.
    void used();
    // From the owner's destructor: no release runs once this returns.
    void cancel();

private:
    RestRelease(Clock::duration idle, std::function<void()> release) : m_idle(idle), m_release(std::move(release)) {}
    void lookAfter(Clock::duration after);
    void look();

    std::mutex m_mutex;
    const Clock::duration m_idle;
    std::function<void()> m_release;
    Clock::time_point m_lastUse;
    bool m_lookPending = false;
};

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

    explicit ShmSegmentPool(std::shared_ptr<XcbConnection> connection);
    ~ShmSegmentPool();
    ShmSegmentPool(const ShmSegmentPool&) = delete;
    ShmSegmentPool& operator=(const ShmSegmentPool&) = delete;

    // The smallest free segment of at least `bytes`, else a new one.
    Result<std::unique_ptr<ShmSegment>> acquire(std::size_t bytes);
    // Any thread. The release after kIdle runs on the application's main thread; without an
    // application object the free segments stay until the pool goes.
    void release(std::unique_ptr<ShmSegment> segment);
    // An image over the segment's first bytes that releases the segment when it is destroyed.
    QImage lease(std::unique_ptr<ShmSegment> segment, QSize size, QImage::Format format);

private:
    static constexpr std::size_t kKeep = 3;
    void releaseFree();

    std::shared_ptr<XcbConnection> m_connection;
    std::mutex m_mutex;
    std::vector<std::unique_ptr<ShmSegment>> m_free;
    std::shared_ptr<RestRelease> m_rest;
};

} // namespace zandrel::platform::x11
