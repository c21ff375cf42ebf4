// The recording stream's router on a stream the test drives: which samples it signals, the
// bridge held weakly, refused outputs and failed starts, and stopping with the late audio.
#include "recording/RecordingEngine.h"

#include "base/SystemLog.h"
#include "recording/RecordingBridge.h"

#include "RecordingTestSupport.h"
#include "platform/fake/FakeScreenSource.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <mutex>

namespace zandrel {
namespace {

using namespace platform;
using test::runTask;

// What the engine signals, received as the bridge receives it: directly on the stream's threads.
struct Recorded {
    std::mutex m;
    std::vector<StreamSample> video, audio;
    std::vector<QString> stops;

    void listen(RecordingEngine& engine)
    {
        QObject::connect(
            &engine, &RecordingEngine::didOutputVideoSample, &engine,
            [this](const StreamSample& s) {
                std::lock_guard lock(m);
                video.push_back(s);
            },
            Qt::DirectConnection);
        QObject::connect(
            &engine, &RecordingEngine::didOutputAudioSample, &engine,
            [this](const StreamSample& s) {
                std::lock_guard lock(m);
                audio.push_back(s);
            },
            Qt::DirectConnection);
        QObject::connect(
            &engine, &RecordingEngine::didStopWithError, &engine,
            [this](const Error& e) {
                std::lock_guard lock(m);
                stops.push_back(e.description);
            },
            Qt::DirectConnection);
    }
};

StreamSample frame(std::optional<QImage> image, bool valid = true)
{
    return StreamSample{StreamOutputType::screen, valid, 1, std::move(image), true, std::chrono::seconds(1)};
}

StreamSample sound(StreamOutputType type, std::chrono::nanoseconds at, int frames = 480)
{
    return StreamSample{type,
                        true,
                        frames,
                        std::nullopt,
                        false,
                        at,
                        AudioBuffer{std::vector<float>(std::size_t(frames) * 2, 0.1f), 2, 48000}};
}

std::chrono::nanoseconds now() { return std::chrono::steady_clock::now().time_since_epoch(); }

class RecordingEngineTest : public ::testing::Test {
protected:
    void SetUp() override { source.setManualStreams(true); }

    // Starts the engine on the fake's next stream and lets the stream start.
    void startRunning(RecordingEngine& engine)
    {
        std::optional<Result<void>> started;
        auto run = [](RecordingEngine& e, std::optional<Result<void>>& out) -> QCoro::Task<> {
            out = co_await e.startCapture(DisplayContent{1}, StreamConfiguration{});
        };
        run(engine, started);
        stream = source.lastManualStream();
        ASSERT_TRUE(stream);
        stream->finishStart(std::nullopt);
        ASSERT_TRUE(test::waitForEvent([&] { return started.has_value(); }));
        ASSERT_TRUE(started->ok());
    }

    fake::FakeScreenSource source;
    std::shared_ptr<fake::ManualFrameStream> stream;
};

TEST_F(RecordingEngineTest, handsOnCompleteFramesAndEverySoundOnTheirQueuesThreads)
{
    RecordingEngine engine(source);
    auto delegate = std::make_shared<Recorded>();
    delegate->listen(engine);
    startRunning(engine);
    // The stream runs its screen output on "videoQueue" and its audio on "audioQueue".
    const auto requests = source.captureRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].configuration.sampleThreadName, QStringLiteral("videoQueue"));
    EXPECT_EQ(requests[0].configuration.audioThreadName, QStringLiteral("audioQueue"));

    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    stream->deliver(frame(image));
    stream->deliver(frame(std::nullopt)); // a failed grab: not a complete frame
    stream->deliver(frame(image, false)); // not valid
    stream->deliver(frame(QImage())); // nothing in it
    stream->deliver(sound(StreamOutputType::audio, std::chrono::seconds(1)));
    stream->die(Error{QStringLiteral("display gone")});
    std::lock_guard lock(delegate->m);
    EXPECT_EQ(delegate->video.size(), 1u);
    ASSERT_EQ(delegate->audio.size(), 1u);
    EXPECT_EQ(delegate->audio[0].presentationTime, std::chrono::seconds(1));
    EXPECT_EQ(delegate->stops, std::vector<QString>{QStringLiteral("display gone")});
}

// A receiver connected only once the stream runs (the recorder sets up its movie then) still
// gets the sound of the seconds before, in order and before any that follows; a stream that died
// meanwhile, heard by nobody, is known all the same.
TEST_F(RecordingEngineTest, heldSoundReachesALateReceiverInOrderAndAnUnheardStopIsKept)
{
    using std::chrono::milliseconds;
    RecordingEngine engine(source);
    engine.holdAudio();
    auto delegate = std::make_shared<Recorded>();
    delegate->listen(engine);
    startRunning(engine);
    // Four seconds of sound, a buffer every 200 ms: those starting within three seconds of the
    // newest are kept.
    for (int i = 0; i < 20; ++i)
        stream->deliver(sound(StreamOutputType::audio, milliseconds(1000 + 200 * i)));
    EXPECT_FALSE(engine.stopError().has_value());
    stream->die(Error{QStringLiteral("display gone")});
    {
        std::lock_guard lock(delegate->m);
        EXPECT_TRUE(delegate->audio.empty()) << "sound signalled while held";
    }
    ASSERT_TRUE(engine.stopError().has_value());
    EXPECT_EQ(engine.stopError()->description, QStringLiteral("display gone"));

    engine.releaseAudio();
    stream->deliver(sound(StreamOutputType::audio, milliseconds(5000)));
    std::lock_guard lock(delegate->m);
    std::vector<milliseconds> times;
    for (const StreamSample& s : delegate->audio)
        times.push_back(std::chrono::duration_cast<milliseconds>(s.presentationTime));
    std::vector<milliseconds> expected;
    for (int i = 4; i < 20; ++i)
        expected.push_back(milliseconds(1000 + 200 * i));
    expected.push_back(milliseconds(5000));
    EXPECT_EQ(times, expected);
}

