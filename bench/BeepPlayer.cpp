#include "BeepPlayer.h"

#include <pulse/pulseaudio.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <numbers>

namespace zandrel::bench {

namespace {

constexpr int kRate = 48000;
constexpr int kBeepMs = 200;
// What the stream keeps buffered: enough that its own thread, busy or preempted on a loaded
// machine, does not let it run dry; the latency it adds is measured, so it costs nothing.
constexpr pa_usec_t kBuffer = 250'000;
constexpr pa_usec_t kPoll = 5'000;
// How long after a beep's first sample played the server is still asked when it did.
constexpr std::chrono::milliseconds kMeasuring{150};
constexpr std::chrono::seconds kConnectTimeout{5};

std::chrono::nanoseconds monotonicNow()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

std::chrono::nanoseconds realtimeNow()
{
    timespec t{};
    clock_gettime(CLOCK_REALTIME, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

std::chrono::microseconds sampleTime(std::int64_t sample)
{
    return std::chrono::microseconds(sample * 1'000'000 / kRate);
}

} // namespace

struct BeepPlayer::Impl {
    pa_threaded_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    pa_stream* stream = nullptr;
    pa_time_event* poll = nullptr;
    bool timedOut = false;
    // Below: the loop's thread, or any thread holding the loop's lock.
    std::int64_t written = 0;
    std::int64_t beepFrom = -1;
    std::vector<Beep> beeps;
    std::size_t firstOpen = 0; // the beeps before it are measured
    bool updating = false;
    int underflows = 0;

    ~Impl()
    {
        if (!loop)
            return;
        pa_threaded_mainloop_stop(loop);
        if (poll)
            pa_threaded_mainloop_get_api(loop)->time_free(poll);
        if (stream) {
            pa_stream_disconnect(stream);
            pa_stream_unref(stream);
        }
        if (context) {
            pa_context_disconnect(context);
            pa_context_unref(context);
        }
        pa_threaded_mainloop_free(loop);
    }

    // With the loop locked.
    std::optional<std::string> connect()
    {
        pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop);
        context = pa_context_new(api, "recording sync bench");
        if (!context)
            return "cannot create a PulseAudio context";
        pa_context_set_state_callback(
            context, [](pa_context*, void* self) { static_cast<Impl*>(self)->signal(); }, this);
        if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return std::string("no sound server: ") + pa_strerror(pa_context_errno(context));
        pa_time_event* timeout = pa_context_rttime_new(
            context, pa_rtclock_now() + pa_usec_t(std::chrono::microseconds(kConnectTimeout).count()),
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) {
                static_cast<Impl*>(self)->timedOut = true;
                static_cast<Impl*>(self)->signal();
            },
            this);
        auto finish = [&](std::optional<std::string> e) {
            if (timeout)
                api->time_free(timeout);
            return e;
        };
        while (pa_context_get_state(context) != PA_CONTEXT_READY) {
            if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
                return finish(std::string("no sound server: ") + pa_strerror(pa_context_errno(context)));
            if (timedOut)
                return finish("the sound server did not answer");
            pa_threaded_mainloop_wait(loop);
        }

        const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
        stream = pa_stream_new(context, "beeps", &spec, nullptr);
        if (!stream)
            return finish(std::string("cannot create a playback stream: ") + pa_strerror(pa_context_errno(context)));
        pa_stream_set_state_callback(
            stream, [](pa_stream*, void* self) { static_cast<Impl*>(self)->signal(); }, this);
        pa_stream_set_write_callback(
            stream, [](pa_stream*, std::size_t bytes, void* self) { static_cast<Impl*>(self)->write(bytes); }, this);
        pa_stream_set_underflow_callback(
            stream, [](pa_stream*, void* self) { ++static_cast<Impl*>(self)->underflows; }, this);
        pa_buffer_attr attributes;
        std::memset(&attributes, 0xff, sizeof attributes); // every field "server default"
        attributes.tlength = std::uint32_t(pa_usec_to_bytes(kBuffer, &spec));
        attributes.minreq = std::uint32_t(pa_usec_to_bytes(kBuffer / 10, &spec));
        const auto flags = pa_stream_flags_t(PA_STREAM_INTERPOLATE_TIMING | PA_STREAM_AUTO_TIMING_UPDATE);
        if (pa_stream_connect_playback(stream, nullptr, &attributes, flags, nullptr, nullptr) < 0)
            return finish(std::string("cannot play: ") + pa_strerror(pa_context_errno(context)));
        while (pa_stream_get_state(stream) != PA_STREAM_READY) {
            if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
                return finish(std::string("cannot play: ") + pa_strerror(pa_context_errno(context)));
            if (timedOut)
                return finish("the sound server did not open a playback stream");
            pa_threaded_mainloop_wait(loop);
        }
        poll = pa_context_rttime_new(
            context, pa_rtclock_now() + kPoll,
            [](pa_mainloop_api*, pa_time_event*, const timeval*, void* self) { static_cast<Impl*>(self)->check(); },
            this);
        return finish(std::nullopt);
    }

    void signal() { pa_threaded_mainloop_signal(loop, 0); }

