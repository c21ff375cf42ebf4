// The start protocol and stopping of the threaded frame stream that the backends share.
#include "platform/ThreadedFrameStream.h"

#include "base/SystemLog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace zandrel::platform {
namespace {

using namespace std::chrono_literals;

// Builds a Grab that numbers each call by a shared counter. Calls from failFrom on fail with "grab
// n failed"; earlier ones hand out a 4x4 image whose red channel is the call number, so a sample's
// pixel (0, 0) tells which grab made it. The counter is captured by reference and must outlive the
// stream. The default of 1 << 30 keeps a test's grabs from failing.
ThreadedFrameStream::Grab frames(std::atomic<int>& calls, int failFrom = 1 << 30)
{
    return [&calls, failFrom](const std::function<void(const QImage&)>& use) {
        const int n = calls++;
        if (n >= failFrom)
            return Result<void>::failure(QStringLiteral("grab %1 failed").arg(n));
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(QColor(n, 0, 0));
        use(image);
        return Result<void>();
    };
}

// With failFrom 0 the very first grab fails. Its error must reach the start handler, and the
// stream must neither hand out a sample nor grab again: calls stays at 1 after 20 ms.
TEST(ThreadedFrameStream, theFirstGrabsFailureIsTheStartErrorAndNoSampleFollows)
{
    std::atomic<int> calls{0}, samples{0};
    ThreadedFrameStream stream(frames(calls, 0), 1ms, QStringLiteral("test"));
    ASSERT_TRUE(stream.addStreamOutput(StreamOutputType::screen, [&](const StreamSample&) { ++samples; }).ok());
    std::promise<std::optional<Error>> started;
    stream.startCapture([&](std::optional<Error> e) { started.set_value(e); });
    auto error = started.get_future().get();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->description, QStringLiteral("grab 0 failed"));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(samples, 0);
    EXPECT_EQ(calls, 1);
}

// With failFrom 2, grabs 0 and 1 give frames and grab 2 fails. The log shows that the start
// handler runs before the first sample and that a failed later grab yields a sample with no image,
// not a stop.
TEST(ThreadedFrameStream, startsBeforeTheFirstSampleAndALaterFailureGivesASampleWithoutBuffer)
{
    std::atomic<int> calls{0};
    std::mutex m;
    std::vector<std::string> log;
    ThreadedFrameStream stream(frames(calls, 2), 1ms, QStringLiteral("test"));
    std::promise<void> third;
    ASSERT_TRUE(stream
                    .addStreamOutput(StreamOutputType::screen,
                                     [&](const StreamSample& s) {
                                         std::lock_guard lock(m);
                                         log.push_back(s.imageBuffer
                                                           ? "frame " + std::to_string(qRed(s.imageBuffer->pixel(0, 0)))
                                                           : "empty");
                                         // Four entries are "started" plus three samples. Stopping
                                         // here, inside the handler, must keep a fourth sample
                                         // from being logged in the 20 ms that follow.
                                         if (log.size() == 4) {
                                             stream.stopCapture(); // from inside the handler: no sample follows
                                             third.set_value();
                                         }
                                     })
                    .ok());
    stream.startCapture([&](std::optional<Error> e) {
        std::lock_guard lock(m);
        log.push_back(e ? "error" : "started");
    });
    third.get_future().wait();
    std::this_thread::sleep_for(20ms);
    std::lock_guard lock(m);
    EXPECT_EQ(log, (std::vector<std::string>{"started", "frame 0", "frame 1", "empty"}));
}

// The handler takes the stream out of its owner and destroys it on the stream's own thread. The
// mutex keeps the handler from taking the pointer until startCapture has returned on the test
// thread. The samples count of 1 shows that no later call reached a destroyed stream.
TEST(ThreadedFrameStream, mayBeStoppedAndDestroyedFromInsideItsOwnHandler)
{
    std::atomic<int> calls{0}, samples{0};
    auto stream = std::make_unique<ThreadedFrameStream>(frames(calls), 1ms, QStringLiteral("test"));
    std::promise<void> done;
    std::mutex m;
    ASSERT_TRUE(
        stream
            ->addStreamOutput(StreamOutputType::screen,
                              [&](const StreamSample&) {
                                  ++samples;
                                  std::unique_ptr<ThreadedFrameStream> dying;
                                  {
                                      std::lock_guard lock(m);
                                      dying = std::move(stream);
                                  }
                                  // Only the first call finds the pointer; a later one would find
                                  // it empty and do nothing.
                                  if (dying) {
                                      dying->stopCapture();
                                      dying.reset(); // on the stream's own thread: must neither deadlock nor crash
                                      done.set_value();
                                  }
                              })
            .ok());
    {
        std::lock_guard lock(m);
        stream->startCapture([](std::optional<Error>) {});
    }
    ASSERT_EQ(done.get_future().wait_for(2s), std::future_status::ready);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(samples, 1);
}

