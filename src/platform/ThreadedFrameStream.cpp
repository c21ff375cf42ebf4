/*
 * Runs a caller's grab function on a thread of its own at a fixed pace, turns each grab into a
 * screen sample and, when asked, feeds system audio alongside. The stream object holds only the
 * thread and a shared state, and the thread's closure holds that state too, so handlers, pacing,
 * the stop flag and the audio failure outlive the object. Outputs, the audio source and the stop
 * handler are set before startCapture(). After that, run() starts audio, reports the start through
 * the first grab, and loops until stopCapture() or die() sets the stop flag under the mutex and
 * wakes the wait.
 */
#include "platform/ThreadedFrameStream.h"

#include "base/SystemLog.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

namespace zandrel::platform {

namespace {

using Clock = std::chrono::steady_clock;

// How long grabs may keep failing before the stream counts as dead (its display gone, the X
// connection lost), and how often at the least.
constexpr std::chrono::seconds kDeadAfter{1};
// Both limits must hold before die() runs. With a 100 ms interval, the third failure comes at +200
// ms, so the one-second span decides, and the eleventh failure, at +1000 ms, stops the stream.
// With a 2 s interval, the third failure, at +4 s, does.
constexpr int kDeadAfterFailures = 3;

} // namespace

struct ThreadedFrameStream::Shared {
    Grab grab;
    std::chrono::nanoseconds interval;
    QString threadName;
    SampleHandler screenHandler;
    SampleHandler audioHandler;
    StopHandler stopHandler;
    std::shared_ptr<AudioSource> audioSource;
    QString audioThreadName;
    std::unique_ptr<AudioCapture> audio; // the stream's thread only

    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;
    std::optional<Error> audioFailure; // guarded by mutex

    bool stopRequested()
    {
        std::lock_guard lock(mutex);
        return stopped;
    }

    // The stop flag is read under the lock, but the handler is called outside it, so a handler may
    // call stopCapture() or die() without waiting on a lock it already holds.
    void deliver(const SampleHandler& handler, const StreamSample& sample)
    {
        if (handler && !stopRequested())
            handler(sample);
    }

    // Stops the stream on its own accord; the handler hears of it unless a stop came first.
    void die(const Error& error)
    {
        {
            std::lock_guard lock(mutex);
            if (stopped)
                return;
            stopped = true;
        }
        // Waking run()'s wait ends the loop now rather than at its next slot. The stop handler
        // runs only after the flag is set, and outside the lock.
        wake.notify_all();
        if (stopHandler)
            stopHandler(error);
    }

    void startAudio(const std::weak_ptr<Shared>& self)
    {
        if (!audioSource || !audioHandler)
            return;
        auto started = audioSource->start(
            [self](AudioBuffer buffer, std::chrono::nanoseconds at) {
                if (auto s = self.lock()) {
                    // Frames count samples per channel: 960 interleaved values over 2 channels
                    // give 480. A buffer with no channels counts 0 rather than dividing by zero.
                    const int frames = buffer.channels > 0 ? int(buffer.interleaved.size()) / buffer.channels : 0;
                    s->deliver(s->audioHandler,
                               StreamSample{StreamOutputType::audio, true, frames, std::nullopt, false, at,
                                            std::move(buffer)});
                }
            },
            [self](const Error& error) {
                if (auto s = self.lock())
                    s->die(Error{QStringLiteral("the system audio stopped: ") + error.description});
            },
            audioThreadName);
        if (started) {
            audio = std::move(started.value());
        } else {
            // A failed audio start is not fatal: the stream goes on silent, and audioFailure()
            // reports why from any thread.
            SystemLog::write(QStringLiteral("[Zandrel] Recording without system audio: ") + started.description());
            std::lock_guard lock(mutex);
            audioFailure = started.error();
        }
    }

