// A frame stream that runs a grab function on its own thread, paced at a fixed interval: a grab
// every interval from the start on, whether or not the screen changed (a missed slot is skipped,
// not caught up). Backends supply the grab; the stream supplies the thread, the start protocol,
// the capture times, the system's audio when asked to, and stopping.
//
// The first grab decides the start: its failure is the start error, its frame the first
// sample. With sound, the first grab waits until the sound runs (AudioSource::start), so the
// sound covers every frame. A later grab that fails yields a sample without an image buffer;
// grabs that keep failing for a second stop the stream with the last failure, as does a dying
// audio capture.
#pragma once

#include "platform/AudioSource.h"
#include "platform/FrameStream.h"

#include <chrono>
#include <memory>
#include <thread>

namespace zandrel::platform {

class ThreadedFrameStream final : public FrameStream {
public:
    // Hands one frame to `use`; the image must own its pixels (or keep them alive itself), so
    // the samples are retainable. Runs on the stream's thread.
    using Grab = std::function<Result<void>(const std::function<void(const QImage&)>& use)>;

    ThreadedFrameStream(Grab grab, std::chrono::nanoseconds interval, QString threadName);
    ~ThreadedFrameStream() override;

    // Before the start: audio samples from `source` on a thread of that name, for an audio
    // output. When the source cannot start, the stream runs without sound and logs why.
    void setAudioSource(std::shared_ptr<AudioSource> source, QString threadName);

    // Screen and audio outputs are accepted (audio delivers only with an audio source).
    Result<void> addStreamOutput(StreamOutputType type, SampleHandler handler) override;
    void setStopHandler(StopHandler handler) override;
    void startCapture(StartCompletion completion) override;
    void stopCapture() override;
    std::optional<Error> audioFailure() const override;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

} // namespace zandrel::platform
