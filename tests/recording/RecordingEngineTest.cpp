// The recording stream's router on a stream the test drives: which samples reach the delegate,
// the weak delegate, refused outputs and failed starts, and stopping with the late audio.
#include "recording/RecordingEngine.h"

#include "RecordingTestSupport.h"
#include "platform/fake/FakeScreenSource.h"

#include <gtest/gtest.h>

#include <mutex>

namespace zandrel {
namespace {

using namespace platform;
using test::runTask;

struct Recorded final : RecordingEngineDelegate {
    std::mutex m;
    std::vector<StreamSample> video, audio;
    std::vector<QString> stops;
    void didOutputVideoSample(const StreamSample& s) override
    {
        std::lock_guard lock(m);
        video.push_back(s);
    }
    void didOutputAudioSample(const StreamSample& s) override
    {
        std::lock_guard lock(m);
        audio.push_back(s);
    }
    void didStopWithError(const Error& e) override
    {
        std::lock_guard lock(m);
        stops.push_back(e.description);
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
        ASSERT_TRUE(test::waitUntil([&] { return started.has_value(); }));
        ASSERT_TRUE(started->ok());
    }

    fake::FakeScreenSource source;
    std::shared_ptr<fake::ManualFrameStream> stream;
};

TEST_F(RecordingEngineTest, handsOnCompleteFramesAndEverySoundOnTheirQueuesThreads)
{
    RecordingEngine engine(source);
    auto delegate = std::make_shared<Recorded>();
    engine.setDelegate(delegate);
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

TEST_F(RecordingEngineTest, holdsItsDelegateWeakly)
{
    RecordingEngine engine(source);
    auto delegate = std::make_shared<Recorded>();
    std::weak_ptr<Recorded> watch = delegate;
    engine.setDelegate(delegate);
    startRunning(engine);
    delegate.reset();
    EXPECT_TRUE(watch.expired());
    QImage image(8, 8, QImage::Format_RGB32);
    stream->deliver(frame(image)); // goes nowhere, and nothing breaks
    stream->die(Error{QStringLiteral("gone")});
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
        void expectRepaint(quintptr, std::chrono::milliseconds) override {}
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
    ASSERT_TRUE(test::waitUntil([&] { return started.has_value(); }));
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
    engine.setAudioGrace(std::chrono::milliseconds(300));
    auto delegate = std::make_shared<Recorded>();
    engine.setDelegate(delegate);
    startRunning(engine);
    // Sound has flowed, up to half a second ago.
    stream->deliver(sound(StreamOutputType::audio, now() - std::chrono::milliseconds(510), 480));
    bool stopped = false;
    auto stop = [](RecordingEngine& e, bool& done) -> QCoro::Task<> {
        co_await e.stopCapture();
        done = true;
    };
    const auto began = std::chrono::steady_clock::now();
    stop(engine, stopped);
    // While it waits: a frame is dropped, the sound of the moments before the stop still comes.
    QImage image(8, 8, QImage::Format_RGB32);
    stream->deliver(frame(image));
    stream->deliver(sound(StreamOutputType::audio, now() - std::chrono::milliseconds(100), 4800));
    ASSERT_TRUE(test::waitUntil([&] { return stopped; }, 3000));
    // The sound reached the stop time, so the wait ended before its bound.
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::milliseconds(290));
    EXPECT_TRUE(stream->stopped());
    std::lock_guard lock(delegate->m);
    EXPECT_TRUE(delegate->video.empty());
    EXPECT_EQ(delegate->audio.size(), 2u);
}

} // namespace
} // namespace zandrel
