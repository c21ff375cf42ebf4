#include "platform/pulse/PulseAudioSource.h"

#include "base/SharedLibrary.h"
#include "platform/AudioTimeline.h"

#include <pulse/pulseaudio.h>

#include <QStringList>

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

// X(function): every libpulse function the capture calls. The library is opened when a
// recording first takes the system's sound, not linked: linked, it and the codec libraries it
// brings (sndfile, FLAC, Vorbis, Opus, MPEG audio, eleven objects in all) are mapped and
// relocated before main() runs, and the tray icon docks that much later. The target does not
// link libpulse, so a call that goes around the table fails the link.
#define ZANDREL_PULSE_FUNCTIONS(X)                                                                                     \
    X(pa_context_connect)                                                                                              \
    X(pa_context_disconnect)                                                                                           \
    X(pa_context_errno)                                                                                                \
    X(pa_context_get_state)                                                                                            \
    X(pa_context_new)                                                                                                  \
    X(pa_context_rttime_new)                                                                                           \
    X(pa_context_set_state_callback)                                                                                   \
    X(pa_context_unref)                                                                                                \
    X(pa_rtclock_now)                                                                                                  \
    X(pa_stream_connect_record)                                                                                        \
    X(pa_stream_disconnect)                                                                                            \
    X(pa_stream_drop)                                                                                                  \
    X(pa_stream_get_context)                                                                                           \
    X(pa_stream_get_latency)                                                                                           \
    X(pa_stream_get_state)                                                                                             \
    X(pa_stream_new)                                                                                                   \
    X(pa_stream_peek)                                                                                                  \
    X(pa_stream_readable_size)                                                                                         \
    X(pa_stream_set_read_callback)                                                                                     \
    X(pa_stream_set_state_callback)                                                                                    \
    X(pa_stream_unref)                                                                                                 \
    X(pa_strerror)                                                                                                     \
    X(pa_threaded_mainloop_free)                                                                                       \
    X(pa_threaded_mainloop_get_api)                                                                                    \
    X(pa_threaded_mainloop_lock)                                                                                       \
    X(pa_threaded_mainloop_new)                                                                                        \
    X(pa_threaded_mainloop_set_name)                                                                                   \
    X(pa_threaded_mainloop_signal)                                                                                     \
    X(pa_threaded_mainloop_start)                                                                                      \
    X(pa_threaded_mainloop_stop)                                                                                       \
    X(pa_threaded_mainloop_unlock)                                                                                     \
    X(pa_threaded_mainloop_wait)                                                                                       \
    X(pa_usec_to_bytes)

// libpulse's functions, typed by the headers the tree was built against.
struct Pulse {
#define ZANDREL_PULSE_MEMBER(function) decltype(&::function) function = nullptr;
    ZANDREL_PULSE_FUNCTIONS(ZANDREL_PULSE_MEMBER)
#undef ZANDREL_PULSE_MEMBER

    // Opened for the life of the process: its main loop's thread and the context's own state
    // must never find the code gone. A second open is the loader's reference count and a few
    // dozen look-ups, nothing next to connecting to the server.
    static Result<Pulse> load(const QString& fileName)
    {
        Result<SharedLibrary> library = SharedLibrary::open(fileName);
        if (!library)
            return Result<Pulse>::failure(QStringLiteral("PulseAudio is not usable: ") + library.description());
        Pulse table;
        QStringList missing;
#define ZANDREL_PULSE_RESOLVE(function) library.value().resolve(table.function, #function, missing);
        ZANDREL_PULSE_FUNCTIONS(ZANDREL_PULSE_RESOLVE)
#undef ZANDREL_PULSE_RESOLVE
        if (!missing.isEmpty())
            return Result<Pulse>::failure(QStringLiteral("PulseAudio is not usable: ") +
                                          library.value().missingSymbols(missing).description);
        return table;
    }
};

std::chrono::nanoseconds monotonicNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// One running capture: a threaded pulse main loop, its context and the record stream. Every
// pulse call outside the loop's thread holds the loop's lock.
class PulseCapture final : public AudioCapture {
public:
    PulseCapture(const Pulse& pulse, AudioSource::BufferHandler onBuffer, AudioSource::FailureHandler onFailure)
        : m_pa(pulse), m_onBuffer(std::move(onBuffer)), m_onFailure(std::move(onFailure))
    {
    }

