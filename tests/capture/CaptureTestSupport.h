// Running a capture coroutine to its end from a test: turns the event loop until it is done.
#pragma once

#include "support/TestSupport.h"

#include <QImage>

#include <qcoro/qcorotask.h>

#include <optional>

namespace zandrel::test {

namespace detail {
template <typename T>
QCoro::Task<> store(QCoro::Task<T> task, std::optional<T>* out, bool* done)
{
    out->emplace(co_await std::move(task));
    *done = true;
}
inline QCoro::Task<> finish(QCoro::Task<> task, bool* done)
{
    co_await std::move(task);
    *done = true;
}
} // namespace detail

// Starts the task; `*done` becomes true when it ends.
inline void launch(QCoro::Task<> task, bool* done) { detail::finish(std::move(task), done); }

// The task's result; fails the test (and returns nothing) when it does not end in time.
template <typename T>
std::optional<T> await(QCoro::Task<T> task, int timeoutMs = 15000)
{
    std::optional<T> out;
    bool done = false;
    detail::store(std::move(task), &out, &done);
    waitUntil([&] { return done; }, timeoutMs);
    return out;
}

inline bool await(QCoro::Task<> task, int timeoutMs = 15000)
{
    bool done = false;
    detail::finish(std::move(task), &done);
    return waitUntil([&] { return done; }, timeoutMs);
}

// Rows in which the images differ (colour only); -1 when their sizes differ.
inline int differingRows(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int rows = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if ((a.pixel(x, y) & 0xffffff) != (b.pixel(x, y) & 0xffffff)) {
                ++rows;
                break;
            }
    return rows;
}

} // namespace zandrel::test
