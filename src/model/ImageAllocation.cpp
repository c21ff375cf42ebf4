/*
 * Allocates uninitialised pixel memory and hands it to a QImage, whose clean-up function frees it
 * with the last copy. Buffers of 1 MiB or more get blocks aligned and rounded to 2 MiB and advised
 * for huge pages. Smaller buffers get 64-byte alignment. Overflowing sizes or failed allocations
 * give a null image.
 */
#include "model/ImageAllocation.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <limits>

namespace zandrel {

namespace {

constexpr size_t kHugePage = size_t(2) << 20;
// Below this a buffer faults in too few pages to be worth a huge one.
constexpr size_t kHugeThreshold = size_t(1) << 20;

void release(void* data) { std::free(data); }

} // namespace

QImage allocateImage(const QSize& size, QImage::Format format)
{
    if (size.isEmpty() || format == QImage::Format_Invalid)
        return {};
    const int depth = QImage::toPixelFormat(format).bitsPerPixel();
    const auto width = static_cast<std::uint64_t>(size.width());
    const auto height = static_cast<std::uint64_t>(size.height());
    // Scan lines 32-bit aligned, as QImage lays them out itself.
    const std::uint64_t bytesPerLine = ((width * static_cast<std::uint64_t>(depth) + 31) / 32) * 4;
    // The stride must fit the int that QImage takes, and the row count times the stride must not
    // overflow 64 bits.
    if (bytesPerLine > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ||
        height > std::numeric_limits<std::uint64_t>::max() / bytesPerLine)
        return {};
    const std::uint64_t bytes = bytesPerLine * height;
    // This leaves room for rounding up to a whole huge page below.
    if (bytes > static_cast<std::uint64_t>(std::numeric_limits<qsizetype>::max()) - kHugePage)
        return {};

    void* data = nullptr;
    if (bytes >= kHugeThreshold) {
        // aligned_alloc needs a size that is a multiple of the alignment; for example, 3 MiB
        // becomes 4 MiB.
        const size_t rounded = (static_cast<size_t>(bytes) + kHugePage - 1) & ~(kHugePage - 1);
        data = std::aligned_alloc(kHugePage, rounded);
        if (data)
            madvise(data, rounded, MADV_HUGEPAGE); // a refusal leaves ordinary pages
    } else {
        data = std::aligned_alloc(64, (static_cast<size_t>(bytes) + 63) & ~size_t(63));
    }
    if (!data)
        return {};
    QImage image(static_cast<uchar*>(data), size.width(), size.height(), static_cast<qsizetype>(bytesPerLine), format,
                 release, data);
    // A failed construction calls no clean-up, so the block is freed here.
    if (image.isNull())
        std::free(data);
    return image;
}

} // namespace zandrel
