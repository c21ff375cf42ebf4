#include "platform/x11/X11Grabber.h"

#include "base/SystemLog.h"
#include "platform/x11/ShmSegment.h"

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <QPainter>

#include <libyuv/scale_argb.h>

#include <poll.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zandrel::platform::x11 {

using Clock = std::chrono::steady_clock;

namespace {

QString hexId(std::uint32_t id) { return QStringLiteral("0x%1").arg(id, 0, 16); }

std::optional<QImage::Format> formatFor(XcbConnection& c, int depth)
{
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
        auto* row = reinterpret_cast<std::uint32_t*>(base + y * stride);
        makeRowOpaque(row, row, image.width());
    }
}

// A mapping of anonymous memory that starts on a huge-page boundary.
struct Mapping {
    uchar* start = nullptr;
    std::size_t length = 0;
};

constexpr std::size_t kHugePage = std::size_t(2) << 20;

Mapping mapHuge(std::size_t length)
{
    const std::size_t mapped = length + kHugePage; // room to start on a huge-page boundary
    void* base = ::mmap(nullptr, mapped, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED)
        return {};
    auto* start = reinterpret_cast<uchar*>((reinterpret_cast<std::uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1));
    const std::size_t head = std::size_t(start - static_cast<uchar*>(base)), tail = mapped - head - length;
    if (head)
        ::munmap(base, head);
    if (tail)
        ::munmap(start + length, tail);
    ::madvise(start, length, MADV_HUGEPAGE); // advice only: where refused, small pages serve
    return {start, length};
}

} // namespace

// The memory of stills: anonymous, asked for in 2 MiB pages where it spans any. Fresh memory is
// faulted in on its first write; on some virtual machines each 4 KiB fault traps to the host,
// hundreds of milliseconds for a 4K frame, where its sixteen huge pages cost a few. (Shared
// memory cannot have huge pages on a stock kernel, hence the strip: see readStill.)
//
// The last still's memory is kept when its image goes, for the next still of the same size (the
// overlays and captures of a few moments' work fault nothing in); once no still has come or gone
// for a few seconds it is unmapped, so nothing stays with the process at rest.
class StillMemory : public std::enable_shared_from_this<StillMemory> {
public:
    static constexpr std::chrono::milliseconds kIdle{3000};

    StillMemory() : m_rest(RestRelease::make(kIdle, [this] { releaseKept(); })) {}
    ~StillMemory()
    {
        m_rest->cancel();
        if (m_kept.start)
            ::munmap(m_kept.start, m_kept.length);
    }
    StillMemory(const StillMemory&) = delete;
    StillMemory& operator=(const StillMemory&) = delete;

    // An image over memory of its own; any thread.
    QImage image(QSize size, QImage::Format format)
    {
        const std::size_t bytes = std::size_t(size.width()) * std::size_t(size.height()) * 4;
        if (bytes < kHugePage)
            return QImage(size, format);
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
                if (auto memory = lease->memory.lock())
                    memory->giveBack(lease->mapping);
                else
                    ::munmap(lease->mapping.start, lease->mapping.length);
                delete lease;
            },
            new Lease{weak_from_this(), mapping});
    }

private:
    void giveBack(Mapping mapping)
    {
        m_rest->used();
        {
            std::lock_guard lock(m_mutex);
            std::swap(mapping, m_kept); // the newest stays
        }
        if (mapping.start)
            ::munmap(mapping.start, mapping.length);
    }

    void releaseKept()
    {
        Mapping dropped;
        {
            std::lock_guard lock(m_mutex);
            std::swap(dropped, m_kept);
        }
        if (dropped.start)
            ::munmap(dropped.start, dropped.length);
    }

    std::mutex m_mutex;
    Mapping m_kept;
    std::shared_ptr<RestRelease> m_rest;
};

