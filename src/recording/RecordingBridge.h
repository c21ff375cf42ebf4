// Connects a recording's stream to its movie writer: frames become pixel buffers on the
// stream's video thread and, like the audio buffers, are handed to the writer's queue without
// waiting for the encoder. A stream that stops by itself, or a movie that cannot be written
// further, is logged and reported on the main thread. Holds its writer strongly; the engine's
// connections to it (attach) hold the bridge only weakly.
#pragma once

#include "recording/RecordingAssetWriter.h"
#include "recording/RecordingEngine.h"

#include <QObject>

#include <functional>
#include <memory>

namespace zandrel {

class RecordingBridge final {
public:
    explicit RecordingBridge(std::shared_ptr<RecordingAssetWriter> writer);

    // Connects the engine's samples and stops to `bridge` directly on the stream's threads,
    // holding it only weakly: once its owner lets it go, the samples that follow go nowhere, and
    // the engine never keeps a writer alive.
    static void attach(RecordingEngine& engine, const std::shared_ptr<RecordingBridge>& bridge);

    const std::shared_ptr<RecordingAssetWriter>& writer() const { return m_writer; }

    // Called on `context`'s thread (the main thread), after the log line, when the recording
    // cannot go on: the stream stopped by itself, or the writer failed (a full disk); never once
    // `context` is gone, at most once per cause.
    void setStoppedHandler(QObject* context, std::function<void(const Error&)> handler);

    void didOutputVideoSample(const platform::StreamSample& sample);
    void didOutputAudioSample(const platform::StreamSample& sample);
    void didStopWithError(const Error& error);

private:
    struct Report;
    std::shared_ptr<RecordingAssetWriter> m_writer;
    // Shared with the writer's failure handler, which may run after the bridge is gone.
    std::shared_ptr<Report> m_report;
};

} // namespace zandrel
