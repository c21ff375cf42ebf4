/*
 * Reads an area of the root window into a QImage and hands it, with pointer and repaint fixes
 * applied, to the caller's function. readDrawable tries MIT-SHM first: stills stream through a
 * two-half strip into StillMemory, other frames land in a pooled whole-frame segment leased as the
 * image, and core GetImage serves when shared memory cannot be had. grabRootArea lets the repaint
 * watch settle, then under m_grabMutex reads the area, pads off-screen parts with black, fills
 * leftover regions, draws the cursor and scales. The repaint watch reads through the same lock, so
 * m_strip and m_shmFailed are touched by only one read at a time.
 */
#include "platform/x11/screen/X11Grabber.h"

#include "platform/x11/screen/FrameScaling.h"
#include "platform/x11/screen/ShmSegment.h"
#include "platform/x11/screen/StillMemory.h"

#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zandrel::platform::x11 {

namespace {

std::optional<QImage::Format> formatFor(XcbConnection& c, int depth)
{
    // Only 32 bits per pixel with the least significant byte first are read; any other layout
    // makes readDrawable fail instead of converting.
    if (c.bitsPerPixel(depth) != 32 || !c.lsbFirst())
        return std::nullopt;
    if (depth == 24)
        return QImage::Format_RGB32;
    if (depth == 32)
        return QImage::Format_ARGB32_Premultiplied;
    return std::nullopt;
}

// Depth-24 pixels arrive with an undefined (in practice zero) padding byte, while Qt reads RGB32
// as 0xffRRGGBB and carries that byte over as alpha when the image is drawn into or converted to
// an ARGB image: a capture would turn transparent in the editor and in every export. One pass
// sets it; sixteen bytes at a time it costs less than a memcpy of the frame (a plain loop that
// reloads the image's size every word is ten times slower).
void makeRowOpaque(const std::uint32_t* src, std::uint32_t* dst, int width)
{
    int x = 0;
#if defined(__SSE2__)
    const __m128i alpha = _mm_set1_epi32(int(0xff000000u));
    // Four pixels per step, then the scalar loop takes the rest: a width of 7 is one vector step
    // and three single pixels. Unaligned loads and stores let src and dst be the same row.
    for (; x + 4 <= width; x += 4)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                         _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x)), alpha));
#endif
    for (; x < width; ++x)
        dst[x] = src[x] | 0xff000000u;
}

void makeOpaque(QImage& image)
{
    const qsizetype stride = image.bytesPerLine();
    uchar* base = image.bits();
    for (int y = 0; y < image.height(); ++y) {
        // Rows are stepped by bytesPerLine, which may exceed width times four.
        auto* row = reinterpret_cast<std::uint32_t*>(base + y * stride);
        makeRowOpaque(row, row, image.width());
    }
}

void drawCursor(XcbConnection& c, QImage& image, const QPoint& imageOriginPx)
{
    if (!c.hasXFixes())
        return;
    // No error out-parameter is passed: a failed request just gives no reply, and the frame goes
    // without a cursor.
    XcbPtr<xcb_xfixes_get_cursor_image_reply_t> cursor(
        xcb_xfixes_get_cursor_image_reply(c.get(), xcb_xfixes_get_cursor_image(c.get()), nullptr));
    if (!cursor || cursor->width == 0 || cursor->height == 0)
        return;
    // XFixes hands out premultiplied ARGB, one 32-bit word per pixel, which is exactly Qt's
    // premultiplied format on a little- or big-endian host alike.
    const QImage sprite(reinterpret_cast<const uchar*>(xcb_xfixes_get_cursor_image_cursor_image(cursor.get())),
                        cursor->width, cursor->height, cursor->width * 4, QImage::Format_ARGB32_Premultiplied);
    // The sprite's top-left in image coordinates: pointer (500, 300), hotspot (4, 4) and image
    // origin (400, 200) give (96, 96).
    const QPoint topLeft(cursor->x - cursor->xhot - imageOriginPx.x(), cursor->y - cursor->yhot - imageOriginPx.y());
    if (!QRect(topLeft, sprite.size()).intersects(image.rect()))
        return;
    QPainter p(&image);
    p.drawImage(topLeft, sprite);
}

} // namespace

X11Grabber::X11Grabber(std::shared_ptr<XcbConnection> connection, QByteArray displayName)
    : m_connection(std::move(connection)),
      m_displayName(std::move(displayName)),
      m_pool(std::make_shared<ShmSegmentPool>(m_connection)),
      m_stills(std::make_shared<StillMemory>())
{
    // The watch reads stills of the root through this function, under the same lock as a grab.
    m_repaint = std::make_unique<X11RepaintWatch>(m_connection, m_displayName, [this](const QRect& rectPx) {
        std::lock_guard lock(m_grabMutex);
        auto read = readDrawable(m_connection->root(), rectPx, m_connection->screen()->root_depth, Kind::still);
        return read ? std::optional<QImage>(std::move(read.value())) : std::nullopt;
    });
}

