// Pixels from the X server: areas of the root window through MIT-SHM (one shared segment,
// reused), with the pointer drawn in at its hotspot from XFixes, and single windows as the
// screen shows them when nothing covers them, else through Composite. A grab after one of our
// windows was unmapped first waits for the programs beneath to repaint (X11RepaintWatch), and
// takes what they had not repainted when the wait ran out from the picture our window showed.
//
// Thread-safe. The image handed to a grab's callback is the caller's to keep. A stream's frame
// lies in a pooled shared-memory segment that returns to the pool when the image's last copy is
// gone. A still is read through a small shared strip, kept warm, into memory of its own that goes
// back to the system a few seconds after the last still's last copy (see readStill).
#pragma once

#include "base/Result.h"
#include "platform/x11/XcbConnection.h"
#include "platform/x11/screen/X11RepaintWatch.h"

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
    // See ScreenSource::awaitLateRepaint: nothing when no wait had run out, else whether the
    // programs repainted.
    std::optional<bool> awaitLateRepaint(std::chrono::milliseconds bound);

    // How long a window grab waits at most for the window's program to paint again what the
    // screen does not show of it (without a compositing manager), and how long the program may
    // pause in its answer before the answer counts as done.
    static constexpr std::chrono::milliseconds kUnseenRepaintBound{1000};
    static constexpr std::chrono::milliseconds kUnseenQuiet{40};

    XcbConnection& connection() const { return *m_connection; }

private:
    // Where a window lies: its rectangle in root pixels, and the part of it that no other window
    // covers and the screen shows. Nothing when the server cannot tell.
    struct Placement {
        QRect rect;
        QRegion visible;
        bool unobscured() const { return visible == QRegion(rect); }
    };
    std::optional<Placement> placement(xcb_window_t window, const xcb_get_geometry_reply_t& geometry);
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

    std::unique_ptr<X11RepaintWatch> m_repaint;
};

} // namespace zandrel::platform::x11
