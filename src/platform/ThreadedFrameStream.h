// A frame stream that runs a grab function on its own thread at a fixed interval. Backends
// supply the grab; the stream supplies the thread, the start protocol and stopping.
//
// The first grab decides the start: its failure is the start error, its frame the first
// sample. A later grab that fails yields a sample without an image buffer.
#pragma once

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

    ThreadedFrameStream(Grab grab, std::chrono::milliseconds interval, QString threadName);
    ~ThreadedFrameStream() override;

    Result<void> addStreamOutput(StreamOutputType type, SampleHandler handler) override;
    void startCapture(StartCompletion completion) override;
    void stopCapture() override;

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    std::thread m_thread;
};

} // namespace zandrel::platform
