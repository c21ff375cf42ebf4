// Connects a recording's stream to its movie writer: frames become pixel buffers on the
// stream's video thread and, like the audio buffers, are handed to the writer's queue without
// waiting for the encoder. A stream that stops by itself is logged and reported on the main
// thread. Holds its writer strongly; the engine holds the bridge only weakly.
#pragma once

#include "recording/RecordingAssetWriter.h"
#include "recording/RecordingEngine.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <mutex>

namespace zandrel {

class RecordingBridge final : public RecordingEngineDelegate {
public:
    explicit RecordingBridge(std::shared_ptr<RecordingAssetWriter> writer);

    const std::shared_ptr<RecordingAssetWriter>& writer() const { return m_writer; }

    // Called on `context`'s thread (the main thread), after the log line, when the stream
    // stopped by itself; never once `context` is gone.
    void setStreamStoppedHandler(QObject* context, std::function<void(const Error&)> handler);

    void didOutputVideoSample(const platform::StreamSample& sample) override;
    void didOutputAudioSample(const platform::StreamSample& sample) override;
    void didStopWithError(const Error& error) override;

private:
    std::shared_ptr<RecordingAssetWriter> m_writer;
    std::mutex m_mutex;
    QPointer<QObject> m_context;
    std::function<void(const Error&)> m_stopped;
};

} // namespace zandrel
