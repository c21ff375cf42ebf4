// A running capture of one content filter: delivers screen samples on its own thread at the
// configured interval, and the system's audio on another when asked to, until stopped.
//
// Calling order: addStreamOutput, setStopHandler, startCapture, then stopCapture (any thread,
// also from inside the sample handler). Destroying a stream stops it; from inside its own
// screen handler the destruction does not wait for the thread, from anywhere else it does.
#pragma once

#include "base/Result.h"

#include <QImage>

#include <chrono>
#include <functional>
#include <optional>
#include <vector>

namespace zandrel::platform {

enum class StreamOutputType { screen, audio, microphone };

// Sound as 32-bit float samples, the channels interleaved.
struct AudioBuffer {
    std::vector<float> interleaved; // frames × channels
    int channels = 2;
    int sampleRate = 48000;
};

struct StreamSample {
    StreamOutputType type = StreamOutputType::screen;
    bool isValid = true;
    int numSamples = 1;
    // The frame's pixels. Unless `retainable`, it may point into memory that the stream reuses:
    // valid only during the handler call, so a handler that keeps it must copy it.
    std::optional<QImage> imageBuffer;
    bool retainable = false;
    // When the content was captured (a frame's grab, an audio buffer's first frame), on the
    // monotonic clock (std::chrono::steady_clock); zero where a stream does not say.
    std::chrono::nanoseconds presentationTime{0};
    // An audio sample's sound.
    std::optional<AudioBuffer> audioBuffer;
};

class FrameStream {
public:
    using SampleHandler = std::function<void(const StreamSample&)>;
    // Called once, on any thread: nothing on a successful start, else the reason.
    using StartCompletion = std::function<void(std::optional<Error>)>;
    // Called at most once, on any thread, when a started stream stops by itself (its display
    // or its sound server went away); never after stopCapture.
    using StopHandler = std::function<void(Error)>;

    virtual ~FrameStream() = default;

    // Registers the handler for one output type; fails when the stream cannot deliver it.
    virtual Result<void> addStreamOutput(StreamOutputType type, SampleHandler handler) = 0;
    // A stream that cannot die by itself (a fake, a one-shot grab) has no use for it.
    virtual void setStopHandler(StopHandler) {}
    virtual void startCapture(StartCompletion completion) = 0;
    virtual void stopCapture() = 0;
    // Once the start has completed: why a stream asked for sound runs without it (no sound
    // server, say); nothing while it delivers sound or was not asked for any.
    virtual std::optional<Error> audioFailure() const { return std::nullopt; }
};

} // namespace zandrel::platform
