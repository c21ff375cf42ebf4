// One capture stream per recording: started with a content filter and a configuration, it
// signals every complete screen frame (a fresh grab) and every audio buffer, and when the stream
// stops by itself. It knows nothing of files or of the recording's state, and holds nothing of
// its receivers: a receiver connected to it stays its owner's (RecordingBridge::attach connects
// a bridge without keeping it alive).
//
// Frames are signalled on the stream's "videoQueue" thread, audio on its "audioQueue" thread, a
// stop on either; receivers connect with Qt::DirectConnection, so a sample is handed on before
// the stream takes the next (a queued connection would copy frames into the main thread's
// queue faster than it empties at 4K). startCapture and stopCapture are main-thread coroutines
// whose waiting happens off the main thread. Calling order: create, connect, startCapture,
// stopCapture, or create, holdAudio, startCapture, connect, releaseAudio, stopCapture for a
// receiver that comes once the stream runs; a writer is finished only after stopCapture has
// returned.
#pragma once

#include "base/Result.h"
#include "platform/ScreenSource.h"

#include <QObject>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace zandrel {

class RecordingEngine final : public QObject {
    Q_OBJECT
public:
    explicit RecordingEngine(platform::ScreenSource& source);
    // A stream still running is stopped, waiting for its threads.
    ~RecordingEngine();
    RecordingEngine(const RecordingEngine&) = delete;
    RecordingEngine& operator=(const RecordingEngine&) = delete;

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
    // Why the stream stopped by itself, once it has (also when nothing was connected to hear it).
    std::optional<Error> stopError() const;

    // Before startCapture, for receivers connected only once the stream runs: sound is kept
    // (the newest three seconds) instead of signalled until releaseAudio, which signals what
    // was kept, oldest first, on the calling thread, and lets every later buffer through as it
    // comes. Sound that the stream heard before the receiver came is then not lost to it.
    void holdAudio();
    void releaseAudio();

    void setStartLimit(std::chrono::milliseconds limit) { m_startLimit = limit; }
    void setAudioGrace(std::chrono::milliseconds grace) { m_audioGrace = grace; }

signals:
    // A complete frame, on the stream's video thread.
    void didOutputVideoSample(const zandrel::platform::StreamSample& sample);
    // An audio buffer (system audio or microphone alike), on the stream's audio thread.
    void didOutputAudioSample(const zandrel::platform::StreamSample& sample);
    // The stream stopped by itself with this error; on any thread.
    void didStopWithError(const zandrel::Error& error);

private:
    struct Shared;
    platform::ScreenSource& m_source;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<platform::FrameStream> m_stream;
    std::chrono::milliseconds m_startLimit{5000};
    std::chrono::milliseconds m_audioGrace{1000};
};

} // namespace zandrel
