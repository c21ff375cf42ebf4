#include "platform/pulse/PulseAudioSource.h"

#include "platform/AudioTimeline.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>

namespace zandrel::platform::pulse {

namespace {

constexpr int kRate = 48000;
constexpr int kChannels = 2;
// Connecting and the first sound together, well within the recording engine's start limit.
constexpr std::chrono::milliseconds kStartLimit{3000};

QString pulseError(int code) { return QString::fromUtf8(pa_strerror(code)); }

std::chrono::nanoseconds monotonicNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// One running capture: a threaded pulse main loop, its context and the record stream. Every
// pulse call outside the loop's thread holds the loop's lock.
class PulseCapture final : public AudioCapture {
public:
    PulseCapture(AudioSource::BufferHandler onBuffer, AudioSource::FailureHandler onFailure)
        : m_onBuffer(std::move(onBuffer)), m_onFailure(std::move(onFailure))
    {
    }

    ~PulseCapture() override
    {
        if (!m_loop)
            return;
        pa_threaded_mainloop_lock(m_loop);
        if (m_stream) {
            pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            pa_stream_disconnect(m_stream);
            pa_stream_unref(m_stream);
        }
        if (m_context) {
            pa_context_set_state_callback(m_context, nullptr, nullptr);
            pa_context_disconnect(m_context);
            pa_context_unref(m_context);
        }
        pa_threaded_mainloop_unlock(m_loop);
        pa_threaded_mainloop_stop(m_loop);
        pa_threaded_mainloop_free(m_loop);
    }

