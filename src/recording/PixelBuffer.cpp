/*
 * Builds I420 frames, each in one 64-byte-aligned block laid out by Layout: Y, then U, then V,
 * every row padded to a multiple of 64 bytes. Copies of a PixelBuffer share one Storage. When the
 * last copy goes, Storage hands its block to the pool's Shared if that still exists, or frees it.
 * allocate reuses a pooled block only when the pool's size matches; black and fromImage then fill
 * the planes.
 */
#include "recording/PixelBuffer.h"

#include <libyuv/convert_argb.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace zandrel {

namespace {

// Alignment of each block and of every plane's row stride.
constexpr int kAlign = 64;

// Rounds up to a multiple of 64: 1366 becomes 1408, 1920 stays 1920.
int alignUp(int n) { return (n + kAlign - 1) / kAlign * kAlign; }
// Adds one to an odd side: 1365x767 becomes 1366x768.
QSize evenSize(QSize s) { return QSize(s.width() + (s.width() & 1), s.height() + (s.height() & 1)); }

// Takes sides that are already even. For 1920x1080: strides 1920, 960, 960; U at 2,073,600, V at
// 2,592,000, 3,110,400 bytes in all.
struct Layout {
    int width = 0, height = 0;
    int strides[3] = {0, 0, 0};
    std::size_t offsets[3] = {0, 0, 0};
    std::size_t bytes = 0;

    explicit Layout(QSize even) : width(even.width()), height(even.height())
    {
        strides[0] = alignUp(width);
        strides[1] = strides[2] = alignUp(width / 2);
        offsets[1] = std::size_t(strides[0]) * std::size_t(height);
        offsets[2] = offsets[1] + std::size_t(strides[1]) * std::size_t(height / 2);
        bytes = offsets[2] + std::size_t(strides[2]) * std::size_t(height / 2);
    }
};

struct FreeDeleter {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using Block = std::unique_ptr<std::uint8_t, FreeDeleter>;

Block allocateBlock(std::size_t bytes)
{
    // aligned_alloc wants a size that is a multiple of the alignment. A null result reaches
    // allocate, which reports the failure.
    const std::size_t rounded = (bytes + kAlign - 1) / kAlign * kAlign;
    return Block(static_cast<std::uint8_t*>(std::aligned_alloc(kAlign, rounded)));
}

} // namespace

struct PixelBuffer::Pool::Shared {
    std::mutex mutex;
    std::vector<Block> free;
    int keep = 4;

    // Keeps at most `keep` blocks; a block beyond that is freed when `block` leaves scope.
    void giveBack(Block block)
    {
        std::lock_guard lock(mutex);
        if (int(free.size()) < keep)
            free.push_back(std::move(block));
    }
    Block take()
    {
        std::lock_guard lock(mutex);
        if (free.empty())
            return nullptr;
        Block b = std::move(free.back());
        free.pop_back();
        return b;
    }
};

// Stored evened, so it compares equal to the even sizes that allocate receives.
PixelBuffer::Pool::Pool(QSize size, int keep) : m_size(evenSize(size)), m_shared(std::make_shared<Shared>())
{
    m_shared->keep = keep;
}

struct PixelBuffer::Storage {
    Layout layout;
    Block block;
    std::weak_ptr<Pool::Shared> pool;