namespace {

// Waits until the connection has an event or the deadline passed; returns the event or null.
XcbPtr<xcb_generic_event_t> nextEvent(XcbConnection& c, Clock::time_point deadline)
{
    for (;;) {
        if (xcb_generic_event_t* e = xcb_poll_for_event(c.get()))
            return XcbPtr<xcb_generic_event_t>(e);
        if (c.failed())
            return nullptr;
        const auto now = Clock::now();
        if (now >= deadline)
            return nullptr;
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd fd{xcb_get_file_descriptor(c.get()), POLLIN, 0};
        ::poll(&fd, 1, int(std::clamp<long long>(ms, 1, 50)));
    }
}

void drawCursor(XcbConnection& c, QImage& image, const QPoint& imageOriginPx)
{
    if (!c.hasXFixes())
        return;
    XcbPtr<xcb_xfixes_get_cursor_image_reply_t> cursor(
        xcb_xfixes_get_cursor_image_reply(c.get(), xcb_xfixes_get_cursor_image(c.get()), nullptr));
    if (!cursor || cursor->width == 0 || cursor->height == 0)
        return;
    // XFixes hands out premultiplied ARGB, one 32-bit word per pixel, which is exactly Qt's
    // premultiplied format on a little- or big-endian host alike.
    const QImage sprite(reinterpret_cast<const uchar*>(xcb_xfixes_get_cursor_image_cursor_image(cursor.get())),
                        cursor->width, cursor->height, cursor->width * 4, QImage::Format_ARGB32_Premultiplied);
    const QPoint topLeft(cursor->x - cursor->xhot - imageOriginPx.x(), cursor->y - cursor->yhot - imageOriginPx.y());
    if (!QRect(topLeft, sprite.size()).intersects(image.rect()))
        return;
    QPainter p(&image);
    p.drawImage(topLeft, sprite);
}

QImage scaledTo(const QImage& image, QSize size, QImage* scratch)
{
    if (!size.isValid() || size.isEmpty() || size == image.size())
        return image;
    const int extraWidth = image.width() - size.width(), extraHeight = image.height() - size.height();
    if (extraWidth >= 0 && extraWidth <= 2 && extraHeight >= 0 && extraHeight <= 2) {
        // A frame a pixel or two smaller than the area (an odd selection recorded at an even
        // size): the last columns and rows are dropped. Scaling by 3839/3838 would blur every
        // column and, at 4K, cost more than a frame's time. The crop shares the grab's pixels
        // and keeps them alive for as long as it lives.
        auto* keep = new QImage(image);
        return QImage(
            keep->constBits(), size.width(), size.height(), keep->bytesPerLine(), keep->format(),
            [](void* held) { delete static_cast<QImage*>(held); }, keep);
    }
    // libyuv's box filter (an average of the source pixels each output pixel covers, as Qt's
    // smooth scaling): a recording at scale 2 shrinks every frame, and Qt takes tens of
    // milliseconds for a 4K one, more than a frame's time at 30 a second.
    if (image.depth() != 32)
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The previous frame's buffer, unless whoever took that frame still holds it.
    QImage scaled;
    if (scratch && scratch->size() == size && scratch->format() == image.format() && scratch->isDetached())
        scaled = *scratch;
    else
        scaled = QImage(size, image.format());
    if (scaled.isNull())
        return image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (scratch)
        *scratch = QImage();
    // Not shared now: bits() writes in place.
    libyuv::ARGBScale(image.constBits(), int(image.bytesPerLine()), image.width(), image.height(), scaled.bits(),
                      int(scaled.bytesPerLine()), size.width(), size.height(), libyuv::kFilterBox);
    if (scratch)
        *scratch = scaled;
    return scaled;
}

} // namespace

X11Grabber::X11Grabber(std::shared_ptr<XcbConnection> connection, QByteArray displayName)
    : m_connection(std::move(connection)),
      m_displayName(std::move(displayName)),
      m_pool(std::make_shared<ShmSegmentPool>(m_connection)),
      m_stills(std::make_shared<StillMemory>())
{
    m_repaint = std::make_unique<X11RepaintWatch>(m_connection, m_displayName, [this](const QRect& rectPx) {
        std::lock_guard lock(m_grabMutex);
        auto read = readDrawable(m_connection->root(), rectPx, m_connection->screen()->root_depth, Kind::still);
        return read ? std::optional<QImage>(std::move(read.value())) : std::nullopt;
    });
}

X11Grabber::~X11Grabber() = default;

Result<std::shared_ptr<XcbConnection>> X11Grabber::eventConnection()
{
    return XcbConnection::open(m_displayName.isEmpty() ? nullptr : m_displayName.constData());
}

