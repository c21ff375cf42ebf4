// The wait, after one of our windows went off the screen, until the programs beneath it have
// repainted what it covered, so that no capture shows a pixel of ours nor a window the X server
// has only filled with its background. It listens for damage to the root on a connection of its
// own; the unmap is sent there too, with a marker request right behind it, so the server's fill of
// the uncovered windows (reported before the marker) is told from the programs' drawing (after).
//
// A wait that runs out hands what was not repainted to the grab that waited: where our window
// showed a frozen picture of the screen, the grab takes those pixels from it, which is what the
// user saw there. The watch then lingers for a while, so that a caller who needs the programs'
// own pixels next (a scrolling capture, which must not scroll a page that has not painted yet)
// can go on waiting for them.
//
// Thread-safe. The waits block the calling thread: a grab's thread, never the main thread; each
// wait hears its damage on a connection of its own, so a new window's wait never waits for one
// still under way.
#pragma once

#include "platform/x11/XcbConnection.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>

#include <xcb/damage.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace zandrel::platform::x11 {

class RestRelease;

class X11RepaintWatch {
public:
    // Reads root pixels (a still, no pointer), or nothing when the screen cannot be read.
    using ReadRoot = std::function<std::optional<QImage>(const QRect& rectPx)>;

    // `displayName` for the watch's own connection; `connection` answers the extensions.
    X11RepaintWatch(std::shared_ptr<XcbConnection> connection, QByteArray displayName, ReadRoot readRoot);
    ~X11RepaintWatch();
    X11RepaintWatch(const X11RepaintWatch&) = delete;
    X11RepaintWatch& operator=(const X11RepaintWatch&) = delete;

    // The longest wait for a repaint; a longer bound is cut to it.
    static constexpr std::chrono::milliseconds kLongestBound{3000};
    // How long a repaint that covered the area may still be coming in further requests.
    static constexpr std::chrono::milliseconds kGrace{15};
    // The same where a program's answer counted for pixels it left as the server filled them
    // (see unrepainted()): the rest of its answer may follow its first drawing a little later.
    static constexpr std::chrono::milliseconds kAnswerGrace{40};
    // How long the programs must have painted nothing in the area of a window that was gone
    // already when announced (see expect()) before the wait ends.
    static constexpr std::chrono::milliseconds kQuiet{40};
    // How long what a run-out wait left stays watched for a later awaitLeftover().
    static constexpr std::chrono::milliseconds kLingerLife{10'000};

    // See ScreenSource::expectRepaint. Takes the window off the screen itself; one its toolkit
    // has taken off already (a menu closed by the click that chose its item) was uncovered
    // unwatched, and the wait then ends once the programs have painted nothing there for a while.
    void expect(xcb_window_t window, std::chrono::milliseconds bound, QImage beneath);

    // What a wait that ran out left: the root pixels the programs had not repainted, and the
    // picture our window showed over them, if any.
    struct Leftover {
        QRegion region;
        QImage beneath; // null: nothing to take the pixels from
        QPoint beneathAt; // root pixel of its top-left
        std::chrono::milliseconds bound{0};

        bool empty() const { return region.isEmpty(); }
        // Draws into `image`, whose top-left lies at root pixel `origin`, the picture's pixels of
        // the region within `within`; how many it drew.
        qint64 fill(QImage& image, QPoint origin, const QRegion& within) const;
        // Logs a run-out wait, saying how much of a capture of `capturedPixels` was taken from
        // the picture (`takenPixels`).
        void log(qint64 takenPixels, qint64 capturedPixels) const;
    };

    // Once after each expect(): waits until the grab's area (root pixels, asked for only then;
    // empty: the whole of what our window covered) has been repainted, or the bound passed. An
    // empty leftover when it was repainted, when nothing was expected or the area missed it.
    Leftover settle(const std::function<QRect()>& area);

    // After a settle() that left pixels unrepainted: waits, at most `bound`, until the programs
    // have repainted them too. True when they have, false when the bound passed; nothing when no
    // settle() had left anything (or it was awaited already).
    std::optional<bool> awaitLeftover(std::chrono::milliseconds bound);

private:
    struct Pending;

    // The part of `wanted` left unrepainted (see the .cpp).
    QRegion unrepainted(XcbConnection& e, Pending& pending, const QRegion& wanted, bool* answered);
    // Waits until `wanted` is repainted or `deadline` passed; what was left then.
    QRegion awaitRepaint(XcbConnection& e, Pending& pending, const QRegion& wanted,
                         std::chrono::steady_clock::time_point deadline);
    // Whether the screen shows in `rectPx` what our window showed beneath it.
    bool showsAgain(const Pending& pending, const QRect& rectPx);
    // Whether the screen shows one colour all over `region`.
    bool showsOneColour(const QRegion& region);
    // A connection to hear one wait's damage on: the spare one, or a new one.
    std::shared_ptr<XcbConnection> takeConnection();
    // Lets go of a wait nobody waits on: its damage, its events; its connection becomes the spare.
    void release(Pending& pending);
    // Makes `pending` the wait the next grab settles, letting go of the one before.
    void replace(std::shared_ptr<Pending> pending);
    // A wait that no grab came for, or a leftover nobody awaited, lets go of its damage and image.
    void dropExpired();

    std::shared_ptr<XcbConnection> m_connection;
    QByteArray m_displayName;
    ReadRoot m_readRoot;

    // Guards the slots below, never held while waiting: a new window's expect() on the main
    // thread never waits for a grab's wait on the programs.
    std::mutex m_mutex;
    std::shared_ptr<Pending> m_pending;
    std::shared_ptr<XcbConnection> m_spare;
    // A wait is pending that a grab has not settled yet: read without the lock, so the frames of
    // a stream pass by at no cost.
    std::atomic<bool> m_unsettled{false};
    std::shared_ptr<RestRelease> m_rest;
};

} // namespace zandrel::platform::x11
