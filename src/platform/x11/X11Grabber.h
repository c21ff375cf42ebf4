// Pixels from the X server: areas of the root window through MIT-SHM (one shared segment,
// reused), with the pointer drawn in at its hotspot from XFixes, and single windows as the
// screen shows them when nothing covers them, else through Composite. Also the wait, after one of
// our windows was unmapped, until what lay beneath has been repainted by its programs.
//
// Thread-safe. The image handed to a grab's callback is the caller's to keep. A stream's frame
// lies in a pooled shared-memory segment that returns to the pool when the image's last copy is
// gone. A still is read through a small shared strip, kept warm, into memory of its own that goes
// back to the system a few seconds after the last still's last copy (see readStill).
#pragma once

#include "base/Result.h"
#include "platform/x11/XcbConnection.h"

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zandrel::platform::x11 {

class ShmSegment;
class ShmSegmentPool;
class RestRelease;
class StillMemory;

class X11Grabber {
public:
    using Use = std::function<void(const QImage&)>;
    // How a grab's pixels are held: a stream's frames follow each other at a steady rate and
    // reuse pooled whole-frame segments; a still is kept for a while and then dropped.
    enum class Kind { streamFrame, still };

    X11Grabber(std::shared_ptr<XcbConnection> connection, QByteArray displayName);
    ~X11Grabber();

    // An area of the root window in root pixels; parts outside the root come out black.
    // `outputSize` (when valid and different) scales the result, except that an area at most
    // two pixels wider or taller is cropped to it (an odd selection recorded at an even size
    // loses its last column or row rather than a sharp picture). A scaled frame is drawn into
    // `scratch` when given and no longer shared from the previous grab, so a stream reuses one
    // buffer rather than faulting in a fresh one per frame.
    Result<void> grabRootArea(const QRect& rectPx, bool withCursor, QSize outputSize, const Use& use,
                              QImage* scratch = nullptr, Kind kind = Kind::streamFrame);

    // One window's own pixels, without what covers it and without the pointer.
    Result<void> grabWindow(xcb_window_t window, QSize outputSize, const Use& use, QImage* scratch = nullptr,
                            Kind kind = Kind::streamFrame);

    // The strip a still is read through, in bytes: small enough to stay resident, large enough
    // that a 4K screen takes about a dozen round trips.
    static constexpr std::size_t kStripBytes = std::size_t(2) << 20;
    // The rows of a still `widthPx` wide that one half of the strip holds; 0 when not one row
    // fits (such a still is read whole through a pooled segment).
    static int stripRows(int widthPx);

    // See ScreenSource::expectRepaint. Unmaps the window itself.
    void expectRepaint(xcb_window_t window, std::chrono::milliseconds bound, QImage beneath);

    // The longest wait for a repaint; a longer bound is cut to it.
    static constexpr std::chrono::milliseconds kLongestRepaintBound{3000};
    // How long a repaint that covered the area may still be coming in further requests.
    static constexpr std::chrono::milliseconds kRepaintGrace{15};

    XcbConnection& connection() const { return *m_connection; }

private:
    struct PendingRepaint;

    // Waits, once after each expectRepaint, until the grab's area (root pixels, asked for only
    // then; empty: the whole window's area) is repainted, or the bound passed (logged).
    void settle(const std::function<QRect()>& area);
    // Whether the `wanted` part of the window's area was repainted before the bound passed.
    bool awaitRepaint(XcbConnection& e, const PendingRepaint& pending, const QRegion& wanted);
    // Whether the screen shows in `rectPx` what the window showed beneath it.
    bool showsAgain(const PendingRepaint& pending, const QRect& rectPx);
    // The part of `shown` (the window's rectangle in root pixels) that its bounding shape covers.
    static QRegion shape(XcbConnection& e, xcb_window_t window, const QRect& shown);
    // The part of the screen where no window lies, the root's own.
    static QRegion rootShown(XcbConnection& e);
    // The outer rectangles (borders included), in their parent's pixels, of the windows from
    // `first` up to `last` that are mapped and show pixels (not input-only ones).
    static std::vector<QRect> shownRects(XcbConnection& e, const xcb_window_t* first, const xcb_window_t* last);
    // A wait announced for a grab that never came lets go of its damage and its image.
    void dropExpiredRepaint();
    // The window's rectangle in root pixels when it lies wholly on the screen and no other
    // window covers any of it; nothing otherwise (also when the server cannot tell).
    std::optional<QRect> unobscuredRect(xcb_window_t window, const xcb_get_geometry_reply_t& geometry);
    Result<QImage> readDrawable(xcb_drawable_t drawable, const QRect& rect, int depth, Kind kind);
    // A still through the strip segment; nothing when shared memory cannot be used.
    std::optional<Result<QImage>> readStill(xcb_drawable_t drawable, const QRect& rect, QImage::Format format);
    Result<std::shared_ptr<XcbConnection>> eventConnection();

    std::shared_ptr<XcbConnection> m_connection;
    QByteArray m_displayName;
    std::mutex m_grabMutex;
    std::shared_ptr<ShmSegmentPool> m_pool;
    // Two halves: the server fills one while the other is copied out. Under m_grabMutex.
    std::unique_ptr<ShmSegment> m_strip;
    std::shared_ptr<StillMemory> m_stills;
    bool m_shmFailed = false;

    std::mutex m_windowMutex;
    std::shared_ptr<XcbConnection> m_windowConnection; // window grabs that wait for damage

    std::mutex m_settleMutex;
    std::shared_ptr<XcbConnection> m_settleConnection;
    std::unique_ptr<PendingRepaint> m_pending;
    static constexpr std::chrono::milliseconds kPendingRest = kLongestRepaintBound + std::chrono::seconds(3);
    std::shared_ptr<RestRelease> m_pendingRest;
};

} // namespace zandrel::platform::x11
