// The start protocol and stopping of the threaded frame stream that the backends share.
#include "platform/ThreadedFrameStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>

namespace zandrel::platform {
namespace {

using namespace std::chrono_literals;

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

TEST(ThreadedFrameStream, offersScreenSamplesOnly)
{
    std::atomic<int> calls{0};
    ThreadedFrameStream stream(frames(calls), 1ms, QStringLiteral("test"));
    EXPECT_FALSE(stream.addStreamOutput(StreamOutputType::audio, [](const StreamSample&) {}).ok());
}

} // namespace
} // namespace zandrel::platform
