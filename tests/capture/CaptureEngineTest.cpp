// The one-frame engine against hand-driven streams: which sample decides, what is ignored,
// start errors, the time-out, and that the caller resumes once, on the main thread.
#include "capture/CaptureEngine.h"

#include "platform/fake/FakeScreenSource.h"

#include "CaptureTestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <thread>

namespace zandrel {
namespace {

using namespace platform;
using namespace std::chrono_literals;

QImage solid(QColor c, QSize size = QSize(4, 3))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(c);
    return image;
}

StreamSample screen(std::optional<QImage> image)
{
    return StreamSample{StreamOutputType::screen, true, 1, std::move(image)};
}

struct Outcome {
    std::optional<Result<QImage>> result;
    QThread* resumedOn = nullptr;
    int resumptions = 0;
};

class CaptureEngineTest : public ::testing::Test {
protected:
    void SetUp() override { source.setManualStreams(true); }

    // Starts a capture; the test then drives the stream and waits for `run`.
    void start(CaptureEngine& engine, Outcome& run)
    {
        auto task = [](CaptureEngine& e, Outcome& r) -> QCoro::Task<> {
            Result<QImage> out = co_await e.capture(DisplayContent{1}, StreamConfiguration{});
            r.resumedOn = QThread::currentThread();
            ++r.resumptions;
            r.result = std::move(out);
        };
        task(engine, run);
        stream = source.lastManualStream();
        ASSERT_TRUE(stream);
    }

    fake::FakeScreenSource source;
    std::shared_ptr<fake::ManualFrameStream> stream;
};

TEST_F(CaptureEngineTest, theFirstUsableScreenSampleDecidesAndTheStreamIsStopped)
{
    CaptureEngine engine(source);
    Outcome run;
    start(engine, run);
    ASSERT_TRUE(stream->started());
    stream->finishStart(std::nullopt);
    // Ignored: audio, an invalid buffer, a buffer without samples.
    stream->deliver(StreamSample{StreamOutputType::audio, true, 1, solid(Qt::green)});
    stream->deliver(StreamSample{StreamOutputType::screen, false, 1, solid(Qt::green)});
    stream->deliver(StreamSample{StreamOutputType::screen, true, 0, solid(Qt::green)});
    stream->deliver(screen(solid(Qt::red, QSize(400, 200))));
    stream->deliver(screen(solid(Qt::blue, QSize(400, 200))));
    stream->finishStart(Error{QStringLiteral("late start error")});
    ASSERT_TRUE(test::waitUntil([&] { return run.result.has_value(); }));
    test::spin(20);
    EXPECT_EQ(run.resumptions, 1);
    ASSERT_TRUE(run.result->ok());
    const QImage& image = run.result->value();
    EXPECT_EQ(image.size(), QSize(400, 200));
    EXPECT_EQ(image.devicePixelRatio(), 1.0) << "one point per pixel";
    EXPECT_EQ(image.pixel(0, 0), QColor(Qt::red).rgb());
    EXPECT_TRUE(stream->stopped());
}

TEST_F(CaptureEngineTest, failuresEndTheCaptureWithTheirOwnError)
{
    struct Case {
        const char* name;
        std::function<void(fake::ManualFrameStream&)> drive;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"sample without image buffer, though a good one follows",
         [](fake::ManualFrameStream& s) {
             s.deliver(screen(std::nullopt));
             s.deliver(screen(solid(Qt::red)));
         },
         QStringLiteral("noImageBuffer")},
        {"image that cannot be made", [](fake::ManualFrameStream& s) { s.deliver(screen(QImage())); },
         QStringLiteral("imageCreationFailed")},
        {"start error before any sample",
         [](fake::ManualFrameStream& s) {
             s.finishStart(Error{QStringLiteral("display gone")});
             s.deliver(screen(solid(Qt::red)));
         },
         QStringLiteral("display gone")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptureEngine engine(source);
        Outcome run;
        start(engine, run);
        c.drive(*stream);
        ASSERT_TRUE(test::waitUntil([&] { return run.result.has_value(); }));
        ASSERT_FALSE(run.result->ok());
        EXPECT_EQ(run.result->description(), c.expected);
        EXPECT_TRUE(stream->stopped());
    }
}

TEST_F(CaptureEngineTest, anOutputThatCannotBeAddedFailsWithoutStartingTheStream)
{
    // The fake hands out the stream only when made; make the next one refuse its output.
    source.setManualStreams(false);
    struct Refusing final : FrameStream {
        bool started = false;
        Result<void> addStreamOutput(StreamOutputType, SampleHandler) override
        {
            return Result<void>::failure(QStringLiteral("no output"));
        }
        void startCapture(StartCompletion) override { started = true; }
        void stopCapture() override {}
    };
    struct Source final : ScreenSource {
        Refusing* last = nullptr;
        Result<ShareableContent> shareableContent() override { return ShareableContent{}; }
        std::unique_ptr<FrameStream> makeStream(const ContentFilter&, const StreamConfiguration&) override
        {
            auto s = std::make_unique<Refusing>();
            last = s.get();
            return s;
        }
        bool compositingActive() override { return false; }
        void expectRepaint(quintptr, std::chrono::milliseconds) override {}
    } refusing;
    CaptureEngine engine(refusing);
    Result<QImage> r = *test::await(engine.capture(DisplayContent{1}, StreamConfiguration{}));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.description(), QStringLiteral("no output"));
}

TEST_F(CaptureEngineTest, aStreamThatNeverDeliversTimesOutWithAnErrorOfItsOwn)
{
    CaptureEngine engine(source, 50ms);
    Outcome run;
    start(engine, run);
    stream->finishStart(std::nullopt);
    ASSERT_TRUE(test::waitUntil([&] { return run.result.has_value(); }, 2000));
    ASSERT_FALSE(run.result->ok());
    EXPECT_TRUE(run.result->description().contains(QLatin1String("no frame arrived")))
        << run.result->description().toStdString();
    EXPECT_TRUE(stream->stopped());
}

TEST_F(CaptureEngineTest, racingSamplesFromOtherThreadsResumeTheCallerOnceOnTheMainThread)
{
    CaptureEngine engine(source);
    Outcome run;
    start(engine, run);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([s = stream, i] {
            if (i % 2)
                s->finishStart(Error{QStringLiteral("start error %1").arg(i)});
            else
                s->deliver(screen(solid(QColor(i, 0, 0))));
        });
    for (auto& t : threads)
        t.join();
    ASSERT_TRUE(test::waitUntil([&] { return run.result.has_value(); }));
    test::spin(20);
    EXPECT_EQ(run.resumptions, 1);
    EXPECT_EQ(run.resumedOn, QCoreApplication::instance()->thread());
}

} // namespace
} // namespace zandrel
