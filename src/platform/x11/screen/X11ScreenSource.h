// The X11 screen source: displays from RandR monitors (with Qt's scale per screen), windows
// from the window manager's stacking list (or the root's children without a window manager),
// and frame streams that grab through MIT-SHM and Composite.
//
// Points and pixels: Qt places each screen at its native pixel position and divides only its
// size by the screen's scale. So a display's frame in points starts at its pixel position
// minus the primary monitor's, and a point p of display d lies at root pixel
// (p − d.frame.topLeft) × scale + d's pixel position.
//
// Windows are the clients the window manager lists (never its frames), with the client's own
// rectangle: the picker, the list and the capture use the same id and rectangle.
#pragma once

#include "platform/AudioSource.h"
#include "platform/ScreenSource.h"
#include "platform/ThreadedFrameStream.h"
#include "platform/x11/XcbConnection.h"

#include <QRect>

#include <memory>

namespace zandrel::platform::x11 {

class X11Grabber;

class X11ScreenSource final : public ScreenSource {
public:
    // Connects to $DISPLAY (or `displayName`). Shared: a still grab keeps its own share.
    static Result<std::shared_ptr<X11ScreenSource>> open(const char* displayName = nullptr);
    ~X11ScreenSource() override;

    Result<ShareableContent> shareableContent() override;
    Result<QImage> grab(const ContentFilter& filter, const StreamConfiguration& configuration) override;
    std::unique_ptr<FrameStream> makeStream(const ContentFilter& filter,
                                            const StreamConfiguration& configuration) override;
    // Two strips' worth (see X11Grabber::readStill): both halves of the strip written and read.
    int stillWarmUpRows(int widthPx) override;
    bool compositingActive() override;
    void expectRepaint(quintptr nativeWindow, std::chrono::milliseconds bound, const QImage& beneath) override;
    LateRepaint awaitLateRepaint(std::chrono::milliseconds bound) override;
    bool holdOffscreen(quintptr nativeWindow) override;
    bool releaseOffscreen(quintptr nativeWindow) override;
    quintptr inputFocus() override;
    void restoreInputFocus(quintptr window, quintptr overlay) override;

    // Where streams that capture audio take the system's sound from; none by default, and
    // then they deliver screen samples only.
    void setAudioSource(std::shared_ptr<AudioSource> source);

    // A display with where it lies in the root window.
    struct DisplayGeometry {
        Display display;
        QRect pixelRect;
        double scale = 1.0;
    };
    Result<std::vector<DisplayGeometry>> displayGeometries();

private:
    X11ScreenSource(std::shared_ptr<XcbConnection> connection, std::shared_ptr<X11Grabber> grabber);
    Result<std::vector<Window>> windows(const std::vector<DisplayGeometry>& displays);
    // What a grab of the filter's content reads, resolved now: a display's area or a window.
    // `still`: one grab the caller keeps (see X11Grabber::Kind), not a stream's frames.
    ThreadedFrameStream::Grab grabFunction(const ContentFilter& filter, const StreamConfiguration& configuration,
                                           bool still);

    std::shared_ptr<XcbConnection> m_connection;
    std::shared_ptr<X11Grabber> m_grabber;
    std::shared_ptr<AudioSource> m_audio;
    ToolkitIds m_ownIds;
};

} // namespace zandrel::platform::x11
