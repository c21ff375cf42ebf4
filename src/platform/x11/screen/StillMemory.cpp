/*
 * Hands out still images over anonymous memory aligned to 2 MiB and advised for huge pages, while
 * images under 2 MiB get ordinary memory. When an image goes, its mapping returns to giveBack,
 * which keeps the newest, and RestRelease unmaps that one after kIdle without a still.
 */
#include "platform/x11/screen/StillMemory.h"

#include "platform/x11/screen/ShmSegment.h"

#include <sys/mman.h>

#include <cstdint>

namespace zandrel::platform::x11 {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

} // namespace

StillMemory::StillMemory() : m_rest(RestRelease::make(kIdle, [this] { releaseKept(); })) {}

StillMemory::~StillMemory()
{
    // Cancelled first, so no release can run alongside the unmapping below.
    m_rest->cancel();
    if (m_kept.start)
        ::munmap(m_kept.start, m_kept.length);
}

StillMemory::Mapping StillMemory::mapHuge(std::size_t length)
{
    const std::size_t mapped = length + kHugePage; // room to start on a huge-page boundary
    void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return {};
    // Rounded up to the next boundary: a base 0.5 MiB past one gives a head of 1.5 MiB and a tail
    // of 0.5 MiB, and both are unmapped.
    auto* start = reinterpret_cast<uchar*>((reinterpret_cast<std::uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1));
    const std::size_t head = std::size_t(start - static_cast<uchar*>(base)), tail = mapped - head - length;
    if (head)
        ::munmap(base, head);
    if (tail)
        ::munmap(start + length, tail);
    ::madvise(start, length, MADV_HUGEPAGE); // advice only: where refused, small pages serve
    return {start, length};
}

QImage StillMemory::image(QSize size, QImage::Format format)
{
    const std::size_t bytes = std::size_t(size.width()) * std::size_t(size.height()) * 4;
    if (bytes < kHugePage)
        return QImage(size, format);
    // Whole huge pages: a 3840x2160 frame of 33,177,600 bytes takes 16 of them, 33,554,432 bytes;
    // a kept mapping is reused only at that exact length.
    const std::size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    m_rest->used();
    Mapping mapping;
    {
        std::lock_guard lock(m_mutex);
        if (m_kept.length == length)
            std::swap(mapping, m_kept);
    }
    if (!mapping.start)
        mapping = mapHuge(length);
    if (!mapping.start)
        return QImage(size, format);
    struct Lease {
        std::weak_ptr<StillMemory> memory;
        Mapping mapping;
    };
    return QImage(
        mapping.start, size.width(), size.height(), qsizetype(size.width()) * 4, format,
        [](void* info) {
            auto* lease = static_cast<Lease*>(info);
            // A StillMemory that is already gone cannot keep the mapping, so it is unmapped here.
            if (auto memory = lease->memory.lock())
                memory->giveBack(lease->mapping);
            else
                ::munmap(lease->mapping.start, lease->mapping.length);
            delete lease;
        },
        new Lease{weak_from_this(), mapping});
}

void StillMemory::giveBack(Mapping mapping)
{
    m_rest->used();
    {
        std::lock_guard lock(m_mutex);
        // The mapping it displaces is unmapped outside the lock.
        std::swap(mapping, m_kept); // the newest stays
    }
    if (mapping.start)
        ::munmap(mapping.start, mapping.length);
}

void StillMemory::releaseKept()
{
    Mapping dropped;
    {
        std::lock_guard lock(m_mutex);
        std::swap(dropped, m_kept);
    }
    if (dropped.start)
        ::munmap(dropped.start, dropped.length);
}

} // namespace zandrel::platform::x11