    ~PulseCapture() override
    {
        if (!m_loop)
            return;
        m_pa.pa_threaded_mainloop_lock(m_loop);
        if (m_stream) {
            m_pa.pa_stream_set_read_callback(m_stream, nullptr, nullptr);
            m_pa.pa_stream_set_state_callback(m_stream, nullptr, nullptr);
            m_pa.pa_stream_disconnect(m_stream);
            m_pa.pa_stream_unref(m_stream);
        }
        if (m_context) {
            m_pa.pa_context_set_state_callback(m_context, nullptr, nullptr);
            m_pa.pa_context_disconnect(m_context);
            m_pa.pa_context_unref(m_context);
        }
        m_pa.pa_threaded_mainloop_unlock(m_loop);
        m_pa.pa_threaded_mainloop_stop(m_loop);
        m_pa.pa_threaded_mainloop_free(m_loop);
    }

    // Connects and starts recording `device`, returning once its first sound arrived (or the
    // start limit passed with the stream open); the reason when it cannot.
    std::optional<Error> open(const QString& device, const QString& threadName)
    {
        m_loop = m_pa.pa_threaded_mainloop_new();
        if (!m_loop)
            return Error{QStringLiteral("cannot create a PulseAudio main loop")};
        m_pa.pa_threaded_mainloop_set_name(m_loop, threadName.toUtf8().left(15).constData());
        if (m_pa.pa_threaded_mainloop_start(m_loop) < 0)
            return Error{QStringLiteral("cannot start the PulseAudio main loop")};

        m_pa.pa_threaded_mainloop_lock(m_loop);
        std::optional<Error> error = connect(device);
        if (!error)
            m_running = true;
        m_pa.pa_threaded_mainloop_unlock(m_loop);
        return error;
    }

private:
    QString pulseError(int code) const { return QString::fromUtf8(m_pa.pa_strerror(code)); }

