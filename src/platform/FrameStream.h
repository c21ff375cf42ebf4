// A running capture of one content filter: delivers screen samples on its own thread at the
// configured interval until stopped.
//
// Calling order: addStreamOutput, startCapture, then stopCapture (any thread, also from inside
// the sample handler). Destroying a stream stops it; from inside its own handler the
// destruction does not wait for the thread, from anywhere else it does.
#pragma once

#include "base/Result.h"

#include <QImage>

#include <functional>
#include <optional>

namespace zandrel::platform {

enum class StreamOutputType { screen, audio, microphone };

struct StreamSample {
    StreamOutputType type = StreamOutputType::screen;
    bool isValid = true;
    int numSamples = 1;
    // The frame's pixels. Unless `retainable`, it may point into memory that the stream reuses:
    // valid only during the handler call, so a handler that keeps it must copy it.
    std::optional<QImage> imageBuffer;
    bool retainable = false;
};

class FrameStream {
public:
    using SampleHandler = std::function<void(const StreamSample&)>;
    // Called once, on any thread: nothing on a successful start, else the reason.
    using StartCompletion = std::function<void(std::optional<Error>)>;

    virtual ~FrameStream() = default;

    // Registers the handler for one output type; fails when the stream cannot deliver it.
    virtual Result<void> addStreamOutput(StreamOutputType type, SampleHandler handler) = 0;
    virtual void startCapture(StartCompletion completion) = 0;
    virtual void stopCapture() = 0;
};

} // namespace zandrel::platform