int X11Grabber::stripRows(int widthPx)
{
    const std::size_t rowBytes = std::size_t(std::max(widthPx, 1)) * 4;
    return int(
        std::min<std::size_t>(kStripBytes / 2 / rowBytes, std::size_t(std::numeric_limits<std::uint16_t>::max())));
}

std::optional<Result<QImage>> X11Grabber::readStill(xcb_drawable_t drawable, const QRect& rect, QImage::Format format)
{
    XcbConnection& c = *m_connection;
    const std::size_t rowBytes = std::size_t(rect.width()) * 4;
    if (!m_strip) {
        auto created = ShmSegment::create(m_connection, kStripBytes);
        if (!created)
            return std::nullopt;
        m_strip = std::move(created.value());
    }
    const std::size_t half = kStripBytes / 2;
    const int rowsPerStrip = stripRows(rect.width());
    if (rowsPerStrip == 0)
        return std::nullopt;
    QImage image = m_stills->image(rect.size(), format);
    if (image.isNull())
        return Result<QImage>::failure(
            QStringLiteral("cannot allocate a %1x%2 image").arg(rect.width()).arg(rect.height()));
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
            if (strip + 1 < strips)
                xcb_discard_reply(c.get(), next.sequence);
            return Result<QImage>(reply.error());
        }
        const uchar* src = m_strip->data() + (strip % 2) * half;
        const int top = strip * rowsPerStrip, rows = std::min(rowsPerStrip, rect.height() - top);
        for (int r = 0; r < rows; ++r) {
            const auto* from = reinterpret_cast<const std::uint32_t*>(src + std::size_t(r) * rowBytes);
            uchar* to = image.scanLine(top + r);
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
                m_pool->release(std::move(segment.value()));
                return Result<QImage>(reply.error());
            }
            QImage image = m_pool->lease(std::move(segment.value()), rect.size(), *format);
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
    if (std::size_t(xcb_get_image_data_length(reply.value().get())) < bytes)
        return Result<QImage>::failure(QStringLiteral("GetImage: short reply"));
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
    const X11RepaintWatch::Leftover leftover = m_repaint->settle([&] { return rectPx; });
    std::lock_guard lock(m_grabMutex);
    XcbConnection& c = *m_connection;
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
            p.setCompositionMode(QPainter::CompositionMode_Source);
            p.drawImage(inside.topLeft() - rectPx.topLeft(), read.value());
        }
    }
    // What the programs had not repainted when the wait ran out is what the user saw there
    // before our window went: the frozen picture it showed.
    if (!leftover.empty())
        leftover.log(leftover.fill(image, rectPx.topLeft(), rectPx), qint64(rectPx.width()) * rectPx.height());
    if (withCursor)
        drawCursor(c, image, rectPx.topLeft());
    use(scaledTo(image, outputSize, scratch));
    return {};
}

bool X11Grabber::compositingActive(XcbConnection& c)
{
    const QByteArray name = QByteArrayLiteral("_NET_WM_CM_S") + QByteArray::number(c.screenNumber());
    const xcb_atom_t selection = c.atom(name.constData());
    const XcbPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c.get(), xcb_get_selection_owner(c.get(), selection), nullptr));
    return owner && owner->owner != XCB_NONE;
}

std::optional<X11Grabber::Placement> X11Grabber::placement(xcb_window_t window,
                                                           const xcb_get_geometry_reply_t& geometry)
{
    XcbConnection& c = *m_connection;
    const xcb_window_t root = c.root();
    auto origin = takeReply(xcb_translate_coordinates_reply, c.get(),
                            xcb_translate_coordinates(c.get(), window, root, 0, 0), "TranslateCoordinates");
    if (!origin)
        return std::nullopt;
    Placement placed;
    placed.rect = QRect(origin.value()->dst_x, origin.value()->dst_y, geometry.width, geometry.height);
    // The window's top-level ancestor, the root's child whose siblings may cover it.
    xcb_window_t top = window;
    for (int depth = 0;; ++depth) {
        auto tree = takeReply(xcb_query_tree_reply, c.get(), xcb_query_tree(c.get(), top), "QueryTree");
        if (!tree || depth == 8)
            return std::nullopt;
        if (tree.value()->parent == root)
            break;
        top = tree.value()->parent;
    }
    auto tree = takeReply(xcb_query_tree_reply, c.get(), xcb_query_tree(c.get(), root), "QueryTree");
    if (!tree)
        return std::nullopt;
    const xcb_window_t* children = xcb_query_tree_children(tree.value().get());
    const int count = xcb_query_tree_children_length(tree.value().get());
    const auto at = std::find(children, children + count, top);
    if (at == children + count)
        return std::nullopt;
    // Bottom to top: everything after the top-level lies above it, as far as its shape reaches.
    placed.visible = QRegion(placed.rect & c.rootRect());
    for (const ShownWindow& above : shownWindows(c, at + 1, children + count))
        if (above.outer.intersects(placed.rect))
            placed.visible -= shownShape(c, above);
    return placed;
}