X11Grabber::~X11Grabber() = default;

Result<std::shared_ptr<XcbConnection>> X11Grabber::eventConnection()
{
    // An empty display name passes null, so open falls back to $DISPLAY.
    return XcbConnection::open(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
}

int X11Grabber::stripRows(int widthPx)
{
    // The number of rows that fit one half of the strip. The width counts as at least one pixel so
    // the division is defined, and the result is capped at 65535 because the request's height is
    // 16-bit; a row wider than half the strip gives 0.
    const std::size_t rowBytes = std::size_t(std::max(widthPx, 1)) * 4;
    return int(
        std::min<std::size_t>(kStripBytes / 2 / rowBytes, std::size_t(std::numeric_limits<std::uint16_t>::max())));
}

std::optional<Result<QImage>> X11Grabber::readStill(xcb_drawable_t drawable, const QRect& rect, QImage::Format format)
{
    XcbConnection& c = *m_connection;
    const std::size_t rowBytes = std::size_t(rect.width()) * 4;
    // Made on the first still and kept for every later one.
    if (!m_strip) {
        auto created = ShmSegment::create(m_connection, kStripBytes);
        // nullopt rather than an error: readDrawable then takes the pooled path.
        if (!created)
            return std::nullopt;
        m_strip = std::move(created.value());
    }
    const std::size_t half = kStripBytes / 2;
    const int rowsPerStrip = stripRows(rect.width());
    if (rowsPerStrip == 0)
        return std::nullopt;
    // Allocated before any request goes out, so a failed allocation leaves no reply pending.
    QImage image = m_stills->image(rect.size(), format);
    if (image.isNull())
        return Result<QImage>::failure(
            QStringLiteral("cannot allocate a %1x%2 image").arg(rect.width()).arg(rect.height()));
    // Example: 1080 rows at 400 per strip make 3 strips of 400, 400 and 280 rows, landing in
    // halves 0, 1 and 0.
    const int strips = (rect.height() + rowsPerStrip - 1) / rowsPerStrip;
    const auto request = [&](int strip) {
        const int top = strip * rowsPerStrip;
        return xcb_shm_get_image(c.get(), drawable, std::int16_t(rect.x()), std::int16_t(rect.y() + top),
                                 std::uint16_t(rect.width()),
                                 std::uint16_t(std::min(rowsPerStrip, rect.height() - top)), ~0u,
                                 XCB_IMAGE_FORMAT_Z_PIXMAP, m_strip->id(), std::uint32_t((strip % 2) * half));
    };
    // The server fills one half while the other is copied out: the request for the next strip
    // goes before the reply to this one is awaited, and aims at the half copied out last turn.
    xcb_shm_get_image_cookie_t next = request(0);
    for (int strip = 0; strip < strips; ++strip) {
        const xcb_shm_get_image_cookie_t current = next;
        if (strip + 1 < strips)
            next = request(strip + 1);
        auto reply = takeReply(xcb_shm_get_image_reply, c.get(), current, "MIT-SHM GetImage");
        if (!reply) {
            // The request already sent for the next strip would leave its reply queued, so that
            // reply is discarded.
            if (strip + 1 < strips)
                xcb_discard_reply(c.get(), next.sequence);
            return Result<QImage>(reply.error());
        }
        const uchar* src = m_strip->data() + (strip % 2) * half;
        const int top = strip * rowsPerStrip, rows = std::min(rowsPerStrip, rect.height() - top);
        for (int r = 0; r < rows; ++r) {
            const auto* from = reinterpret_cast<const std::uint32_t*>(src + std::size_t(r) * rowBytes);
            uchar* to = image.scanLine(top + r);
            // Rows are copied one by one because the image's stride may differ from the strip's
            // width times four.
            if (format == QImage::Format_RGB32)
                makeRowOpaque(from, reinterpret_cast<std::uint32_t*>(to), rect.width());
            else
                std::memcpy(to, from, rowBytes);
        }
    }
    return Result<QImage>(std::move(image));
}

Result<QImage> X11Grabber::readDrawable(xcb_drawable_t drawable, const QRect& rect, int depth, Kind kind)
{
    XcbConnection& c = *m_connection;
    const auto format = formatFor(c, depth);
    if (!format)
        return Result<QImage>::failure(QStringLiteral("unsupported pixel format (depth %1, %2 bits per pixel)")
                                           .arg(depth)
                                           .arg(c.bitsPerPixel(depth)));
    const std::size_t bytes = std::size_t(rect.width()) * std::size_t(rect.height()) * 4;
    // A still that readStill cannot take (no strip, or a row too wide) falls through to the pooled
    // segment.
    if (kind == Kind::still && c.hasShm() && !m_shmFailed) {
        if (std::optional<Result<QImage>> still = readStill(drawable, rect, *format))
            return std::move(*still);
    }
    if (c.hasShm() && !m_shmFailed) {
        auto segment = m_pool->acquire(bytes);
        if (segment) {
            auto cookie = xcb_shm_get_image(c.get(), drawable, std::int16_t(rect.x()), std::int16_t(rect.y()),
                                            std::uint16_t(rect.width()), std::uint16_t(rect.height()), ~0u,
                                            XCB_IMAGE_FORMAT_Z_PIXMAP, segment.value()->id(), 0);
            auto reply = takeReply(xcb_shm_get_image_reply, c.get(), cookie, "MIT-SHM GetImage");
            if (!reply) {
                // The segment goes back unleased, so it stays warm for the next frame.
                m_pool->release(std::move(segment.value()));
                return Result<QImage>(reply.error());
            }
            QImage image = m_pool->lease(std::move(segment.value()), rect.size(), *format);
            // Depth-24 frames are made opaque in place, in the shared segment itself.
            if (*format == QImage::Format_RGB32)
                makeOpaque(image);
            return image;
        }
        m_shmFailed = true; // a remote display: plain GetImage from now on
    }
    auto cookie = xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, std::int16_t(rect.x()),
                                std::int16_t(rect.y()), std::uint16_t(rect.width()), std::uint16_t(rect.height()), ~0u);
    auto reply = takeReply(xcb_get_image_reply, c.get(), cookie, "GetImage");
    if (!reply)
        return Result<QImage>(reply.error());
    // The reply must carry at least width times height times four bytes, or the image would read
    // past its end.
    if (std::size_t(xcb_get_image_data_length(reply.value().get())) < bytes)
        return Result<QImage>::failure(QStringLiteral("GetImage: short reply"));
    // Released from the XcbPtr so that the image's cleanup frees the reply, and the pixels are
    // used where they lie without a copy.
    xcb_get_image_reply_t* owned = reply.value().release();
    QImage image(
        xcb_get_image_data(owned), rect.width(), rect.height(), rect.width() * 4, *format,
        [](void* r) { std::free(r); }, owned);
    if (*format == QImage::Format_RGB32)
        makeOpaque(image);
    return image;
}