TEST_F(RecordingEngineTest, theBridgeIsHeldWeaklyAndOnceReleasedHearsNothing)
{
    QTemporaryDir dir;
    std::vector<QString> log;
    SystemLog::setSink([&log](const QString& line) { log.push_back(line); });
    auto writer = std::make_shared<RecordingAssetWriter>();
    ASSERT_TRUE(writer->setup(dir.filePath(QStringLiteral("weak.mp4")), false, 64, 48).ok());
    ASSERT_TRUE(writer->queue().sync([&] { return writer->startWriting(); }));
    RecordingEngine engine(source);
    auto bridge = std::make_shared<RecordingBridge>(writer);
    std::weak_ptr<RecordingBridge> watch = bridge;
    RecordingBridge::attach(engine, bridge);
    startRunning(engine);
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::red);
    auto at = [](int n) {
        return StreamSample{
            StreamOutputType::screen, true, 1, QImage(), true, std::chrono::milliseconds(1000 + 33 * n)};
    };
    StreamSample first = at(0);
    first.imageBuffer = image;
    stream->deliver(first);
    ASSERT_TRUE(test::waitForEvent([&] { return writer->queue().sync([&] { return writer->hasStartedSession(); }); }));

    bridge.reset();
    EXPECT_TRUE(watch.expired()); // the engine kept nothing of it
    StreamSample later = at(1);
    later.imageBuffer = image;
    stream->deliver(later); // goes nowhere, and nothing breaks
    stream->die(Error{QStringLiteral("gone")});
    const MediaTime last = writer->queue().sync([&] { return writer->lastVideoTime(); });
    EXPECT_EQ(last, MediaTime::fromNanoseconds(std::chrono::milliseconds(1000)));
    EXPECT_TRUE(log.empty());
    SystemLog::setSink({});
    writer->cancel();
}

TEST_F(RecordingEngineTest, aRefusedOutputKeepsNoStreamAndAFailedStartKeepsTheOneThatNeverRan)
{
    RecordingEngine engine(source);
    // A stream that refuses its outputs.
    struct Refusing final : ScreenSource {
        Result<ShareableContent> shareableContent() override { return ShareableContent{}; }
        Result<QImage> grab(const ContentFilter&, const StreamConfiguration&) override
        {
            return Error{QStringLiteral("no grab")};
        }
        std::unique_ptr<FrameStream> makeStream(const ContentFilter&, const StreamConfiguration&) override
        {
            auto s = std::make_unique<fake::ManualFrameStream>();
            s->setAddOutputError(Error{QStringLiteral("no output")});
            return s;
        }
        bool compositingActive() override { return false; }
        void expectRepaint(quintptr, std::chrono::milliseconds, const QImage&) override {}
    } refusingSource;
    RecordingEngine refused(refusingSource);
    const auto refusal = runTask(refused.startCapture(DisplayContent{1}, StreamConfiguration{}));
    ASSERT_TRUE(refusal.has_value());
    ASSERT_FALSE(refusal->ok());
    EXPECT_EQ(refusal->description(), QStringLiteral("no output"));
    EXPECT_FALSE(refused.hasStream());

    std::optional<Result<void>> started;
    auto run = [](RecordingEngine& e, std::optional<Result<void>>& out) -> QCoro::Task<> {
        out = co_await e.startCapture(DisplayContent{1}, StreamConfiguration{});
    };
    run(engine, started);
    source.lastManualStream()->finishStart(Error{QStringLiteral("stream refused to start")});
    ASSERT_TRUE(test::waitForEvent([&] { return started.has_value(); }));
    EXPECT_EQ(started->description(), QStringLiteral("stream refused to start"));
    EXPECT_TRUE(engine.hasStream());
    runTask(engine.stopCapture());
    EXPECT_FALSE(engine.hasStream());
    EXPECT_TRUE(source.lastManualStream()->stopped());
    // Stopping again, or an engine that never started, returns at once.
    runTask(engine.stopCapture());
    RecordingEngine idle(source);
    runTask(idle.stopCapture());
}

TEST_F(RecordingEngineTest, stoppingEndsTheFramesAtOnceAndWaitsBrieflyForTheLateSound)
{
    RecordingEngine engine(source);
    // Far longer than the test waits for the stop: a stop that waited out its bound fails.
    engine.setAudioGrace(std::chrono::hours(1));
    auto delegate = std::make_shared<Recorded>();
    delegate->listen(engine);
    startRunning(engine);
    // Sound has flowed, up to half a second ago.
    stream->deliver(sound(StreamOutputType::audio, now() - std::chrono::milliseconds(510), 480));
    bool stopped = false;
    auto stop = [](RecordingEngine& e, bool& done) -> QCoro::Task<> {
        co_await e.stopCapture();
        done = true;
    };
    stop(engine, stopped);
    // While it waits: a frame is dropped, the sound of the moments before the stop still comes.
    QImage image(8, 8, QImage::Format_RGB32);
    stream->deliver(frame(image));
    stream->deliver(sound(StreamOutputType::audio, now() - std::chrono::milliseconds(100), 4800));
    // The sound reached the stop time, so the wait ended before its bound.
    ASSERT_TRUE(test::waitForEvent([&] { return stopped; })) << "the stop waits out its bound";
    EXPECT_TRUE(stream->stopped());
    std::lock_guard lock(delegate->m);
    EXPECT_TRUE(delegate->video.empty());
    EXPECT_EQ(delegate->audio.size(), 2u);
}

} // namespace
} // namespace zandrel
