// The system's sound from PulseAudio (or PipeWire's pulse server): a record stream on the
// monitor of the default output (what the speakers play), 48 kHz stereo float, delivered in
// buffers of about 20 ms on the pulse main loop's own thread.
//
// Time stamps: a buffer's first frame was captured the stream's latency (the age of the oldest
// unread byte) before it was read, on the monotonic clock; AudioTimeline turns these jittery
// measurements into a continuous count that follows them where they settle elsewhere.
#pragma once

#include "platform/AudioSource.h"

namespace zandrel::platform::pulse {

class PulseAudioSource final : public AudioSource {
public:
    // `device`: the source to record, by default the default sink's monitor. `library`: the
    // PulseAudio client library, opened at the first start (a start without it fails with the
    // loader's reason).
    explicit PulseAudioSource(QString device = QStringLiteral("@DEFAULT_MONITOR@"),
                              QString library = QStringLiteral("libpulse.so.0"));

    Result<std::unique_ptr<AudioCapture>> start(BufferHandler onBuffer, FailureHandler onFailure,
                                                const QString& threadName) override;

private:
    QString m_device;
    QString m_library;
};

} // namespace zandrel::platform::pulse