    Storage(Layout l, Block b, std::weak_ptr<Pool::Shared> p) : layout(l), block(std::move(b)), pool(std::move(p)) {}
    ~Storage()
    {
        // Once the Pool and its Shared are gone, the lock fails and the Block's deleter frees the
        // memory.
        if (auto shared = pool.lock())
            shared->giveBack(std::move(block));
    }
    std::uint8_t* plane(int i) const { return block.get() + layout.offsets[i]; }
};

int PixelBuffer::width() const { return m_storage ? m_storage->layout.width : 0; }
int PixelBuffer::height() const { return m_storage ? m_storage->layout.height : 0; }
const std::uint8_t* PixelBuffer::plane(int index) const { return m_storage ? m_storage->plane(index) : nullptr; }
int PixelBuffer::stride(int index) const { return m_storage ? m_storage->layout.strides[index] : 0; }

QRgb PixelBuffer::rgbAt(int x, int y) const
{
    // Outside the frame, or a null buffer, gives 0.
    if (!m_storage || x < 0 || y < 0 || x >= width() || y >= height())
        return 0;
    std::uint8_t argb[8] = {};
    // Two pixels, since a chroma sample spans two; the second is discarded.
    const int x0 = x & ~1;
    libyuv::I420ToARGB(plane(0) + std::ptrdiff_t(y) * stride(0) + x0, stride(0),
                       plane(1) + std::ptrdiff_t(y / 2) * stride(1) + x0 / 2, stride(1),
                       plane(2) + std::ptrdiff_t(y / 2) * stride(2) + x0 / 2, stride(2), argb, 8, 2, 1);
    const std::uint8_t* p = argb + (x - x0) * 4;
    // libyuv's ARGB bytes are B, G, R, A, so p[2] is red.
    return qRgb(p[2], p[1], p[0]);
}

Result<PixelBuffer> PixelBuffer::allocate(QSize even, const std::shared_ptr<Pool>& pool)
{
    const Layout layout(even);
    Block block;
    std::weak_ptr<Pool::Shared> home;
    // Only a pool of this very size lends a block, and `home` is set only then, so a block never
    // returns to a pool of another size.
    if (pool && pool->size() == even) {
        block = pool->m_shared->take();
        home = pool->m_shared;
    }
    if (!block)
        block = allocateBlock(layout.bytes);
    if (!block)
        return Result<PixelBuffer>::failure(
            QStringLiteral("cannot allocate a %1x%2 frame").arg(even.width()).arg(even.height()));
    PixelBuffer out;
    out.m_storage = std::make_shared<Storage>(layout, std::move(block), std::move(home));
    return out;
}

Result<PixelBuffer> PixelBuffer::black(QSize contentSize, const std::shared_ptr<Pool>& pool)
{
    if (contentSize.isEmpty())
        return Result<PixelBuffer>::failure(QStringLiteral("empty frame size"));
    Result<PixelBuffer> made = allocate(evenSize(contentSize), pool);
    if (!made)
        return made;
    const Storage& s = *made->m_storage;
    // Video-range black: luma 16, both chroma planes at their middle.
    std::memset(s.plane(0), 16, s.layout.offsets[1]);
    std::memset(s.plane(1), 128, s.layout.bytes - s.layout.offsets[1]);
    return made;
}

Result<PixelBuffer> PixelBuffer::fromImage(const QImage& image, QSize contentSize, const std::shared_ptr<Pool>& pool)
{
    if (image.isNull())
        return Result<PixelBuffer>::failure(QStringLiteral("no image"));
    if (contentSize.isEmpty())
        return Result<PixelBuffer>::failure(QStringLiteral("empty frame size"));

    // libyuv's "ARGB" is B, G, R, A in memory: Qt's 32-bit formats on a little-endian host.
    QImage source = image;
    const QImage::Format f = image.format();
    // Other formats become RGB32, the B, G, R, A byte order that libyuv's ARGB expects.
    if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 && f != QImage::Format_ARGB32_Premultiplied)
        source = image.convertToFormat(QImage::Format_RGB32);
    if (source.isNull())
        return Result<PixelBuffer>::failure(
            QStringLiteral("cannot convert a %1x%2 image").arg(image.width()).arg(image.height()));

    Result<PixelBuffer> made = allocate(evenSize(contentSize), pool);
    if (!made)
        return made;
    PixelBuffer out = std::move(made.value());
    Storage& s = *out.m_storage;
    const Layout& layout = s.layout;
    const int w = contentSize.width(), h = contentSize.height();
    const auto* src = source.constBits();
    const int srcStride = int(source.bytesPerLine());

    if (source.size() == contentSize) {
        // The same size converts straight into the frame's planes, with no scratch.
        libyuv::ARGBToI420(src, srcStride, s.plane(0), layout.strides[0], s.plane(1), layout.strides[1], s.plane(2),
                           layout.strides[2], w, h);
    } else {
        // Convert at the source size, then scale the planes: a 4:2:0 frame is 1.5 bytes a
        // pixel against 4, so scaling after the conversion moves less memory.
        const Layout scratchLayout(evenSize(source.size()));
        // One scratch per thread, kept between calls, so concurrent producers need no lock. It
        // keeps the capacity of the largest source it has converted.
        thread_local std::vector<std::uint8_t> scratch;
        scratch.resize(scratchLayout.bytes);
        std::uint8_t* planes[3] = {scratch.data(), scratch.data() + scratchLayout.offsets[1],
                                   scratch.data() + scratchLayout.offsets[2]};
        libyuv::ARGBToI420(src, srcStride, planes[0], scratchLayout.strides[0], planes[1], scratchLayout.strides[1],
                           planes[2], scratchLayout.strides[2], source.width(), source.height());
        libyuv::I420Scale(planes[0], scratchLayout.strides[0], planes[1], scratchLayout.strides[1], planes[2],
                          scratchLayout.strides[2], source.width(), source.height(), s.plane(0), layout.strides[0],
                          s.plane(1), layout.strides[1], s.plane(2), layout.strides[2], w, h, libyuv::kFilterBox);
    }

    // Odd sides: repeat the last luma column and row into the padding (the chroma planes
    // already cover them, since libyuv rounds their size up).
    if (w & 1)
        for (int y = 0; y < h; ++y) {
            std::uint8_t* row = s.plane(0) + std::ptrdiff_t(y) * layout.strides[0];
            row[w] = row[w - 1];
        }
    // Runs after the column fill, so the copied row includes its padded last column.
    if (h & 1)
        std::memcpy(s.plane(0) + std::ptrdiff_t(h) * layout.strides[0],
                    s.plane(0) + std::ptrdiff_t(h - 1) * layout.strides[0], std::size_t(layout.width));
    return out;
}

} // namespace zandrel
