#include "capture/CaptureEngine.h"

#include "capture/CaptureError.h"
#include "capture/OneShot.h"

#include <QTimer>

#include <mutex>
#include <optional>

namespace zandrel {

using namespace platform;

struct CaptureEngine::State {
    std::mutex lock;
    std::shared_ptr<FrameStream> stream;
    std::optional<OneShot<Result<QImage>>::Resolver> continuation;

    // Any thread. The first call takes the continuation and the stream under the lock; every
    // later call finds no continuation and drops its result.
    void complete(Result<QImage> result)
    {
        std::optional<OneShot<Result<QImage>>::Resolver> c;
        std::shared_ptr<FrameStream> s;
        {
            std::lock_guard guard(lock);
            if (!continuation)
                return;
            c = std::exchange(continuation, std::nullopt);
            s = std::move(stream);
        }
        // Outside the lock, so no callback of the stream can wait on it.
        if (s)
            s->stopCapture();
        c->resolve(std::move(result));
    }

    void onSample(const StreamSample& sample)
    {
        if (sample.type != StreamOutputType::screen)
            return;
        if (!sample.isValid || sample.numSamples < 1)
            return;
        if (!sample.imageBuffer) {
            complete(toError(CaptureError::noImageBuffer));
            return;
        }
        // A buffer in memory the stream reuses is copied; one the sample may keep is shared.
        QImage image = sample.retainable ? *sample.imageBuffer : sample.imageBuffer->copy();
        if (image.isNull() || image.format() == QImage::Format_Invalid) {
            complete(toError(CaptureError::imageCreationFailed));
            return;
        }
        image.setDevicePixelRatio(1.0);
        complete(std::move(image));
    }
};

CaptureEngine::CaptureEngine(ScreenSource& source, std::chrono::milliseconds timeout)
    : m_source(source), m_timeout(timeout), m_state(std::make_shared<State>())
{
}

CaptureEngine::~CaptureEngine()
{
    // A capture still pending (its caller gone) stops its stream.
    m_state->complete(Error{QStringLiteral("the capture was abandoned")});
}

void CaptureEngine::begin(const ContentFilter& filter, const StreamConfiguration& configuration)
{
    std::shared_ptr<FrameStream> stream = m_source.makeStream(filter, configuration);
    std::weak_ptr<State> weak = m_state;
    Result<void> added = stream->addStreamOutput(StreamOutputType::screen, [weak](const StreamSample& sample) {
        if (auto state = weak.lock())
            state->onSample(sample);
    });
    if (!added) {
        m_state->complete(added.error());
        return;
    }
    {
        std::lock_guard guard(m_state->lock);
        m_state->stream = stream;
    }
    stream->startCapture([weak](std::optional<Error> error) {
        if (!error)
            return; // the result comes from the samples
        if (auto state = weak.lock())
            state->complete(std::move(*error));
    });
}

QCoro::Task<Result<QImage>> CaptureEngine::capture(ContentFilter filter, StreamConfiguration configuration)
{
    OneShot<Result<QImage>> shot;
    {
        std::lock_guard guard(m_state->lock);
        m_state->continuation = shot.resolver();
    }
    QTimer timeout;
    timeout.setSingleShot(true);
    const auto seconds = std::chrono::duration<double>(m_timeout).count();
    QObject::connect(&timeout, &QTimer::timeout, [state = m_state, seconds] {
        state->complete(Error{QStringLiteral("no frame arrived within %1 s").arg(seconds, 0, 'g', 3)});
    });
    timeout.start(m_timeout);
    begin(filter, configuration);
    Result<QImage> result = co_await shot;
    co_return result;
}

} // namespace zandrel