// Collects what a stream hands out, from any thread.
struct Collected {
    // Every handler appends under m and notifies cv, so waitFor can check its predicate under the
    // same lock from the test thread.
    std::mutex m;
    std::condition_variable cv;
    std::vector<StreamSample> screen, audio;
    std::vector<QString> stops;

    FrameStream::SampleHandler screenHandler()
    {
        return [this](const StreamSample& s) {
            std::lock_guard lock(m);
            screen.push_back(s);
            cv.notify_all();
        };
    }
    FrameStream::SampleHandler audioHandler()
    {
        return [this](const StreamSample& s) {
            std::lock_guard lock(m);
            audio.push_back(s);
            cv.notify_all();
        };
    }
    FrameStream::StopHandler stopHandler()
    {
        return [this](const Error& e) {
            std::lock_guard lock(m);
            stops.push_back(e.description);
            cv.notify_all();
        };
    }
    // Returns false if the predicate still fails after the limit, which the tests turn into an
    // assertion failure instead of a hang.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit = 3s)
    {
        std::unique_lock lock(m);
        return cv.wait_for(lock, limit, done);
    }
};

std::chrono::nanoseconds monotonicNow() { return std::chrono::steady_clock::now().time_since_epoch(); }

TEST(ThreadedFrameStream, grabsEveryIntervalStampedOnTheMonotonicClockAndSkipsWhatAStallMissed)
{
    // The screen never changes, and still every interval brings a frame. Grab 3 stalls for
    // 100 ms: the slots it missed are skipped, not caught up in a burst.
    std::atomic<int> calls{0};
    // Only the fourth grab (call 3) sleeps. Every other grab returns an identical gray image, so
    // frames keep coming on schedule even though nothing changes.
    auto grab = [&calls](const std::function<void(const QImage&)>& use) {
        if (calls++ == 3)
            std::this_thread::sleep_for(100ms);
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::gray);
        use(image);
        return Result<void>();
    };
    Collected got;
    ThreadedFrameStream stream(grab, 20ms, QStringLiteral("test"));
    ASSERT_TRUE(stream.addStreamOutput(StreamOutputType::screen, got.screenHandler()).ok());
    const auto before = monotonicNow();
    stream.startCapture([](std::optional<Error>) {});
    ASSERT_TRUE(got.waitFor([&] { return got.screen.size() >= 10; }));
    stream.stopCapture();
    const auto after = monotonicNow();
    std::lock_guard lock(got.m);
    // Every grab waits for a slot of its own on a 20 ms grid laid from the start, so grab i comes
    // no sooner than i slots in, and after the stall no sooner than i + 5: the stall used up
    // five slots. A scheduler that runs us late only pushes grabs later. Catching up the missed
    // slots in a burst would bring grabs 4 to 8 right after the stall, ahead of their slots.
    for (std::size_t i = 0; i < got.screen.size(); ++i) {
        SCOPED_TRACE(i);
        const auto t = got.screen[i].presentationTime;
        EXPECT_LE(t, after);
        // Worked example: frame 4 has slotsIn 9, so it must come at least 180 ms after the start.
        // Frames 0 to 3 need only i * 20 ms.
        const auto slotsIn = static_cast<int>(i) + (i >= 4 ? 5 : 0);
        EXPECT_GE(t - before, slotsIn * 20ms);
        if (i == 4) {
            EXPECT_GE(t - got.screen[3].presentationTime, 100ms); // the stall
        }
    }
}

