#include "platform/x11/ShmSegment.h"

#include "platform/x11/XcbConnection.h"

#include <sys/ipc.h>
#include <sys/shm.h>

namespace zandrel::platform::x11 {

Result<std::unique_ptr<ShmSegment>> ShmSegment::create(XcbConnection& connection, std::size_t size)
{
    using R = Result<std::unique_ptr<ShmSegment>>;
    // 0600: only this user's processes (and the server, through the attach) see the pixels.
    const int shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    if (shmid < 0)
        return R::failure(QStringLiteral("shared memory of %1 bytes unavailable: %2").arg(size).arg(qt_error_string(errno)));
    void* addr = shmat(shmid, nullptr, 0);
    if (addr == reinterpret_cast<void*>(-1)) {
        shmctl(shmid, IPC_RMID, nullptr);
        return R::failure(QStringLiteral("cannot attach shared memory: %1").arg(qt_error_string(errno)));
    }
    const xcb_shm_seg_t seg = xcb_generate_id(connection.get());
    Result<void> attached = connection.check(xcb_shm_attach_checked(connection.get(), seg, std::uint32_t(shmid), 0), "MIT-SHM attach");
    // Marked for removal at once: the segment disappears when both sides have detached, also
    // when this process dies.
    shmctl(shmid, IPC_RMID, nullptr);
    if (!attached) {
        shmdt(addr);
        return R::failure(attached.description());
    }
    return R(std::unique_ptr<ShmSegment>(new ShmSegment(connection, seg, static_cast<unsigned char*>(addr), size)));
}

ShmSegment::~ShmSegment()
{
    xcb_shm_detach(m_connection.get(), m_seg);
    xcb_flush(m_connection.get());
    shmdt(m_data);
}

} // namespace zandrel::platform::x11
