// The system's sound from PulseAudio (or PipeWire's pulse server): a record stream on the
// monitor of the default output (what the speakers play), 48 kHz stereo float, delivered in
// buffers of about 20 ms on the pulse main loop's own thread.
//
// Time stamps: a buffer's first frame was captured the stream's latency (the age of the oldest
// unread byte) before it is read, on the monotonic clock. Consecutive buffers continue each
// other's time by their sample count, so reading jitter never reaches the movie; a measurement
// that strays further than 30 ms (a sound card clock drifting from the system's, a hole in the
// stream, the output's latency being renegotiated) starts the count anew from it, and the movie
// writer fills or trims the difference. Asking for 20 ms fragments lowers the output's latency
// when the recording starts: for about a second the server then delivers at half speed, and
// the time stamps, trusted over the sample count, keep the sound where it played.
#pragma once

#include "platform/AudioSource.h"

namespace zandrel::platform::pulse {

class PulseAudioSource final : public AudioSource {
public:
    // `device`: the source to record, by default the default sink's monitor.
    explicit PulseAudioSource(QString device = QStringLiteral("@DEFAULT_MONITOR@"));

    Result<std::unique_ptr<AudioCapture>> start(BufferHandler onBuffer, FailureHandler onFailure,
                                                const QString& threadName) override;

private:
    QString m_device;
};

} // namespace zandrel::platform::pulse
