#include "platform/ThreadedFrameStream.h"

#include <pthread.h>

#include <condition_variable>
#include <mutex>

namespace zandrel::platform {

struct ThreadedFrameStream::Shared {
    Grab grab;
    std::chrono::milliseconds interval;
    QString threadName;
    SampleHandler screenHandler;

    std::mutex mutex;
    std::condition_variable wake;
    bool stopped = false;

    bool stopRequested()
    {
        std::lock_guard lock(mutex);
        return stopped;
    }

    void deliver(const StreamSample& sample)
    {
        if (screenHandler && !stopRequested())
            screenHandler(sample);
    }

    // Runs on the stream's thread. It holds this shared state, never the stream object, so the
    // stream may be destroyed from inside its own handler.
    void run(StartCompletion completion)
    {
        const QByteArray name = threadName.toUtf8().left(15);
        pthread_setname_np(pthread_self(), name.constData());
        bool first = true;
        while (!stopRequested()) {
            Result<void> grabbed = grab([&](const QImage& image) {
                if (first) {
                    first = false;
                    completion(std::nullopt);
                }
                deliver(StreamSample{StreamOutputType::screen, true, 1, image, true});
            });
            if (!grabbed) {
                if (first) {
                    completion(grabbed.error());
                    return;
                }
                deliver(StreamSample{StreamOutputType::screen, true, 1, std::nullopt});
            }
            std::unique_lock lock(mutex);
            wake.wait_for(lock, interval, [this] { return stopped; });
        }
    }
};

ThreadedFrameStream::ThreadedFrameStream(Grab grab, std::chrono::milliseconds interval, QString threadName)
    : m_shared(std::make_shared<Shared>())
{
    m_shared->grab = std::move(grab);
    m_shared->interval = std::max(interval, std::chrono::milliseconds(1));
    m_shared->threadName = std::move(threadName);
}

ThreadedFrameStream::~ThreadedFrameStream()
{
    stopCapture();
    if (!m_thread.joinable())
        return;
    if (m_thread.get_id() == std::this_thread::get_id())
        m_thread.detach();
    else
        m_thread.join();
}

Result<void> ThreadedFrameStream::addStreamOutput(StreamOutputType type, SampleHandler handler)
{
    if (type != StreamOutputType::screen)
        return Result<void>::failure(QStringLiteral("this stream delivers screen frames only"));
    if (m_thread.joinable())
        return Result<void>::failure(QStringLiteral("the stream is already running"));
    m_shared->screenHandler = std::move(handler);
    return {};
}

void ThreadedFrameStream::startCapture(StartCompletion completion)
{
    if (m_thread.joinable()) {
        completion(Error{QStringLiteral("the stream is already running")});
        return;
    }
    m_thread = std::thread(
        [shared = m_shared, completion = std::move(completion)]() mutable { shared->run(std::move(completion)); });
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
