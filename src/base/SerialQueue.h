// A serial queue: one worker thread running jobs in the order they were given. The thread is
// named after the queue (Linux keeps 15 bytes). sync() waits for its job; called on the queue's
// own thread it runs the job at once instead of waiting for itself.
#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <type_traits>

namespace zandrel {

class SerialQueue {
public:
    explicit SerialQueue(QString name);
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    void async(std::function<void()> job);

    template <typename F>
    auto sync(F&& job) -> std::invoke_result_t<F>
    {
        using R = std::invoke_result_t<F>;
        if (std::this_thread::get_id() == m_thread.get_id())
            return job();
        std::packaged_task<R()> task(std::forward<F>(job));
        auto future = task.get_future();
        async([&task] { task(); });
        return future.get();
    }

private:
    void run();

    QString m_name;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace zandrel