Result<void> X11Grabber::grabWindow(xcb_window_t window, QSize outputSize, const Use& use, QImage* scratch, Kind kind)
{
    XcbConnection& c = *m_connection;
    // Where the window lies on the screen shows again what it showed before the overlay. Asked of
    // the server only while a wait is pending: a window's stream grabs here at every frame.
    const X11RepaintWatch::Leftover leftover = m_repaint->settle([&] {
        XcbPtr<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), window), nullptr));
        XcbPtr<xcb_translate_coordinates_reply_t> at(xcb_translate_coordinates_reply(
            c.get(), xcb_translate_coordinates(c.get(), window, c.root(), 0, 0), nullptr));
        const int b = g ? g->border_width : 0;
        return g && at ? QRect(at->dst_x - b, at->dst_y - b, g->width + 2 * b, g->height + 2 * b) : QRect();
    });
    auto geometry = takeReply(xcb_get_geometry_reply, c.get(), xcb_get_geometry(c.get(), window), "GetGeometry");
    if (!geometry)
        return Result<void>::failure(
            QStringLiteral("window %1 no longer exists (%2)").arg(hexId(window), geometry.description()));
    auto attributes = takeReply(xcb_get_window_attributes_reply, c.get(), xcb_get_window_attributes(c.get(), window),
                                "GetWindowAttributes");
    if (!attributes)
        return Result<void>::failure(
            QStringLiteral("window %1 no longer exists (%2)").arg(hexId(window), attributes.description()));
    if (attributes.value()->map_state != XCB_MAP_STATE_VIEWABLE)
        return Result<void>::failure(QStringLiteral("window %1 is not on screen").arg(hexId(window)));

    // What its program had not repainted when the wait ran out is taken from the picture our
    // window showed, where the screen shows the window (elsewhere the picture shows what covers it).
    const std::optional<Placement> placed = placement(window, *geometry.value());
    const auto withLeftover = [&](QImage image) {
        if (!leftover.empty()) {
            const qint64 taken = placed ? leftover.fill(image, placed->rect.topLeft(), placed->visible) : 0;
            leftover.log(taken, qint64(image.width()) * image.height());
        }
        use(scaledTo(image, outputSize, scratch));
    };

    // A window that nothing covers and that lies wholly on the screen shows its own pixels there:
    // read them as they are, with no redirection and no wait for the client to paint again. Should
    // it change meanwhile (a window mapped over it), the server refuses and the pixmap road follows.
    if (placed && placed->unobscured() && c.rootRect().contains(placed->rect)) {
        std::lock_guard lock(m_grabMutex);
        auto read = readDrawable(window, QRect(QPoint(0, 0), placed->rect.size()), geometry.value()->depth, kind);
        if (read) {
            withLeftover(std::move(read.value()));
            return {};
        }
    }

    if (!c.hasComposite())
        return Result<void>::failure(QStringLiteral("the X server has no Composite extension"));
    // Damage events come to this connection only, so waiting for them cannot steal another
    // thread's events. One connection, kept, serves every window grab in turn.
    std::lock_guard windowLock(m_windowMutex);
    if (!m_windowConnection || m_windowConnection->failed()) {
        auto opened = eventConnection();
        if (!opened)
            return Result<void>(opened.error());
        m_windowConnection = opened.value();
    }
    XcbConnection& e = *m_windowConnection;
    while (XcbPtr<xcb_generic_event_t>(xcb_poll_for_event(e.get()))) {}

    // The window's own pixels that the screen does not show (covered, or off the screen), in its
    // coordinates: without a compositing manager its fresh pixmap holds nothing of them.
    QRegion unseen;
    if (!compositingActive(e)) {
        unseen = placed ? (QRegion(placed->rect) - placed->visible).translated(-placed->rect.topLeft())
                        : QRegion(0, 0, geometry.value()->width, geometry.value()->height);
    }
    xcb_damage_damage_t damage = 0;
    if (e.hasDamage() && !unseen.isEmpty()) {
        damage = xcb_generate_id(e.get());
        xcb_damage_create(e.get(), damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    }
    // Automatic redirection is a no-op where a compositing manager already redirects the window;
    // the server refuses it only when someone holds a manual redirection, and then the window
    // has a pixmap already. Only what we redirected is given back.
    const bool redirected = bool(
        e.check(xcb_composite_redirect_window_checked(e.get(), window, XCB_COMPOSITE_REDIRECT_AUTOMATIC), "Redirect"));
    if (redirected && damage) {
        // The fresh pixmap holds what the screen showed of the window. Its program is asked to
        // paint the rest again; its drawing is told from the server's fill by a request right
        // behind the clearing. A busy program takes its time, a hung one never answers: it is
        // waited for as long as the screen's repaint after our windows is.
        if (unseen.rectCount() > 16) {
            const QRect all = unseen.boundingRect();
            xcb_clear_area(e.get(), 1, window, std::int16_t(all.x()), std::int16_t(all.y()), std::uint16_t(all.width()),
                           std::uint16_t(all.height()));
        } else {
            for (const QRect& r : unseen)
                xcb_clear_area(e.get(), 1, window, std::int16_t(r.x()), std::int16_t(r.y()), std::uint16_t(r.width()),
                               std::uint16_t(r.height()));
        }
        const xcb_get_input_focus_cookie_t marker = xcb_get_input_focus(e.get());
        XcbPtr<xcb_get_input_focus_reply_t>(xcb_get_input_focus_reply(e.get(), marker, nullptr));
        const auto start = Clock::now();
        auto deadline = start + kUnseenRepaintBound;
        QRegion painted;
        while (auto ev = nextEvent(e, deadline)) {
            if ((ev->response_type & 0x7f) != e.damageEventBase() + XCB_DAMAGE_NOTIFY ||
                std::int32_t(ev->full_sequence - marker.sequence) < 0)
                continue;
            const auto* d = reinterpret_cast<const xcb_damage_notify_event_t*>(ev.get());
            painted += QRect(d->area.x, d->area.y, d->area.width, d->area.height);
            // Painted all over, or a moment with no more drawing: a program's answer comes in a burst.
            deadline = std::min(start + kUnseenRepaintBound,
                                Clock::now() + ((unseen - painted).isEmpty() ? X11RepaintWatch::kGrace : kUnseenQuiet));
        }
        if (!unseen.intersects(painted))
            SystemLog::write(
                QStringLiteral("[Zandrel] The window %1 did not repaint what other windows cover within %2 "
                               "ms: captured with its background there")
                    .arg(hexId(window))
                    .arg(kUnseenRepaintBound.count()));
    }

    Result<void> result;
    const xcb_pixmap_t pixmap = xcb_generate_id(e.get());
    Result<void> named = e.check(xcb_composite_name_window_pixmap_checked(e.get(), window, pixmap), "NameWindowPixmap");
    if (!named) {
        result = Result<void>::failure(
            QStringLiteral("window %1 cannot be read (%2)").arg(hexId(window), named.description()));
    } else {
        const int border = geometry.value()->border_width;
        const QRect rect(border, border, geometry.value()->width, geometry.value()->height);
        std::lock_guard lock(m_grabMutex);
        auto read = readDrawable(pixmap, rect, geometry.value()->depth, kind);
        if (!read)
            result = Result<void>::failure(
                QStringLiteral("window %1 cannot be read (%2)").arg(hexId(window), read.description()));
        else
            withLeftover(std::move(read.value()));
        xcb_free_pixmap(e.get(), pixmap);
    }
    if (redirected)
        xcb_composite_unredirect_window(e.get(), window, XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    if (damage)
        xcb_damage_destroy(e.get(), damage);
    e.sync();
    return result;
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