    // The server asks for `bytes` more: silence, or the beep that was asked for last.
    void write(std::size_t bytes)
    {
        void* data = nullptr;
        std::size_t size = bytes;
        if (pa_stream_begin_write(stream, &data, &size) < 0 || !data)
            return;
        const std::int64_t frames = std::int64_t(size / sizeof(std::int16_t));
        if (firstUnwritten() < beeps.size()) {
            // Where the stream plays now, by its interpolated timing, says when this beep will.
            const auto now = monotonicNow();
            pa_usec_t playing = 0;
            pa_usec_t latency = 0;
            int negative = 0;
            const bool timed = pa_stream_get_time(stream, &playing) == 0;
            if (pa_stream_get_latency(stream, &latency, &negative) < 0 || negative)
                latency = 0;
            for (std::size_t i = firstUnwritten(); i < beeps.size(); ++i) {
                Beep& b = beeps[i];
                b.firstSample = written;
                b.expected = timed ? now + sampleTime(written) - std::chrono::microseconds(playing) : now;
                b.latency = std::chrono::microseconds(latency);
                b.underflowsBefore = underflows;
            }
            beepFrom = written;
        }
        auto* out = static_cast<std::int16_t*>(data);
        for (std::int64_t i = written; i < written + frames; ++i) {
            const std::int64_t k = i - beepFrom;
            const bool on = beepFrom >= 0 && k >= 0 && k < kRate * kBeepMs / 1000;
            *out++ = on ? std::int16_t(16000 * std::sin(2 * std::numbers::pi * 1000 * double(k) / kRate)) : 0;
        }
        pa_stream_write(stream, data, std::size_t(frames) * sizeof(std::int16_t), nullptr, 0, PA_SEEK_RELATIVE);
        written += frames;
    }

    std::size_t firstUnwritten() const
    {
        std::size_t i = beeps.size();
        while (i > 0 && beeps[i - 1].firstSample < 0)
            --i;
        return i;
    }

    // Every few milliseconds while the oldest open beep plays, by the interpolated timing: fresh
    // timing from the server tells when it began.
    void check()
    {
        pa_context_rttime_restart(context, poll, pa_rtclock_now() + kPoll);
        if (updating || firstOpen >= beeps.size() || beeps[firstOpen].firstSample < 0)
            return;
        pa_usec_t playing = 0;
        if (!beeps[firstOpen].played &&
            (pa_stream_get_time(stream, &playing) < 0 ||
             std::chrono::microseconds(playing) < sampleTime(beeps[firstOpen].firstSample)))
            return;
        if (pa_operation* o = pa_stream_update_timing_info(
                stream, [](pa_stream*, int success, void* self) { static_cast<Impl*>(self)->updated(success); },
                this)) {
            updating = true;
            pa_operation_unref(o);
        }
    }

    // The server's own account: the sample at its read index less what the sink still holds
    // ahead of its output plays at the moment the account was taken (its time stamp, on the
    // wall clock, carried over to the monotonic one). A server or stream that stalls holds the
    // read index back while time goes on, so an account can only put a beep late: of the
    // accounts taken while the beep plays, the earliest holds.
    void updated(int success)
    {
        updating = false;
        const pa_timing_info* info = success ? pa_stream_get_timing_info(stream) : nullptr;
        if (!info || info->read_index_corrupt || info->read_index < 0)
            return;
        const auto stamp = std::chrono::seconds(info->timestamp.tv_sec) +
            std::chrono::microseconds(info->timestamp.tv_usec) - (realtimeNow() - monotonicNow());
        const auto readAt = std::chrono::microseconds(
            pa_bytes_to_usec(std::uint64_t(info->read_index), pa_stream_get_sample_spec(stream)));
        const auto playing = readAt - std::chrono::microseconds(info->sink_usec);
        for (std::size_t i = firstOpen; i < beeps.size() && beeps[i].firstSample >= 0; ++i) {
            Beep& b = beeps[i];
            const auto at = sampleTime(b.firstSample);
            if (at > playing)
                break; // not played yet after all
            const std::chrono::nanoseconds estimate = stamp - (playing - at);
            b.played = b.played ? std::min(*b.played, estimate) : estimate;
            ++b.accounts;
            if (playing - at >= kMeasuring) {
                b.underran = underflows != b.underflowsBefore;
                b.measured = true;
                firstOpen = i + 1;
            }
        }
    }
};

BeepPlayer::BeepPlayer() : m_impl(std::make_unique<Impl>()) {}

BeepPlayer::~BeepPlayer() = default;

std::optional<std::string> BeepPlayer::open()
{
    m_impl->loop = pa_threaded_mainloop_new();
    if (!m_impl->loop)
        return "cannot create a PulseAudio main loop";
    pa_threaded_mainloop_set_name(m_impl->loop, "beeps");
    if (pa_threaded_mainloop_start(m_impl->loop) < 0)
        return "cannot start the PulseAudio main loop";
    pa_threaded_mainloop_lock(m_impl->loop);
    std::optional<std::string> error = m_impl->connect();
    pa_threaded_mainloop_unlock(m_impl->loop);
    return error;
}

std::size_t BeepPlayer::beep()
{
    pa_threaded_mainloop_lock(m_impl->loop);
    m_impl->beeps.push_back(Beep{});
    const std::size_t index = m_impl->beeps.size() - 1;
    pa_threaded_mainloop_unlock(m_impl->loop);
    return index;
}

std::optional<std::chrono::nanoseconds> BeepPlayer::expected(std::size_t index)
{
    pa_threaded_mainloop_lock(m_impl->loop);
    std::optional<std::chrono::nanoseconds> at;
    if (index < m_impl->beeps.size() && m_impl->beeps[index].firstSample >= 0)
        at = m_impl->beeps[index].expected;
    pa_threaded_mainloop_unlock(m_impl->loop);
    return at;
}

std::vector<BeepPlayer::Beep> BeepPlayer::beeps()
{
    pa_threaded_mainloop_lock(m_impl->loop);
    std::vector<Beep> copy = m_impl->beeps;
    pa_threaded_mainloop_unlock(m_impl->loop);
    return copy;
}

int BeepPlayer::underflows()
{
    pa_threaded_mainloop_lock(m_impl->loop);
    const int n = m_impl->underflows;
    pa_threaded_mainloop_unlock(m_impl->loop);
    return n;
}

} // namespace zandrel::bench
