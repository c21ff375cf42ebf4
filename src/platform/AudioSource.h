// The system's sound as a source of timed audio buffers: what the default output plays,
// captured from its monitor. One backend (PulseAudio, also served by PipeWire); tests drive a
// stream's audio by hand.
#pragma once

#include "base/Result.h"
#include "platform/FrameStream.h"

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace zandrel::platform {

// A running capture. Destroying it stops it; no handler runs once the destructor has returned.
// Never destroyed on its own thread (from inside a handler).
class AudioCapture {
public:
    virtual ~AudioCapture() = default;
};

class AudioSource {
public:
    // Each buffer with the monotonic time (std::chrono::steady_clock) at which its first frame
    // was captured; on the capture's own thread.
    using BufferHandler = std::function<void(AudioBuffer buffer, std::chrono::nanoseconds presentationTime)>;
    // At most once, on the capture's thread, when a running capture dies.
    using FailureHandler = std::function<void(Error)>;

    virtual ~AudioSource() = default;

    // Starts capturing 48 kHz stereo on a thread of the given name and returns once sound
    // arrives, so that whatever starts after it is covered by the sound (or, when the output
    // sends nothing for a few seconds, with the capture running all the same). The reason when
    // it cannot (no sound server, no output to listen to), within a few seconds. Buffers may
    // reach `onBuffer` before this returns.
    virtual Result<std::unique_ptr<AudioCapture>> start(BufferHandler onBuffer, FailureHandler onFailure,
                                                        const QString& threadName) = 0;
};

} // namespace zandrel::platform
