// A deterministic screen for tests: a display layout you set, a frame buffer whose every pixel
// is a known function of its position, windows of one colour each, a denial switch, grabs of
// still images, and either streams that deliver real frames on their own thread or streams that
// the test drives by hand.
//
// A stream shares the screen's contents with the source rather than pointing at the source, so a
// test may destroy the source whenever it likes: a capture resumes its caller while the stream's
// thread may still be returning from its last grab.
#pragma once

#include "platform/AudioSource.h"
#include "platform/ScreenSource.h"
#include "platform/ThreadedFrameStream.h"

#include <QColor>
#include <QRect>

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace zandrel::platform::fake {

struct FakeDisplay {
    Display display;
    QRect pixelRect; // where it lies in the frame buffer
    double scale = 1.0; // pixels per point
};

struct FakeWindow {
    Window window;
    QColor fill;
};

// A stream whose samples and start outcome come from the test.
class ManualFrameStream final : public FrameStream {
public:
    Result<void> addStreamOutput(StreamOutputType type, SampleHandler handler) override;
    void setStopHandler(StopHandler handler) override;
    void startCapture(StartCompletion completion) override;
    void stopCapture() override;

    void setAddOutputError(std::optional<Error> error) { m_addOutputError = std::move(error); }
    // The stream stops by itself, as when its display or sound server goes away: the stop
    // handler hears it unless the owner stopped the stream first.
    void die(const Error& error);
    // Calls the registered handler of the sample's type, as the stream's thread would.
    void deliver(const StreamSample& sample);
    void finishStart(std::optional<Error> error);
    bool started() const;
    bool stopped() const;
    // What audioFailure() answers: a stream that runs without the sound it was asked for.
    void setAudioFailure(std::optional<Error> error);
    std::optional<Error> audioFailure() const override;

private:
    mutable std::mutex m_mutex;
    std::optional<Error> m_addOutputError;
    std::optional<Error> m_audioFailure;
    std::vector<std::pair<StreamOutputType, SampleHandler>> m_handlers;
    StopHandler m_stopHandler;
    StartCompletion m_completion;
    bool m_started = false;
    bool m_stopped = false;
};

class FakeScreenSource final : public ScreenSource {
public:
    // What a grab or a new stream was asked for, in the order asked.
    struct CaptureRequest {
        ContentFilter filter;
        StreamConfiguration configuration;
    };

    // One 1920x1080 display of scale 1, no windows, access granted, automatic streams.
    FakeScreenSource();

    // The colour of frame-buffer pixel (x, y): red = x mod 256, green = y mod 256,
    // blue = 16·(x div 256 mod 16) + (y div 256 mod 16). Opaque.
    static QRgb patternAt(int x, int y);

    void setDisplays(std::vector<FakeDisplay> displays);
    void setWindows(std::vector<FakeWindow> windows);
    void setDenied(bool denied);
    void setCompositing(bool active);
    // What stillWarmUpRows answers for any width; 0 (only a whole still) by default.
    void setStillWarmUpRows(int rows);
    // Manual streams are handed to the test through lastManualStream() instead of grabbing.
    void setManualStreams(bool manual);
    // Frame-buffer contents to show instead of the pattern (black outside the image); a null
    // image brings the pattern back.
    void setFrameBuffer(QImage image);
    // The pointer that display captures draw in, in frame-buffer pixels: a 3x3 white square in a
    // black ring, centred on it, which shows on light and dark content alike.
    void setPointer(std::optional<QPoint> pixel);
    // Where automatic streams asked for audio take their sound from; none by default.
    void setAudioSource(std::shared_ptr<AudioSource> source);

    std::shared_ptr<ManualFrameStream> lastManualStream() const;
    std::vector<CaptureRequest> captureRequests() const;
    // Called after each one-shot grab has taken its picture, on the grabbing thread.
    void setAfterGrab(std::function<void()> hook);
    int expectRepaintCalls() const;
    // What the next awaitLateRepaint answers (once; then noneAwaited), as if the grab before had
    // run out its wait; `hook` runs in the wait, on its thread, before it answers.
    void setLateRepaint(LateRepaint answer, std::function<void()> hook = {});

    Result<ShareableContent> shareableContent() override;
    Result<QImage> grab(const ContentFilter& filter, const StreamConfiguration& configuration) override;
    std::unique_ptr<FrameStream> makeStream(const ContentFilter& filter,
                                            const StreamConfiguration& configuration) override;
    int stillWarmUpRows(int widthPx) override;
    bool compositingActive() override;
    void expectRepaint(quintptr nativeWindow, std::chrono::milliseconds bound, const QImage& beneath) override;
    LateRepaint awaitLateRepaint(std::chrono::milliseconds bound) override;

private:
    struct State;
    ThreadedFrameStream::Grab grabFunction(const ContentFilter& filter, const StreamConfiguration& configuration) const;

    std::shared_ptr<State> m_state;
};

} // namespace zandrel::platform::fake
