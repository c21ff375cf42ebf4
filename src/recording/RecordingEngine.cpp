#include "recording/RecordingEngine.h"

#include "base/OneShot.h"

#include <QTimer>

#include <atomic>
#include <deque>
#include <mutex>
#include <shared_mutex>
#include <thread>

namespace zandrel {

using namespace platform;

namespace {

// How much sound a held engine keeps: as much as the writer keeps ahead of the first frame.
constexpr std::chrono::seconds kHeldAudio{3};

std::chrono::nanoseconds monotonicNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

// Runs `work` on a thread of its own and resumes the caller on the main thread afterwards, so
// that joining a stream's threads never blocks the user interface.
QCoro::Task<> offMainThread(std::function<void()> work)
{
    OneShot<bool> done;
    std::thread([work = std::move(work), resolver = done.resolver()] {
        work();
        resolver.resolve(true);
    }).detach();
    co_await done;
}

} // namespace

struct RecordingEngine::Shared {
    // Cleared (under the mutex) when the engine goes, so a stream thread never signals from an
    // engine being destroyed; each signal is sent under the mutex's shared hold.
    std::shared_mutex mutex;
    RecordingEngine* engine = nullptr;
    std::atomic<bool> videoStopped{false};
    // Where the newest audio buffer ends, on the monotonic clock; 0 before any.
    std::atomic<std::int64_t> audioEndNs{0};
    // Sound kept instead of signalled (holdAudio), oldest first; why the stream stopped by itself.
    std::mutex heldMutex;
    bool holding = false;
    std::deque<StreamSample> held;
    mutable std::mutex stopMutex;
    std::optional<Error> stopped;

    void onScreen(const StreamSample& sample)
    {
        // Only a fresh grab is a complete frame; a failed grab (no buffer) is not.
        if (videoStopped || !sample.isValid || sample.numSamples < 1 || !sample.imageBuffer ||
            sample.imageBuffer->isNull())
            return;
        std::shared_lock lock(mutex);
        if (engine)
            emit engine->didOutputVideoSample(sample);
    }

    void onAudio(const StreamSample& sample)
    {
        if (sample.audioBuffer && sample.audioBuffer->sampleRate > 0 && sample.audioBuffer->channels > 0) {
            const auto frames = std::int64_t(sample.audioBuffer->interleaved.size()) / sample.audioBuffer->channels;
            audioEndNs = (sample.presentationTime +
                          std::chrono::nanoseconds(frames * 1'000'000'000 / sample.audioBuffer->sampleRate))
                             .count();
        }
        {
            std::lock_guard hold(heldMutex);
            if (holding) {
                held.push_back(sample);
                while (held.back().presentationTime - held.front().presentationTime > kHeldAudio)
                    held.pop_front();
                return;
            }
        }
        signalAudio(sample);
    }

    void signalAudio(const StreamSample& sample)
    {
        std::shared_lock lock(mutex);
        if (engine)
            emit engine->didOutputAudioSample(sample);
    }

    // Lets the kept sound go, then all that follows. Under the hold's lock, so a buffer that
    // comes meanwhile waits and follows the kept ones.
    void release()
    {
        std::lock_guard hold(heldMutex);
        holding = false;
        for (const StreamSample& sample : held)
            signalAudio(sample);
        held.clear();
    }

    void onStop(const Error& error)
    {
        {
            std::lock_guard lock(stopMutex);
            if (!stopped)
                stopped = error;
        }
        std::shared_lock lock(mutex);
        if (engine)
            emit engine->didStopWithError(error);
    }
};

RecordingEngine::RecordingEngine(ScreenSource& source) : m_source(source), m_shared(std::make_shared<Shared>())
{
    m_shared->engine = this;
}

RecordingEngine::~RecordingEngine()
{
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->engine = nullptr;
    }
    if (m_stream)
        m_stream->stopCapture();
    // The last reference: the stream's destructor waits for its threads.
    m_stream.reset();
}

QCoro::Task<Result<void>> RecordingEngine::startCapture(ContentFilter filter, StreamConfiguration configuration)
{
    configuration.sampleThreadName = QStringLiteral("videoQueue");
    configuration.audioThreadName = QStringLiteral("audioQueue");
    std::shared_ptr<FrameStream> stream = m_source.makeStream(filter, configuration);
    std::weak_ptr<Shared> weak = m_shared;
    Result<void> screen = stream->addStreamOutput(StreamOutputType::screen, [weak](const StreamSample& sample) {
        if (auto s = weak.lock())
            s->onScreen(sample);
    });
    if (!screen)
        co_return screen;
    // Whatever the configuration says about sound: a stream without it simply delivers none.
    Result<void> audio = stream->addStreamOutput(StreamOutputType::audio, [weak](const StreamSample& sample) {
        if (auto s = weak.lock())
            s->onAudio(sample);
    });
    if (!audio)
        co_return audio;
    stream->setStopHandler([weak](const Error& error) {
        if (auto s = weak.lock())
            s->onStop(error);
    });
    m_shared->videoStopped = false;
    m_shared->audioEndNs = 0;
    {
        std::lock_guard lock(m_shared->stopMutex);
        m_shared->stopped.reset();
    }
    m_stream = stream;

    OneShot<std::optional<Error>> started;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, [resolver = started.resolver(), ms = m_startLimit.count()] {
        resolver.resolve(Error{QStringLiteral("the capture stream did not start within %1 ms").arg(ms)});
    });
    limit.start(m_startLimit);
    stream->startCapture(
        [resolver = started.resolver()](std::optional<Error> error) { resolver.resolve(std::move(error)); });
    std::optional<Error> error = co_await started;
    if (error)
        co_return *error;
    co_return Result<void>();
}

std::optional<Error> RecordingEngine::stopError() const
{
    std::lock_guard lock(m_shared->stopMutex);
    return m_shared->stopped;
}

void RecordingEngine::holdAudio()
{
    std::lock_guard hold(m_shared->heldMutex);
    m_shared->holding = true;
}

void RecordingEngine::releaseAudio() { m_shared->release(); }

std::optional<Error> RecordingEngine::audioFailure() const
{
    return m_stream ? m_stream->audioFailure() : std::nullopt;
}

QCoro::Task<> RecordingEngine::stopCapture()
{
    if (!m_stream)
        co_return;
    std::shared_ptr<FrameStream> stream = std::move(m_stream);
    std::shared_ptr<Shared> shared = m_shared;
    shared->videoStopped = true;
    const std::int64_t stopAt = monotonicNow().count();
    const auto grace = m_audioGrace;
    // A named function, not a lambda temporary inside the co_await: GCC 12 destroys such a
    // temporary's captures a second time after the resumption.
    std::function<void()> work = [stream = std::move(stream), shared, stopAt, grace]() mutable {
        // The sound of the last moments reaches us a latency late: wait for it, when sound
        // flows at all, but not for ever.
        const auto deadline = std::chrono::steady_clock::now() + grace;
        while (shared->audioEndNs != 0 && shared->audioEndNs < stopAt && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stream->stopCapture();
        stream.reset(); // waits for the stream's threads: no sample follows
    };
    co_await offMainThread(std::move(work));
}

} // namespace zandrel