    // Connects and starts recording `device`, returning once its first sound arrived (or the
    // start limit passed with the stream open); the reason when it cannot.
    std::optional<Error> open(const QString& device, const QString& threadName)
    {
        m_loop = pa_threaded_mainloop_new();
        if (!m_loop)
            return Error{QStringLiteral("cannot create a PulseAudio main loop")};
        pa_threaded_mainloop_set_name(m_loop, threadName.toUtf8().left(15).constData());
        if (pa_threaded_mainloop_start(m_loop) < 0)
            return Error{QStringLiteral("cannot start the PulseAudio main loop")};

        pa_threaded_mainloop_lock(m_loop);
        std::optional<Error> error = connect(device);
        if (!error)
            m_running = true;
        pa_threaded_mainloop_unlock(m_loop);
        return error;
    }

private:
    // With the loop locked.
    std::optional<Error> connect(const QString& device)
    {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(m_loop);
        m_context = pa_context_new(api, "Zandrel");
        if (!m_context)
            return Error{QStringLiteral("cannot create a PulseAudio context")};
        pa_context_set_state_callback(m_context, &PulseCapture::contextState, this);
        // No autospawn: without a running server the recording goes on silently rather than
        // starting one.
        if (pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return Error{QStringLiteral("no sound server: ") + pulseError(pa_context_errno(m_context))};
        pa_time_event* timeout = pa_context_rttime_new(
            m_context, pa_rtclock_now() + pa_usec_t(std::chrono::microseconds(kStartLimit).count()),
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
                auto* capture = static_cast<PulseCapture*>(self);
                capture->m_timedOut = true;
                pa_threaded_mainloop_signal(capture->m_loop, 0);
            },
            this);
        auto finish = [&](std::optional<Error> e) {
            if (timeout)
                api->time_free(timeout);
            return e;
        };
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state))
                return finish(Error{QStringLiteral("no sound server: ") + pulseError(pa_context_errno(m_context))});
            if (m_timedOut)
                return finish(Error{QStringLiteral("the sound server did not answer")});
            pa_threaded_mainloop_wait(m_loop);
        }

        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, kChannels};
        m_stream = pa_stream_new(m_context, "Zandrel recording", &spec, nullptr);
        if (!m_stream)
            return finish(
                Error{QStringLiteral("cannot create a record stream: ") + pulseError(pa_context_errno(m_context))});
        pa_stream_set_state_callback(m_stream, &PulseCapture::streamState, this);
        pa_stream_set_read_callback(m_stream, &PulseCapture::readable, this);
        pa_buffer_attr attributes;
        std::memset(&attributes, 0xff, sizeof attributes); // every field "server default"
        attributes.fragsize = std::uint32_t(pa_usec_to_bytes(20'000, &spec));
        const auto flags =
            pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
        const QByteArray name = device.toUtf8();
        if (pa_stream_connect_record(m_stream, name.constData(), &attributes, flags) < 0)
            return finish(
                Error{QStringLiteral("cannot record %1: %2").arg(device, pulseError(pa_context_errno(m_context)))});
        // Buffers flow from here on, also while the wait below lasts.
        m_delivering = true;
        for (;;) {
            const pa_stream_state_t state = pa_stream_get_state(m_stream);
            if (!PA_STREAM_IS_GOOD(state))
                return finish(
                    Error{QStringLiteral("cannot record %1: %2").arg(device, pulseError(pa_context_errno(m_context)))});
            // Running means sound arriving, not merely a stream ready: a monitor delivers
            // nothing until its output next renders, which on an output running at a long
            // latency is up to that latency later, and what plays meanwhile was rendered before
            // the stream existed. A picture started before the first sound arrives would begin
            // without sound.
            if (state == PA_STREAM_READY && m_flowing)
                break;
            // An output that renders nothing (suspended) may still come back: the capture goes
            // on, its sound starts when the output's does.
            if (m_timedOut) {
                if (state == PA_STREAM_READY)
                    break;
                return finish(Error{QStringLiteral("the sound server did not open %1").arg(device)});
            }
            pa_threaded_mainloop_wait(m_loop);
        }
        return finish(std::nullopt);
    }

    void failed(const QString& why)
    {
        if (!m_running || m_failed)
            return;
        m_failed = true;
        if (m_onFailure)
            m_onFailure(Error{why});
    }

    static void contextState(pa_context* context, void* self)
    {
        auto* capture = static_cast<PulseCapture*>(self);
        if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
            capture->failed(QStringLiteral("the sound server went away: ") + pulseError(pa_context_errno(context)));
        pa_threaded_mainloop_signal(capture->m_loop, 0);
    }

    static void streamState(pa_stream* stream, void* self)
    {
        auto* capture = static_cast<PulseCapture*>(self);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
            capture->failed(QStringLiteral("the record stream ended: ") +
                            pulseError(pa_context_errno(pa_stream_get_context(stream))));
        pa_threaded_mainloop_signal(capture->m_loop, 0);
    }

    // When the buffer at the read index was heard, by the stream's latency: the age of its
    // oldest byte, or for a monitor (whose output renders ahead of its play-out) how long until
    // it plays.
    std::chrono::nanoseconds measured(std::chrono::nanoseconds now)
    {
        pa_usec_t latency = 0;
        int negative = 0;
        if (pa_stream_get_latency(m_stream, &latency, &negative) < 0)
            return now;
        return AudioTimeline::heardAt(now, std::chrono::microseconds(latency), negative != 0);
    }

    static void readable(pa_stream* stream, std::size_t, void* self)
    {
        auto* capture = static_cast<PulseCapture*>(self);
        while (pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0)
                return;
            if (bytes == 0)
                return;
            const std::size_t frames = bytes / (sizeof(float) * kChannels);
            if (!capture->m_flowing) {
                capture->m_flowing = true;
                pa_threaded_mainloop_signal(capture->m_loop, 0);
            }
            if (!data) {
                // A hole: nothing was captured there, and the time moves on by it.
                capture->m_timeline.skip(std::int64_t(frames));
            } else if (frames > 0) {
                AudioBuffer buffer;
                buffer.channels = kChannels;
                buffer.sampleRate = kRate;
                buffer.interleaved.resize(frames * kChannels);
                std::memcpy(buffer.interleaved.data(), data, frames * kChannels * sizeof(float));
                capture->m_held.push_back(std::move(buffer));
                const auto now = monotonicNow();
                for (const std::chrono::nanoseconds at :
                     capture->m_timeline.add(std::int64_t(frames), capture->measured(now), now)) {
                    AudioBuffer released = std::move(capture->m_held.front());
                    capture->m_held.pop_front();
                    if (capture->m_delivering && capture->m_onBuffer)
                        capture->m_onBuffer(std::move(released), at);
                }
            }
            pa_stream_drop(stream);
        }
    }

    AudioSource::BufferHandler m_onBuffer;
    AudioSource::FailureHandler m_onFailure;
    pa_threaded_mainloop* m_loop = nullptr;
    pa_context* m_context = nullptr;
    pa_stream* m_stream = nullptr;
    bool m_timedOut = false;
    bool m_delivering = false; // buffers go to the handler
    bool m_flowing = false; // the server has sent sound (or a hole)
    bool m_running = false; // started: a failure goes to the handler
    bool m_failed = false;
    AudioTimeline m_timeline{kRate};
    std::deque<AudioBuffer> m_held; // waiting for their time stamps
};

} // namespace

PulseAudioSource::PulseAudioSource(QString device) : m_device(std::move(device)) {}

Result<std::unique_ptr<AudioCapture>> PulseAudioSource::start(BufferHandler onBuffer, FailureHandler onFailure,
                                                              const QString& threadName)
{
    auto capture = std::make_unique<PulseCapture>(std::move(onBuffer), std::move(onFailure));
    if (std::optional<Error> error = capture->open(m_device, threadName))
        return Result<std::unique_ptr<AudioCapture>>(*error);
    return Result<std::unique_ptr<AudioCapture>>(std::unique_ptr<AudioCapture>(std::move(capture)));
}

} // namespace zandrel::platform::pulse