Result<void> X11Grabber::grabRootArea(const QRect& rectPx, bool withCursor, QSize outputSize, const Use& use,
                                      QImage* scratch, Kind kind)
{
    if (rectPx.isEmpty())
        return Result<void>::failure(QStringLiteral("empty capture area"));
    // Settles before the lock is taken: the repaint watch's read function takes m_grabMutex
    // itself, and the mutex is not recursive.
    const X11RepaintWatch::Leftover leftover = m_repaint->settle([&] { return rectPx; });
    std::lock_guard lock(m_grabMutex);
    XcbConnection& c = *m_connection;
    // Example: (-100, 0, 800, 600) on a 1920x1080 root gives inside (0, 0, 700, 600), which is
    // drawn at (100, 0) in the black frame.
    const QRect inside = rectPx.intersected(c.rootRect());
    QImage image;
    if (inside == rectPx) {
        auto read = readDrawable(c.root(), rectPx, c.screen()->root_depth, kind);
        if (!read)
            return Result<void>(read.error());
        image = std::move(read.value()); // the only reference: the pointer is drawn in place
    } else {
        // The area leaves the screen: what lies outside is black, as on a display edge.
        image = QImage(rectPx.size(), QImage::Format_RGB32);
        if (image.isNull())
            return Result<void>::failure(
                QStringLiteral("cannot allocate a %1x%2 image").arg(rectPx.width()).arg(rectPx.height()));
        image.fill(Qt::black);
        if (!inside.isEmpty()) {
            auto read = readDrawable(c.root(), inside, c.screen()->root_depth, kind);
            if (!read)
                return Result<void>(read.error());
            QPainter p(&image);
            // Source mode copies the read's pixels as they are, alpha included, instead of
            // blending them over the black.
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(inside.topLeft() - rectPx.topLeft(), read.value());
        }
    }
    // What the programs had not repainted when the wait ran out is what the user saw there
    // before our window went: the frozen picture it showed.
    if (!leftover.empty())
        leftover.log(leftover.fill(image, rectPx.topLeft(), rectPx), qint64(rectPx.width()) * rectPx.height());
    // Drawn after the leftover fill, so the pointer stays on top, and before scaling, so it
    // shrinks with the frame.
    if (withCursor)
        drawCursor(c, image, rectPx.topLeft());
    use(scaledTo(image, outputSize, scratch));
    return {};
}

void X11Grabber::expectRepaint(xcb_window_t window, std::chrono::milliseconds bound, QImage beneath)
{
    m_repaint->expect(window, bound, std::move(beneath));
}

std::optional<bool> X11Grabber::awaitLateRepaint(std::chrono::milliseconds bound)
{
    return m_repaint->awaitLeftover(bound);
}

} // namespace zandrel::platform::x11
