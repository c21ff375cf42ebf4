// The result of a coroutine a test starts, once the event loop has delivered it. Result has no
// empty state, which QCoro::waitFor needs, so the loop is turned here instead, for a bounded time.
#pragma once

#include "base/Result.h"
#include "support/TestSupport.h"

#include <qcoro/qcorotask.h>

#include <optional>

namespace zandrel::test {

// The task's result, or an error saying that none came within `timeoutMs`.
template <typename T>
Result<T> awaited(QCoro::Task<Result<T>> task, int timeoutMs = 20'000)
{
    std::optional<Result<T>> out;
    auto keep = [&out](QCoro::Task<Result<T>> t) -> QCoro::Task<> { out.emplace(co_await std::move(t)); };
    QCoro::Task<> running = keep(std::move(task));
    if (!waitUntil([&] { return out.has_value(); }, timeoutMs))
        return Error{QStringLiteral("no result within %1 s").arg(timeoutMs / 1000)};
    return std::move(*out);
}

} // namespace zandrel::test
