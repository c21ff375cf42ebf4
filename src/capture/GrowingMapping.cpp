/*
 * Grows one anonymous private mapping on demand. reserve maps it on first need and remaps it
 * larger later, rounding every capacity up to whole 2 MiB units. The destructor unmaps whatever
 * capacity was last recorded.
 */
#include "capture/GrowingMapping.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>

namespace zandrel {

GrowingMapping::~GrowingMapping()
{
    if (m_data)
        munmap(m_data, m_capacity);
}

QString GrowingMapping::reserve(std::size_t bytes)
{
    if (bytes <= m_capacity)
        return {};
    constexpr std::size_t kUnit = std::size_t(2) << 20;
    // Caps the request so that the doubling and rounding up below stay within size_t.
    if (bytes > std::numeric_limits<std::size_t>::max() / 4)
        return QStringLiteral("%1 bytes are too many").arg(bytes);
    auto units = [](std::size_t n) { return (n + kUnit - 1) / kUnit * kUnit; };
    auto map = [&](std::size_t capacity) {
        return m_data ? mremap(m_data, m_capacity, capacity, MREMAP_MAYMOVE)
                      : mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    };
    // With 3 MiB held and 5 MiB asked, this asks units(max(5, 6)) = 6 MiB; from nothing, 1 byte
    // asks 2 MiB.
    std::size_t capacity = units(std::max(bytes, m_capacity * 2));
    void* data = map(capacity);
    // A failed mremap leaves the old mapping in place, so the smaller retry starts from the same
    // region.
    if (data == MAP_FAILED && capacity > units(bytes)) // strict overcommit may refuse the reserve
        data = map(capacity = units(bytes));
    if (data == MAP_FAILED)
        return QStringLiteral("cannot map %1 MiB: %2")
            .arg(capacity >> 20)
            .arg(QString::fromLocal8Bit(std::strerror(errno)));
    // Huge pages are advised once, when the region is first mapped.
    if (!m_data)
        madvise(data, capacity, MADV_HUGEPAGE);
    m_data = data;
    m_capacity = capacity;
    return {};
}

} // namespace zandrel
