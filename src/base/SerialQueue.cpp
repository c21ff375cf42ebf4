/*
 * Runs jobs one at a time on the worker thread the constructor starts. async() appends under the
 * mutex and wakes the worker, which takes jobs from the front. The destructor sets the stop flag
 * and joins only after the queue is empty.
 */
#include "base/SerialQueue.h"

#include <pthread.h>

namespace zandrel {

SerialQueue::SerialQueue(QString name) : m_name(std::move(name)), m_thread([this] { run(); }) {}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SerialQueue::async(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialQueue::run()
{
    // Linux thread names hold 15 bytes plus the terminator; a longer name makes the call fail.
    pthread_setname_np(pthread_self(), m_name.toUtf8().left(15).constData());
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            if (m_jobs.empty())
                return; // stopping, and every job given before has run
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Runs outside the lock, so a job may call async() without deadlocking.
        job();
    }
}

} // namespace zandrel
