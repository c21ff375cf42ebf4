// Fixtures of the recording tests: frames whose content says which frame they are, a sine tone
// in timed buffers, and running a main-thread coroutine to its end from a test.
#pragma once

#include "recording/RecordingAssetWriter.h"
#include "support/TestSupport.h"

#include <QByteArray>
#include <QImage>
#include <QPainter>
#include <qcoro/qcorotask.h>

#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <numbers>
#include <optional>

namespace zandrel::test {

// A dark frame with a white 16-pixel square whose left edge lies at 8 · index (wrapping).
inline QImage movingSquare(QSize size, int index)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(20, 30, 40));
    QPainter p(&image);
    p.fillRect(QRect((8 * index) % std::max(1, size.width() - 16), size.height() / 2 - 8, 16, 16), Qt::white);
    return image;
}

// `frames` stereo frames of a sine of `hz` at amplitude 0.5, continuing from frame `offset` of
// the tone, stamped at `at`.
inline RecordingAssetWriter::AudioSample toneBuffer(double hz, std::int64_t offset, int frames, MediaTime at)
{
    RecordingAssetWriter::AudioSample s;
    s.interleaved.resize(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const double phase = 2 * std::numbers::pi * hz * double(offset + i) / 48000.0;
        const auto v = float(0.5 * std::sin(phase));
        s.interleaved[std::size_t(2 * i)] = v;
        s.interleaved[std::size_t(2 * i + 1)] = v;
    }
    s.presentationTime = at;
    return s;
}

inline MediaTime ticks30(std::int64_t n) { return MediaTime{n, 30}; }

// How long a test waits for an event before it gives up: long enough that only an event that
// never comes fails the test, however loaded the machine (the writer's start took over 6 s on a
// machine at load 30); a wait returns as soon as its event has come.
inline constexpr int kEventBoundMs = 120'000;

inline bool waitForEvent(const std::function<bool()>& happened) { return waitUntil(happened, kEventBoundMs); }

// Runs a main-thread task to its end (bounded), turning the event loop.
template <typename T>
std::optional<T> runTask(QCoro::Task<T> task, int timeoutMs = kEventBoundMs)
{
    std::optional<T> out;
    auto wrapper = [](QCoro::Task<T> t, std::optional<T>& o) -> QCoro::Task<> { o = co_await std::move(t); };
    wrapper(std::move(task), out);
    waitUntil([&] { return out.has_value(); }, timeoutMs);
    return out;
}

// Holds a writer's queue until released, so that nothing is taken off it meanwhile.
class QueueGate {
public:
    explicit QueueGate(SerialQueue& queue) : m_queue(queue)
    {
        queue.async([this] {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_open; });
        });
    }
    // Waits until the queue has left the gate (and run what was queued behind it).
    ~QueueGate()
    {
        open();
        m_queue.sync([] {});
    }
    void open()
    {
        {
            std::lock_guard lock(m_mutex);
            m_open = true;
        }
        m_wake.notify_all();
    }

private:
    SerialQueue& m_queue;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_open = false;
};

// The same for a task without a result; true when it finished in time.
inline bool runTask(QCoro::Task<> task, int timeoutMs = kEventBoundMs)
{
    bool done = false;
    auto wrapper = [](QCoro::Task<> t, bool& d) -> QCoro::Task<> {
        co_await std::move(t);
        d = true;
    };
    wrapper(std::move(task), done);
    return waitUntil([&] { return done; }, timeoutMs);
}

// While it lives, no session bus and no opener on the path, as on a desktop without a file
// manager: a finished movie's folder cannot be shown.
class WithoutFileManager {
public:
    WithoutFileManager() : m_bus(qgetenv("DBUS_SESSION_BUS_ADDRESS")), m_path(qgetenv("PATH"))
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/zandrel-test-bus");
        qputenv("PATH", "/nonexistent");
    }
    ~WithoutFileManager()
    {
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_bus);
        qputenv("PATH", m_path);
    }
    WithoutFileManager(const WithoutFileManager&) = delete;
    WithoutFileManager& operator=(const WithoutFileManager&) = delete;

private:
    const QByteArray m_bus;
    const QByteArray m_path;
};

// The dominant frequency of a signal, from its zero crossings.
inline double zeroCrossingHz(const std::vector<float>& samples, std::size_t from, std::size_t to, int rate)
{
    int crossings = 0;
    for (std::size_t i = from + 1; i < to && i < samples.size(); ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    return crossings / 2.0 / (double(to - from) / rate);
}

} // namespace zandrel::test
