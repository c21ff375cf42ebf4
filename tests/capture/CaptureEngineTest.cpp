// The still engine against a scripted screen source: what the grab returns decides, the grab runs
// off the main thread and the caller resumes once on it, failures keep their text, the time-out
// and an abandoned capture drop what comes late, and a late grab keeps its source alive.
#include "capture/CaptureEngine.h"

#include "CaptureTestSupport.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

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

// A screen whose grab the test writes; streams are not its business.
struct ScriptedSource final : ScreenSource {
    std::function<Result<QImage>(const ContentFilter&, const StreamConfiguration&)> onGrab;
    std::atomic<int> grabs{0};
    std::atomic<QThread*> grabbedOn{nullptr};

    Result<ShareableContent> shareableContent() override { return ShareableContent{}; }
    Result<QImage> grab(const ContentFilter& filter, const StreamConfiguration& configuration) override
    {
        ++grabs;
        grabbedOn = QThread::currentThread();
        return onGrab(filter, configuration);
    }
    std::unique_ptr<FrameStream> makeStream(const ContentFilter&, const StreamConfiguration&) override
    {
        ADD_FAILURE() << "a still needs no stream";
        return nullptr;
    }
    bool compositingActive() override { return false; }
    void expectRepaint(quintptr, std::chrono::milliseconds, const QImage&) override {}
};

// Holds grabs until released.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void wait()
    {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    // False when the bound, which only a hang reaches, passed first.
    bool waitFor(std::chrono::milliseconds bound)
    {
        std::unique_lock lock(mutex);
        return opened.wait_for(lock, bound, [this] { return open; });
    }
    void release()
    {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

struct Outcome {
    std::optional<Result<QImage>> result;
    QThread* resumedOn = nullptr;
    int resumptions = 0;
};

void start(CaptureEngine& engine, Outcome& run, ContentFilter filter = DisplayContent{1})
{
    auto task = [](CaptureEngine& e, Outcome& r, ContentFilter f) -> QCoro::Task<> {
        StreamConfiguration configuration;
        configuration.width = 400;
        Result<QImage> out = co_await e.capture(f, configuration);
        r.resumedOn = QThread::currentThread();
        ++r.resumptions;
        r.result = std::move(out);
    };
    task(engine, run, filter);
}

TEST(CaptureEngineTest, theGrabOffTheMainThreadDecidesAndTheCallerResumesOnceOnIt)
{
    auto source = std::make_shared<ScriptedSource>();
    source->onGrab = [](const ContentFilter& filter, const StreamConfiguration& configuration) -> Result<QImage> {
        EXPECT_EQ(std::get<WindowContent>(filter).windowID, 77u);
        EXPECT_EQ(configuration.width, 400);
        QImage image = solid(Qt::red, QSize(400, 200));
        image.setDevicePixelRatio(2.0);
        return image;
    };
    CaptureEngine engine(source);
    Outcome run;
    start(engine, run, WindowContent{77});
    ASSERT_TRUE(test::waitUntil([&] { return run.result.has_value(); }));
    test::spin(20);
    EXPECT_EQ(run.resumptions, 1);
    EXPECT_EQ(run.resumedOn, QCoreApplication::instance()->thread());
    EXPECT_NE(source->grabbedOn.load(), QCoreApplication::instance()->thread())
        << "a grab waiting for a repaint must leave the main thread free to paint";
    ASSERT_TRUE(run.result->ok()) << run.result->description().toStdString();
    const QImage& image = run.result->value();
    EXPECT_EQ(image.size(), QSize(400, 200));
    EXPECT_EQ(image.devicePixelRatio(), 1.0) << "one point per pixel";
    EXPECT_EQ(image.pixel(0, 0), QColor(Qt::red).rgb());
}

TEST(CaptureEngineTest, failuresEndTheCaptureWithTheirOwnError)
{
    struct Case {
        const char* name;
        Result<QImage> grabbed;
        QString expected;
    };
    const std::vector<Case> cases = {
        {"the grab's own error", Result<QImage>::failure(QStringLiteral("window 0x4e no longer exists")),
         QStringLiteral("window 0x4e no longer exists")},
        {"an image that could not be made", QImage(), QStringLiteral("imageCreationFailed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_shared<ScriptedSource>();
        source->onGrab = [&](const ContentFilter&, const StreamConfiguration&) { return c.grabbed; };
        CaptureEngine engine(source);
        Result<QImage> r = *test::await(engine.capture(DisplayContent{1}, StreamConfiguration{}));
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.description(), c.expected);
    }
}

// The grab begins, the time-out ends the capture, the source's owner lets go, and only then does
// the grab return and read its source: the grab's own share keeps the source alive until it
// ends (a source freed under it reads as a heap-use-after-free under the address sanitizer).
TEST(CaptureEngineTest, aGrabPastItsTimeOutKeepsItsSourceAfterTheOwnerLetGo)
{
    Gate entered;
    Gate gate;
    Gate returned;
    auto source = std::make_shared<ScriptedSource>();
    const std::weak_ptr<ScriptedSource> watch = source;
    source->onGrab = [&, self = source.get()](const ContentFilter&, const StreamConfiguration&) -> Result<QImage> {
        entered.release();
        gate.wait();
        const int seen = self->grabs.load();
        returned.release();
        return solid(seen == 1 ? Qt::blue : Qt::red);
    };
    Outcome run;
    {
        CaptureEngine engine(source, 50ms);
        start(engine, run);
        // The main thread turns no event meanwhile, so the time-out cannot come first.
        ASSERT_TRUE(entered.waitFor(60s)) << "the grab never began";
        ASSERT_TRUE(test::waitUntil([&] { return run.result.has_value(); }, 60'000));
    }
    ASSERT_FALSE(run.result->ok());
    EXPECT_TRUE(run.result->description().contains(QLatin1String("no frame arrived")))
        << run.result->description().toStdString();

    source.reset();
    EXPECT_FALSE(watch.expired()) << "the grab under way holds no share of its source";
    gate.release();
    ASSERT_TRUE(returned.waitFor(60s));
    ASSERT_TRUE(test::waitUntil([&] { return watch.expired(); }, 60'000)) << "the ended grab kept its source";
    EXPECT_EQ(run.resumptions, 1) << "the late image reached the caller";
}

TEST(CaptureEngineTest, aCaptureWhoseEngineGoesResumesOnceWithItsOwnError)
{
    Gate gate;
    auto source = std::make_shared<ScriptedSource>();
    source->onGrab = [&](const ContentFilter&, const StreamConfiguration&) -> Result<QImage> {
        gate.wait();
        return solid(Qt::blue);
    };
    Outcome run;
    {
        CaptureEngine engine(source);
        start(engine, run);
        ASSERT_TRUE(test::waitUntil([&] { return source->grabs.load() == 1; }));
    }
    gate.release();
    ASSERT_TRUE(test::waitUntil([&] { return run.result.has_value(); }));
    test::spin(50);
    EXPECT_EQ(run.resumptions, 1);
    ASSERT_FALSE(run.result->ok());
    EXPECT_EQ(run.result->description(), QStringLiteral("the capture was abandoned"));
}

} // namespace
} // namespace zandrel
