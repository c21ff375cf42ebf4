// Memory for the stitcher's large buffers: an anonymous private mapping that grows with mremap,
// so the kernel moves page tables, never the bytes. Untouched pages cost nothing, and a fresh
// mapping reads as zeros. Huge pages are asked for: on some machines (virtual ones above all) a
// first touch of a 4 KiB page costs tens of microseconds, more than the work done on it.
#pragma once

#include <QString>

#include <cstddef>

namespace zandrel {

class GrowingMapping {
public:
    GrowingMapping() = default;
    ~GrowingMapping();
    GrowingMapping(const GrowingMapping&) = delete;
    GrowingMapping& operator=(const GrowingMapping&) = delete;

    // Makes room for `bytes`: an empty string, or why it could not. A growing mapping reserves
    // ahead (twice what it had) to move less often.
    QString reserve(std::size_t bytes);
    unsigned char* data() const { return static_cast<unsigned char*>(m_data); }

private:
    void* m_data = nullptr;
    std::size_t m_capacity = 0;
};

} // namespace zandrel
