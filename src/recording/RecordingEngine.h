// One capture stream per recording: started with a content filter and a configuration, it
// hands every complete screen frame (a fresh grab) and every audio buffer to its delegate, and
// tells it when the stream stops by itself. It knows nothing of files or of the recording's
// state. The delegate is held weakly, so the engine never keeps a writer alive; whoever
// attaches a delegate keeps it for as long as samples are to reach it.
//
// Frames arrive on the stream's "videoQueue" thread, audio on its "audioQueue" thread, a stop
// on either; startCapture and stopCapture are main-thread coroutines whose waiting happens off
// the main thread. Calling order: create, setDelegate, startCapture, stopCapture; a writer is
// finished only after stopCapture has returned.
#pragma once

#include "base/Result.h"
#include "platform/ScreenSource.h"

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace zandrel {

class RecordingEngineDelegate {
public:
    virtual ~RecordingEngineDelegate() = default;
    // A complete frame, on the stream's video thread.
    virtual void didOutputVideoSample(const platform::StreamSample& sample) = 0;
    // An audio buffer (system audio or microphone alike), on the stream's audio thread.
    virtual void didOutputAudioSample(const platform::StreamSample& sample) = 0;
    // The stream stopped by itself with this error; on any thread.
    virtual void didStopWithError(const Error& error) = 0;
};

class RecordingEngine {
public:
    explicit RecordingEngine(platform::ScreenSource& source);
    // A stream still running is stopped, waiting for its threads.
    ~RecordingEngine();
    RecordingEngine(const RecordingEngine&) = delete;
    RecordingEngine& operator=(const RecordingEngine&) = delete;

    void setDelegate(std::weak_ptr<RecordingEngineDelegate> delegate);

    // Makes the stream, adds the screen and the audio outputs and starts it. An output the
    // stream refuses fails without storing the stream; a start that fails (or gives no word
    // within `startLimit`) keeps the stream that never ran until the next start or a stop.
    QCoro::Task<Result<void>> startCapture(platform::ContentFilter filter, platform::StreamConfiguration configuration);

    // Stops the stream (nothing without one). Frames stop at once; the audio that played until
    // now, which reaches us a latency late, is still awaited for up to `audioGrace`. Returns
    // once no sample can reach the delegate any more. Never fails.
    QCoro::Task<> stopCapture();

    bool hasStream() const { return bool(m_stream); }
    // After a successful start: why the stream runs without the sound it was asked for.
    std::optional<Error> audioFailure() const;

    void setStartLimit(std::chrono::milliseconds limit) { m_startLimit = limit; }
    void setAudioGrace(std::chrono::milliseconds grace) { m_audioGrace = grace; }

private:
    struct Shared;
    platform::ScreenSource& m_source;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<platform::FrameStream> m_stream;
    std::chrono::milliseconds m_startLimit{5000};
    std::chrono::milliseconds m_audioGrace{1000};
};

} // namespace zandrel
