// The fake screen's streams live on their own: a test may destroy the source while a stream it
// made still runs, and the stream goes on delivering the screen as it was.
#include "platform/fake/FakeScreenSource.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <vector>

namespace zandrel::platform::fake {
namespace {

using namespace std::chrono_literals;

TEST(FakeScreenSource, aStreamKeepsDeliveringAfterItsSourceIsDestroyed)
{
    const QColor screenColor(12, 34, 56);
    const QColor windowColor(200, 100, 50);
    struct Case {
        const char* name;
        ContentFilter filter;
        QColor expected;
    };
    const std::vector<Case> cases = {
        {"a display", DisplayContent{1}, screenColor},
        {"a window", WindowContent{7}, windowColor},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_unique<FakeScreenSource>();
        QImage frameBuffer(1920, 1080, QImage::Format_RGB32);
        frameBuffer.fill(screenColor);
        source->setFrameBuffer(frameBuffer);
        source->setWindows({FakeWindow{Window{7, QRectF(10, 10, 40, 30)}, windowColor}});

        StreamConfiguration configuration;
        configuration.minimumFrameInterval = 1ms;
        configuration.sourceRect = QRectF(0, 0, 8, 8);
        std::unique_ptr<FrameStream> stream = source->makeStream(c.filter, configuration);

        std::mutex mutex;
        std::condition_variable arrived;
        std::vector<QRgb> corners;
        ASSERT_TRUE(stream->addStreamOutput(StreamOutputType::screen, [&](const StreamSample& sample) {
            std::lock_guard lock(mutex);
            corners.push_back(sample.imageBuffer ? sample.imageBuffer->pixel(0, 0) : 0);
            arrived.notify_all();
        }));
        std::optional<Error> startError;
        source.reset();
        stream->startCapture([&](std::optional<Error> error) { startError = std::move(error); });

        std::unique_lock lock(mutex);
        const bool delivered = arrived.wait_for(lock, 5s, [&] { return corners.size() >= 3; });
        lock.unlock();
        stream->stopCapture();
        if (!delivered) {
            // A stream stuck on a dead source never ends: leave its thread to the process's exit.
            (void)stream.release();
            FAIL() << "no frames after the source was destroyed";
        }
        stream.reset();
        EXPECT_FALSE(startError);
        for (QRgb corner : corners)
            EXPECT_EQ(corner, c.expected.rgb());
    }
}

} // namespace
} // namespace zandrel::platform::fake
