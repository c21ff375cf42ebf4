#include "capture/CaptureEngine.h"

#include "base/OneShot.h"
#include "capture/CaptureError.h"

#include <QThreadPool>
#include <QTimer>

#include <mutex>
#include <optional>

namespace zandrel {

using namespace platform;

namespace {

// Threads kept between stills, so a still costs no thread start; a pool rather than one thread,
// so a grab that outlived its time-out holds up no later capture. Never destroyed: a grab still
// running when the program exits must not be joined by a static destructor after the screen
// source it reads is gone.
QThreadPool& stillThreads()
{
    static auto* pool = new QThreadPool;
    return *pool;
}

} // namespace

struct CaptureEngine::State {
    std::mutex lock;
    std::optional<OneShot<Result<QImage>>::Resolver> continuation;

    // Any thread. The first call resolves; every later one is dropped.
    void complete(Result<QImage> result)
    {
        std::optional<OneShot<Result<QImage>>::Resolver> c;
        {
            std::lock_guard guard(lock);
            c = std::exchange(continuation, std::nullopt);
        }
        if (c)
            c->resolve(std::move(result));
    }

    // Whether someone still waits: a grab whose caller has gone or timed out is not begun.
    bool wanted()
    {
        std::lock_guard guard(lock);
        return continuation.has_value();
    }
};

CaptureEngine::CaptureEngine(std::shared_ptr<ScreenSource> source, std::chrono::milliseconds timeout)
    : m_source(std::move(source)), m_timeout(timeout), m_state(std::make_shared<State>())
{
}

CaptureEngine::~CaptureEngine()
{
    // A grab not yet begun is then skipped; one under way ends on its own share of the source.
    m_state->complete(Error{QStringLiteral("the capture was abandoned")});
}

QCoro::Task<Result<QImage>> CaptureEngine::capture(ContentFilter filter, StreamConfiguration configuration)
{
    if (!m_source)
        co_return Result<QImage>::failure(QStringLiteral("the screen source has no shared owner"));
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
    stillThreads().start([state = m_state, source = m_source, filter, configuration] {
        if (!state->wanted())
            return;
        Result<QImage> grabbed = source->grab(filter, configuration);
        if (!grabbed) {
            state->complete(std::move(grabbed));
            return;
        }
        QImage image = std::move(grabbed.value());
        if (image.isNull() || image.format() == QImage::Format_Invalid) {
            state->complete(toError(CaptureError::imageCreationFailed));
            return;
        }
        image.setDevicePixelRatio(1.0);
        state->complete(std::move(image));
    });
    Result<QImage> result = co_await shot;
    co_return result;
}

} // namespace zandrel
