/*
 * Manages MIT-SHM memory for grabs. create makes a private System V segment, attaches it both here
 * and at the X server, and marks it for removal at once; the destructor detaches both sides.
 * ShmSegmentPool keeps a few freed segments and hands the best fit to the next frame, and lease
 * wraps one in a QImage whose cleanup returns it to the pool. RestRelease tracks the pool's uses
 * and, once none has come for kIdle, calls releaseFree on the main thread to drop every free
 * segment.
 */
#include "platform/x11/screen/ShmSegment.h"

#include "platform/x11/XcbConnection.h"

#include <QCoreApplication>
#include <QTimer>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>

namespace zandrel::platform::x11 {

Result<std::unique_ptr<ShmSegment>> ShmSegment::create(std::shared_ptr<XcbConnection> connection, std::size_t size)
{
    using R = Result<std::unique_ptr<ShmSegment>>;
    // 0600: only this user's processes (and the server, through the attach) see the pixels.
    const int shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shmid < 0)
        return R::failure(
            QStringLiteral("shared memory of %1 bytes unavailable: %2").arg(size).arg(qt_error_string(errno)));
    void* addr = shmat(shmid, nullptr, 0);
    // shmat reports failure as (void*)-1, not null; the id is removed here because nothing else
    // would ever free it.
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(shmid, IPC_RMID, nullptr);
        return R::failure(QStringLiteral("cannot attach shared memory: %1").arg(qt_error_string(errno)));
    }
    const xcb_shm_seg_t seg = xcb_generate_id(connection->get());
    Result<void> attached =
        connection->check(xcb_shm_attach_checked(connection->get(), seg, std::uint32_t(shmid), 0), "MIT-SHM attach");
    // Marked for removal at once: the segment disappears when both sides have detached, also
    // when this process dies.
    shmctl(shmid, IPC_RMID, nullptr);
    // On a failed attach only our side is attached, so only our side detaches, and the removal
    // mark already set then frees the segment.
    if (!attached) {
        shmdt(addr);
        return R::failure(attached.description());
    }
    return R(std::unique_ptr<ShmSegment>(
        new ShmSegment(std::move(connection), seg, static_cast<unsigned char*>(addr), size)));
}

ShmSegment::~ShmSegment()
{
    // Flushed at once, since no later request may follow soon to carry the detach to the server;
    // until it arrives, the server's attachment keeps the memory in place.
    xcb_shm_detach(m_connection->get(), m_seg);
    xcb_flush(m_connection->get());
    shmdt(m_data);
}

void RestRelease::used()
{
    bool look = false;
    {
        std::lock_guard lock(m_mutex);
        m_lastUse = Clock::now();
        // Only the first use since the last look schedules one; later uses just move m_lastUse,
        // and look works out the rest.
        look = !m_lookPending;
        m_lookPending = true;
    }
    if (look)
        lookAfter(m_idle);
}

void RestRelease::cancel()
{
    std::lock_guard lock(m_mutex);
    m_release = nullptr;
}

void RestRelease::lookAfter(Clock::duration after)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application no timer can run; clearing the flag lets a later use try again.
    if (!app) {
        std::lock_guard lock(m_mutex);
        m_lookPending = false;
        return;
    }
    // Rounded up, so the timer never fires before `after` has passed.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(after);
    // The timer is started on the main thread, whichever thread asked.
    QMetaObject::invokeMethod(
        app,
        [ms, app, weak = weak_from_this()] {
            QTimer::singleShot(ms, app, [weak] {
                if (auto rest = weak.lock())
                    rest->look();
            });
        },
        Qt::QueuedConnection);
}

void RestRelease::look()
{
    Clock::duration wait{};
    {
        std::lock_guard lock(m_mutex);
        const Clock::duration since = Clock::now() - m_lastUse;
        // Example with m_idle at 3000 ms: used at 0 ms and again at 2000 ms, the look at 3000 ms
        // finds 1000 ms of rest and waits 2000 ms more, to 5000 ms.
        if (since < m_idle) {
            wait = m_idle - since; // used meanwhile: look again once it has rested long enough
        } else {
            m_lookPending = false;
            if (m_release)
                m_release();
        }
    }
    if (wait > Clock::duration::zero())
        lookAfter(wait);
}

ShmSegmentPool::ShmSegmentPool(std::shared_ptr<XcbConnection> connection)
    : m_connection(std::move(connection)), m_rest(RestRelease::make(kIdle, [this] { releaseFree(); }))
{
}

ShmSegmentPool::~ShmSegmentPool() { m_rest->cancel(); }

Result<std::unique_ptr<ShmSegment>> ShmSegmentPool::acquire(std::size_t bytes)
{
    m_rest->used();
    {
        std::lock_guard lock(m_mutex);
        // Best fit: for a 33,177,600-byte 4K frame with free segments of 33,177,600 and 36,000,000
        // bytes, the first is taken; with none large enough, a new segment is made outside the
        // lock.
        auto best = m_free.end();
        for (auto it = m_free.begin(); it != m_free.end(); ++it)
            if ((*it)->size() >= bytes && (best == m_free.end() || (*it)->size() < (*best)->size()))
                best = it;
        if (best != m_free.end()) {
            std::unique_ptr<ShmSegment> segment = std::move(*best);
            m_free.erase(best);
            return Result<std::unique_ptr<ShmSegment>>(std::move(segment));
        }
    }
    return ShmSegment::create(m_connection, bytes);
}

void ShmSegmentPool::release(std::unique_ptr<ShmSegment> segment)
{
    m_rest->used();
    // Declared before the lock, so an evicted segment is destroyed, and its detach sent, only
    // after the lock is released.
    std::unique_ptr<ShmSegment> dropped;
    std::lock_guard lock(m_mutex);
    m_free.push_back(std::move(segment));
    // Free segments are pushed at the back, so the front has waited longest; at most kKeep remain.
    if (m_free.size() > kKeep) {
        // The least recently used goes.
        dropped = std::move(m_free.front());
        m_free.erase(m_free.begin());
    }
}

void ShmSegmentPool::releaseFree()
{
    std::vector<std::unique_ptr<ShmSegment>> dropped;
    std::lock_guard lock(m_mutex);
    dropped.swap(m_free);
}

QImage ShmSegmentPool::lease(std::unique_ptr<ShmSegment> segment, QSize size, QImage::Format format)
{
    struct Lease {
        std::shared_ptr<ShmSegmentPool> pool;
        std::unique_ptr<ShmSegment> segment;
    };
    // The lease holds the pool by shared_ptr, so the pool outlives every image over its segments;
    // the stride is width times four, the layout the server wrote at offset 0.
    auto* lease = new Lease{shared_from_this(), std::move(segment)};
    return QImage(
        lease->segment->data(), size.width(), size.height(), size.width() * 4, format,
        [](void* info) {
            auto* l = static_cast<Lease*>(info);
            l->pool->release(std::move(l->segment));
            delete l;
        },
        lease);
}

} // namespace zandrel::platform::x11
