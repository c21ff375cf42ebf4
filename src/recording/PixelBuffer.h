// One video frame as the movie writer encodes it: 8-bit 4:2:0 planes (I420, BT.601 video
// range) whose width and height are even, since H.264's 4:2:0 has no half chroma sample. Made
// from a QImage on the producer's thread (a capture thread, the demo's main thread), so the
// writer's own thread only encodes. Shared and immutable once made; copies are cheap.
//
// A pool keeps the planes of released frames for the next one: at 4K a fresh 12 MB block per
// frame costs thousands of page faults, a reused one none.
#pragma once

#include "base/Result.h"

#include <QImage>
#include <QSize>

#include <cstdint>
#include <memory>

namespace zandrel {

class PixelBuffer {
public:
    class Pool;

    PixelBuffer() = default;

    // The image (any format; 32-bit RGB ones convert without a copy) scaled to `contentSize`
    // with a box filter when its size differs, in a buffer of that size rounded up to even
    // sides: an odd last column or row is repeated into the padding. From `pool` when given.
    static Result<PixelBuffer> fromImage(const QImage& image, QSize contentSize,
                                         const std::shared_ptr<Pool>& pool = nullptr);
    // A black frame of `contentSize` (sides rounded up to even), from `pool` when given. Every
    // byte of it is written, so a fresh block is paged in here and not by the frame that next
    // takes it.
    static Result<PixelBuffer> black(QSize contentSize, const std::shared_ptr<Pool>& pool = nullptr);

    bool isNull() const { return !m_storage; }
    int width() const;
    int height() const;
    // Plane 0 is Y, 1 is U (Cb), 2 is V (Cr).
    const std::uint8_t* plane(int index) const;
    int stride(int index) const;

    // The pixel at (x, y) back in RGB, for tests and checks that look at what will be encoded.
    QRgb rgbAt(int x, int y) const;

private:
    struct Storage;
    // An unwritten frame of the even size `even`, from `pool` when it holds that size.
    static Result<PixelBuffer> allocate(QSize even, const std::shared_ptr<Pool>& pool);
    std::shared_ptr<Storage> m_storage;
};

// Frames of one size, reused. Thread-safe; a frame may outlive its pool.
class PixelBuffer::Pool {
public:
    explicit Pool(QSize size, int keep = 4);
    QSize size() const { return m_size; }

private:
    friend class PixelBuffer;
    struct Shared;
    QSize m_size;
    std::shared_ptr<Shared> m_shared;
};

} // namespace zandrel
