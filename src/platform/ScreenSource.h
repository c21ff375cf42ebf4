// The screen as a source of pixels: the displays and windows it shows, still images and frame
// streams of a display area or of one window. One backend per window system; a fake for tests.
//
// Every method may be called from any thread. Owners hold a source through a std::shared_ptr:
// work begun on another thread (a still grab that outlived its time-out) keeps its own share,
// so the source outlives it however early its owner lets go.
#pragma once

#include "base/Result.h"
#include "platform/FrameStream.h"
#include "platform/ShareableContent.h"
#include "platform/StreamConfiguration.h"

#include <QImage>

#include <chrono>
#include <memory>

namespace zandrel::platform {

class ScreenSource : public std::enable_shared_from_this<ScreenSource> {
public:
    virtual ~ScreenSource() = default;

    // The current displays and windows; fails when the screen cannot be read (no display
    // connection, capture access denied).
    virtual Result<ShareableContent> shareableContent() = 0;

    // One still image of the filter's content, grabbed on the calling thread: what the first
    // sample of a stream of the same filter and configuration would hold, its pixels the
    // caller's to keep. Waits for a repaint announced through expectRepaint first.
    virtual Result<QImage> grab(const ContentFilter& filter, const StreamConfiguration& configuration) = 0;

    // A new stream of the filter's content, not yet started: for steady frames (scrolling
    // capture, recording); a still is a grab.
    virtual std::unique_ptr<FrameStream> makeStream(const ContentFilter& filter,
                                                    const StreamConfiguration& configuration) = 0;

    // How many pixel rows, from the top, a still `widthPx` pixels wide must have for its grab to
    // make ready everything a taller still of that width is read through (a backend's transfer
    // buffers), so that a warm-up need not read, and hold, a whole screen. 0: only a whole still.
    virtual int stillWarmUpRows(int /*widthPx*/) { return 0; }

    // Whether a compositing manager runs, so windows can be really translucent.
    virtual bool compositingActive() = 0;

    // Announces that one of our windows (its native id) is about to disappear: the next grab
    // first waits, at most `bound` from now, until what lay beneath its area has been repainted
    // by the programs that show there, so no capture shows a pixel of it nor a window not yet
    // painted again. `beneath`: the screen's pixels that the window showed over its whole area
    // (a frozen frame), or a null image; a grab whose area shows them again need not wait on, and
    // a grab whose wait runs out takes from it what the programs had not repainted (the user saw
    // it there), else captures the screen as it stands; either is logged.
    // A backend may take the window off the screen itself; the caller hides it next anyway.
    virtual void expectRepaint(quintptr nativeWindow, std::chrono::milliseconds bound, const QImage& beneath) = 0;

    // After a grab whose wait for a repaint ran out: waits on the calling thread, at most
    // `bound`, until the programs have repainted what they had not then, for a caller whose next
    // grabs must show the programs' own pixels. `notRepainted` when the bound passed. Not on the
    // main thread: the programs may be ours.
    enum class LateRepaint { noneAwaited, repainted, notRepainted };
    virtual LateRepaint awaitLateRepaint(std::chrono::milliseconds /*bound*/) { return LateRepaint::noneAwaited; }

    // Keeps one of our windows (its native id, not yet mapped) off the screen: mapped, it is
    // drawn into storage of its own that nothing shows, and it takes no input. Showing it once
    // so makes the window server read its buffers before the user first needs the window.
    // False when the backend cannot (the window must then stay hidden).
    virtual bool holdOffscreen(quintptr /*nativeWindow*/) { return false; }
    // Gives a held window back to the screen. False while it is still mapped (showing it now
    // would flash it): call again once its hide has reached the window server.
    virtual bool releaseOffscreen(quintptr /*nativeWindow*/) { return true; }

    // The window that holds the keyboard focus (its native id), so that an overlay that takes
    // the focus can hand it back; 0 when no window has it or the backend cannot tell.
    virtual quintptr inputFocus() { return 0; }
    // Hands the focus back to `window` (from inputFocus) once our `overlay` is hidden: only while
    // the focus is where the hidden overlay left it and `window` is still shown, so a window that
    // took the focus meanwhile keeps it. Call on the thread that hid the overlay.
    virtual void restoreInputFocus(quintptr /*window*/, quintptr /*overlay*/) {}
};

} // namespace zandrel::platform