    // Runs on the stream's thread. It holds this shared state, never the stream object, so the
    // stream may be destroyed from inside its own handler.
    void run(const std::weak_ptr<Shared>& self, StartCompletion completion)
    {
        // Thread names on Linux hold 15 bytes plus the terminator, so longer names are cut to fit.
        const QByteArray name = threadName.toUtf8().left(15);
        pthread_setname_np(pthread_self(), name.constData());
        // The sound starts before the picture: the first frame's time is taken once sound
        // arrives, so the sound covers the movie from its first frame.
        startAudio(self);
        bool first = true;
        int failures = 0;
        Clock::time_point failingSince;
        Clock::time_point slot = Clock::now();
        while (!stopRequested()) {
            const Clock::time_point grabbedAt = Clock::now();
            const auto at = std::chrono::duration_cast<std::chrono::nanoseconds>(grabbedAt.time_since_epoch());
            Result<void> grabbed = grab([&](const QImage& image) {
                // The start is reported when the first frame is handed over and before that frame
                // is delivered, so the completion comes before the first screen sample.
                if (first) {
                    first = false;
                    completion(std::nullopt);
                }
                deliver(screenHandler, StreamSample{StreamOutputType::screen, true, 1, image, true, at});
            });
            if (grabbed) {
                failures = 0;
            } else {
                // A first grab that fails ends the thread with the start error, and the stop
                // handler is not called. The audio that was already started is shut down first.
                if (first) {
                    audio.reset();
                    completion(grabbed.error());
                    return;
                }
                // failingSince marks the first failure of the current run. A success resets the
                // count, so only an unbroken run of failures can stop the stream.
                if (failures++ == 0)
                    failingSince = grabbedAt;
                deliver(screenHandler, StreamSample{StreamOutputType::screen, true, 1, std::nullopt, false, at});
                if (failures >= kDeadAfterFailures && grabbedAt - failingSince >= kDeadAfter)
                    die(grabbed.error());
            }
            // The next slot on the grid that lies ahead: late grabs skip slots, never bunch up.
            slot += interval;
            // Example: interval 100 ms, previous slot T, grab done at T+250 ms. Slot T+100 is past
            // and 150 ms / 100 ms gives 1, so the slot becomes T+300 ms, the first grid point
            // after now. The 1 ms floor on the interval keeps this division from being by zero.
            if (const auto now = Clock::now(); slot <= now)
                slot += (now - slot) / interval * interval + interval;
            std::unique_lock lock(mutex);
            wake.wait_until(lock, slot, [this] { return stopped; });
        }
        audio.reset();
        if (first)
            completion(Error{QStringLiteral("the stream was stopped before it started")});
    }
};

ThreadedFrameStream::ThreadedFrameStream(Grab grab, std::chrono::nanoseconds interval, QString threadName)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->grab = std::move(grab);
    m_shared->interval = std::max<std::chrono::nanoseconds>(interval, std::chrono::milliseconds(1));
    m_shared->threadName = std::move(threadName);
}

ThreadedFrameStream::~ThreadedFrameStream()
{
    stopCapture();
    if (!m_thread.joinable())
        return;
    // If the last owner drops the stream from a handler on the stream's own thread, a join would
    // wait for itself. So the thread is detached and finishes on the shared state it holds.
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

void ThreadedFrameStream::setAudioSource(std::shared_ptr<AudioSource> source, QString threadName)
{
    m_shared->audioSource = std::move(source);
    m_shared->audioThreadName = std::move(threadName);
}

Result<void> ThreadedFrameStream::addStreamOutput(StreamOutputType type, SampleHandler handler)
{
    if (m_thread.joinable())
        return Result<void>::failure(QStringLiteral("the stream is already running"));
    switch (type) {
    case StreamOutputType::screen:
        m_shared->screenHandler = std::move(handler);
        return {};
    case StreamOutputType::audio:
        m_shared->audioHandler = std::move(handler);
        return {};
    case StreamOutputType::microphone:
        break;
    }
    return Result<void>::failure(QStringLiteral("this stream has no microphone"));
}

void ThreadedFrameStream::setStopHandler(StopHandler handler) { m_shared->stopHandler = std::move(handler); }

void ThreadedFrameStream::startCapture(StartCompletion completion)
{
    // A thread stays joinable after it ends, until the destructor runs, so each stream object can
    // be started only once.
    if (m_thread.joinable()) {
        completion(Error{QStringLiteral("the stream is already running")});
        return;
    }
    m_thread = std::thread([shared = m_shared, completion = std::move(completion)]() mutable {
        shared->run(shared, std::move(completion));
    });
}

std::optional<Error> ThreadedFrameStream::audioFailure() const
{
    std::lock_guard lock(m_shared->mutex);
    return m_shared->audioFailure;
}

void ThreadedFrameStream::stopCapture()
{
    {
        std::lock_guard lock(m_shared->mutex);
        m_shared->stopped = true;
    }
    m_shared->wake.notify_all();
}

} // namespace zandrel::platform