// Grabs 0 and 1 succeed and every later one fails, 5 ms apart. The stream must keep running on
// empty samples for at least a second, then report one stop carrying the grab's error.
TEST(ThreadedFrameStream, stopsByItselfWhenGrabsKeepFailingForASecond)
{
    std::atomic<int> calls{0};
    Collected got;
    ThreadedFrameStream stream(frames(calls, 2), 5ms, QStringLiteral("test"));
    ASSERT_TRUE(stream.addStreamOutput(StreamOutputType::screen, got.screenHandler()).ok());
    stream.setStopHandler(got.stopHandler());
    const auto started = std::chrono::steady_clock::now();
    stream.startCapture([](std::optional<Error>) {});
    ASSERT_TRUE(got.waitFor([&] { return !got.stops.empty(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1s);
    std::this_thread::sleep_for(50ms);
    std::lock_guard lock(got.m);
    ASSERT_EQ(got.stops.size(), 1u);
    EXPECT_TRUE(got.stops[0].startsWith(QStringLiteral("grab "))) << got.stops[0].toStdString();
    // Frames while it worked, empty samples while it failed, nothing after it stopped.
    const std::size_t count = got.screen.size();
    EXPECT_TRUE(got.screen[0].imageBuffer && got.screen[1].imageBuffer && !got.screen[2].imageBuffer);
    // One sample per grab, failed or not, and none after the stop: the count of screen samples
    // equals the number of grab calls.
    EXPECT_EQ(count, std::size_t(calls.load()));
}

// An audio source whose capture hands out buffers from a thread of its own until destroyed.
class ScriptedAudio final : public AudioSource {
public:
    // When set, start returns this error instead of a capture.
    std::optional<Error> refuse;
    std::atomic<int> starts{0};
    std::atomic<bool> running{false};
    // Kept so a test can fail the running capture from outside, as a server that goes away would.
    std::function<void(const Error&)> kill; // the running capture's failure handler

    // Counts each start and records the thread name even when it refuses. The name is checked
    // after the stream is gone.
    Result<std::unique_ptr<AudioCapture>> start(BufferHandler onBuffer, FailureHandler onFailure,
                                                const QString& threadName) override
    {
        ++starts;
        name = threadName;
        if (refuse)
            return Result<std::unique_ptr<AudioCapture>>(*refuse);
        kill = std::move(onFailure);
        return Result<std::unique_ptr<AudioCapture>>(
            std::unique_ptr<AudioCapture>(new Capture(*this, std::move(onBuffer))));
    }
    QString name;

private:
    // Runs its own thread from construction and hands out a buffer every 5 ms until destroyed. The
    // destructor joins the thread before clearing running, so running turns false only once no
    // handler call can follow.
    struct Capture final : AudioCapture {
        Capture(ScriptedAudio& source, BufferHandler handler) : m_source(source)
        {
            m_source.running = true;
            m_thread = std::thread([this, handler = std::move(handler)] {
                for (int i = 0; !m_stop; ++i) {
                    // 960 interleaved floats at 2 channels make 480 frames. Buffer i is stamped
                    // 1000 + 10 i ms, so the first stamp is 1000 ms.
                    handler(AudioBuffer{std::vector<float>(960, 0.25f), 2, 48000},
                            std::chrono::milliseconds(1000 + 10 * i));
                    std::this_thread::sleep_for(5ms);
                }
            });
        }
        ~Capture() override
        {
            m_stop = true;
            m_thread.join();
            m_source.running = false;
        }
        ScriptedAudio& m_source;
        std::atomic<bool> m_stop{false};
        std::thread m_thread;
    };
};

TEST(ThreadedFrameStream, deliversTheSystemAudioBesideTheFramesAndOffersNoMicrophone)
{
    std::atomic<int> calls{0};
    auto audio = std::make_shared<ScriptedAudio>();
    Collected got;
    // Holds -1 until the first grab. The compare-exchange then stores the number of audio starts
    // seen at that moment; later grabs find it set and leave it alone.
    std::atomic<int> startsAtFirstGrab{-1};
    const ThreadedFrameStream::Grab grab = frames(calls);
    {
        // The sound runs before the first frame is grabbed, so it covers the movie from that
        // frame on.
        ThreadedFrameStream stream(
            [&](const std::function<void(const QImage&)>& use) {
                int unset = -1;
                startsAtFirstGrab.compare_exchange_strong(unset, audio->starts.load());
                return grab(use);
            },
            10ms, QStringLiteral("test"));
        stream.setAudioSource(audio, QStringLiteral("audioQueue"));
        // The stream offers no microphone output, so adding one must fail while screen and audio
        // succeed.
        EXPECT_FALSE(stream.addStreamOutput(StreamOutputType::microphone, [](const StreamSample&) {}).ok());
        ASSERT_TRUE(stream.addStreamOutput(StreamOutputType::screen, got.screenHandler()).ok());
        ASSERT_TRUE(stream.addStreamOutput(StreamOutputType::audio, got.audioHandler()).ok());
        stream.startCapture([](std::optional<Error>) {});
        ASSERT_TRUE(got.waitFor([&] { return got.audio.size() >= 3; }));
        EXPECT_FALSE(stream.audioFailure().has_value());
        stream.stopCapture();
        // Stopping ends the sound capture too.
        for (int i = 0; i < 400 && audio->running; ++i)
            std::this_thread::sleep_for(5ms);
        EXPECT_FALSE(audio->running);
    }
    // A value of 1 shows that the sound capture had started before the first frame was grabbed.
    EXPECT_EQ(startsAtFirstGrab, 1);
    EXPECT_EQ(audio->name, QStringLiteral("audioQueue"));
    std::lock_guard lock(got.m);
    const StreamSample& first = got.audio.front();
    EXPECT_EQ(first.type, StreamOutputType::audio);
    ASSERT_TRUE(first.audioBuffer.has_value());
    // numSamples counts frames, not floats (960 / 2), and the presentation time is the capture's
    // own stamp passed through unchanged.
    EXPECT_EQ(first.numSamples, 480);
    EXPECT_EQ(first.presentationTime, 1000ms);
    EXPECT_FALSE(first.imageBuffer.has_value());
}

TEST(ThreadedFrameStream, withoutASoundServerRecordsPicturesAndSaysWhyAndADyingOneStopsTheStream)
{
    std::vector<QString> log;
    std::mutex logMutex;
    // The sink appends to locals of this test. It is cleared at the end so no later log line
    // writes into them after they are gone.
    SystemLog::setSink([&](const QString& line) {
        std::lock_guard lock(logMutex);
        log.push_back(line);
    });
    std::atomic<int> calls{0};
    {
        auto refusing = std::make_shared<ScriptedAudio>();
        refusing->refuse = Error{QStringLiteral("no sound server: Connection refused")};
        Collected got;
        ThreadedFrameStream stream(frames(calls), 5ms, QStringLiteral("test"));
        stream.setAudioSource(refusing, QStringLiteral("audioQueue"));
        ASSERT_TRUE(stream.addStreamOutput(StreamOutputType::screen, got.screenHandler()).ok());
        ASSERT_TRUE(stream.addStreamOutput(StreamOutputType::audio, got.audioHandler()).ok());
        stream.startCapture([](std::optional<Error>) {});
        ASSERT_TRUE(got.waitFor([&] { return got.screen.size() >= 5; }));
        EXPECT_EQ(refusing->starts, 1);
        ASSERT_TRUE(stream.audioFailure().has_value());
        EXPECT_EQ(stream.audioFailure()->description, QStringLiteral("no sound server: Connection refused"));
    }
    {
        std::lock_guard lock(logMutex);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log[0],
                  QStringLiteral("[Zandrel] Recording without system audio: no sound server: Connection refused"));
    }
    {
        // Here the capture starts, delivers, then fails through kill. The stream must stop and
        // prefix the sound's reason with "the system audio stopped: ".
        auto dying = std::make_shared<ScriptedAudio>();
        Collected got;
        // The grab counter is shared with the first stream. Since these grabs never fail, its
        // count does not matter.
        ThreadedFrameStream stream(frames(calls), 5ms, QStringLiteral("test"));
        stream.setAudioSource(dying, QStringLiteral("audioQueue"));
        stream.setStopHandler(got.stopHandler());
        ASSERT_TRUE(stream.addStreamOutput(StreamOutputType::screen, got.screenHandler()).ok());
        ASSERT_TRUE(stream.addStreamOutput(StreamOutputType::audio, got.audioHandler()).ok());
        stream.startCapture([](std::optional<Error>) {});
        ASSERT_TRUE(got.waitFor([&] { return !got.audio.empty(); }));
        dying->kill(Error{QStringLiteral("the sound server went away")});
        ASSERT_TRUE(got.waitFor([&] { return !got.stops.empty(); }));
        std::lock_guard lock(got.m);
        EXPECT_EQ(got.stops,
                  std::vector<QString>{QStringLiteral("the system audio stopped: the sound server went away")});
    }
    SystemLog::setSink({});
}

} // namespace
} // namespace zandrel::platform