    // With the loop locked.
    std::optional<Error> connect(const QString& device)
    {
        pa_mainloop_api* api = m_pa.pa_threaded_mainloop_get_api(m_loop);
        m_context = m_pa.pa_context_new(api, "Zandrel");
        if (!m_context)
            return Error{QStringLiteral("cannot create a PulseAudio context")};
        m_pa.pa_context_set_state_callback(m_context, &PulseCapture::contextState, this);
        // No autospawn: without a running server the recording goes on silently rather than
        // starting one.
        if (m_pa.pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return Error{QStringLiteral("no sound server: ") + pulseError(m_pa.pa_context_errno(m_context))};
        pa_time_event* timeout = m_pa.pa_context_rttime_new(
            m_context, m_pa.pa_rtclock_now() + pa_usec_t(std::chrono::microseconds(kStartLimit).count()),
            [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
                auto* capture = static_cast<PulseCapture*>(self);
                capture->m_timedOut = true;
                capture->m_pa.pa_threaded_mainloop_signal(capture->m_loop, 0);
            },
            this);
        auto finish = [&](std::optional<Error> e) {
            if (timeout)
                api->time_free(timeout);
            return e;
        };
        for (;;) {
            const pa_context_state_t state = m_pa.pa_context_get_state(m_context);
            if (state == PA_CONTEXT_READY)
                break;
            if (!PA_CONTEXT_IS_GOOD(state))
                return finish(
                    Error{QStringLiteral("no sound server: ") + pulseError(m_pa.pa_context_errno(m_context))});
            if (m_timedOut)
                return finish(Error{QStringLiteral("the sound server did not answer")});
            m_pa.pa_threaded_mainloop_wait(m_loop);
        }

        const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRate, kChannels};
        m_stream = m_pa.pa_stream_new(m_context, "Zandrel recording", &spec, nullptr);
        if (!m_stream)
            return finish(Error{QStringLiteral("cannot create a record stream: ") +
                                pulseError(m_pa.pa_context_errno(m_context))});
        m_pa.pa_stream_set_state_callback(m_stream, &PulseCapture::streamState, this);
        m_pa.pa_stream_set_read_callback(m_stream, &PulseCapture::readable, this);
        pa_buffer_attr attributes;
        std::memset(&attributes, 0xff, sizeof attributes); // every field "server default"
        attributes.fragsize = std::uint32_t(m_pa.pa_usec_to_bytes(20'000, &spec));
        const auto flags =
            pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE | PA_STREAM_INTERPOLATE_TIMING);
        const QByteArray name = device.toUtf8();
        if (m_pa.pa_stream_connect_record(m_stream, name.constData(), &attributes, flags) < 0)
            return finish(Error{
                QStringLiteral("cannot record %1: %2").arg(device, pulseError(m_pa.pa_context_errno(m_context)))});
        // Buffers flow from here on, also while the wait below lasts.
        m_delivering = true;
        for (;;) {
            const pa_stream_state_t state = m_pa.pa_stream_get_state(m_stream);
            if (!PA_STREAM_IS_GOOD(state))
                return finish(Error{
                    QStringLiteral("cannot record %1: %2").arg(device, pulseError(m_pa.pa_context_errno(m_context)))});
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
            m_pa.pa_threaded_mainloop_wait(m_loop);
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
        if (!PA_CONTEXT_IS_GOOD(capture->m_pa.pa_context_get_state(context)))
            capture->failed(QStringLiteral("the sound server went away: ") +
                            capture->pulseError(capture->m_pa.pa_context_errno(context)));
        capture->m_pa.pa_threaded_mainloop_signal(capture->m_loop, 0);
    }

    static void streamState(pa_stream* stream, void* self)
    {
        auto* capture = static_cast<PulseCapture*>(self);
        if (!PA_STREAM_IS_GOOD(capture->m_pa.pa_stream_get_state(stream)))
            capture->failed(
                QStringLiteral("the record stream ended: ") +
                capture->pulseError(capture->m_pa.pa_context_errno(capture->m_pa.pa_stream_get_context(stream))));
        capture->m_pa.pa_threaded_mainloop_signal(capture->m_loop, 0);
    }

    // When the buffer at the read index was heard, by the stream's latency: the age of its
    // oldest byte, or for a monitor (whose output renders ahead of its play-out) how long until
    // it plays.
    std::chrono::nanoseconds measured(std::chrono::nanoseconds now)
    {
        pa_usec_t latency = 0;
        int negative = 0;
        if (m_pa.pa_stream_get_latency(m_stream, &latency, &negative) < 0)
            return now;
        return AudioTimeline::heardAt(now, std::chrono::microseconds(latency), negative != 0);
    }

    static void readable(pa_stream* stream, std::size_t, void* self)
    {
        auto* capture = static_cast<PulseCapture*>(self);
        while (capture->m_pa.pa_stream_readable_size(stream) > 0) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (capture->m_pa.pa_stream_peek(stream, &data, &bytes) < 0)
                return;
            if (bytes == 0)
                return;
            const std::size_t frames = bytes / (sizeof(float) * kChannels);
            if (!capture->m_flowing) {
                capture->m_flowing = true;
                capture->m_pa.pa_threaded_mainloop_signal(capture->m_loop, 0);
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
            capture->m_pa.pa_stream_drop(stream);
        }
    }

    const Pulse m_pa;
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

PulseAudioSource::PulseAudioSource(QString device, QString library)
    : m_device(std::move(device)), m_library(std::move(library))
{
}

Result<std::unique_ptr<AudioCapture>> PulseAudioSource::start(BufferHandler onBuffer, FailureHandler onFailure,
                                                              const QString& threadName)
{
    const Result<Pulse> pulse = Pulse::load(m_library);
    if (!pulse)
        return Result<std::unique_ptr<AudioCapture>>(pulse.error());
    auto capture = std::make_unique<PulseCapture>(pulse.value(), std::move(onBuffer), std::move(onFailure));
    if (std::optional<Error> error = capture->open(m_device, threadName))
        return Result<std::unique_ptr<AudioCapture>>(*error);
    return Result<std::unique_ptr<AudioCapture>>(std::unique_ptr<AudioCapture>(std::move(capture)));
}

} // namespace zandrel::platform::pulse
