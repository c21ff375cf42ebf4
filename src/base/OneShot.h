// A one-shot awaitable: the coroutine that awaits it is resumed exactly once, with the first
// value handed to its resolver, however many resolutions follow and from whichever thread.
//
// The resumption is always a queued invocation on the main thread, never inside resolve():
// the capture code's models and widgets live there, and a resolver called from an event handler
// (a mouse release over an overlay) must not run the rest of the flow, which dismisses that
// overlay, inside its own handler. Create the one-shot before starting what resolves it.
#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <memory>
#include <mutex>
#include <optional>

namespace zandrel {

template <typename T>
class OneShot {
    struct State {
        std::mutex mutex;
        std::optional<T> value;
        std::coroutine_handle<> waiting;
    };

    static void post(std::coroutine_handle<> h)
    {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
    }

public:
    class Resolver {
    public:
        // True when this call resolved the one-shot; false when it was resolved before.
        bool resolve(T value) const
        {
            std::coroutine_handle<> h;
            {
                std::lock_guard lock(m_state->mutex);
                if (m_state->value)
                    return false;
                m_state->value = std::move(value);
                h = std::exchange(m_state->waiting, {});
            }
            if (h)
                post(h);
            return true;
        }

    private:
        friend class OneShot;
        explicit Resolver(std::shared_ptr<State> s) : m_state(std::move(s)) {}
        std::shared_ptr<State> m_state;
    };

    OneShot() : m_state(std::make_shared<State>()) {}

    Resolver resolver() const { return Resolver(m_state); }

    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        bool ready = false;
        {
            std::lock_guard lock(m_state->mutex);
            ready = m_state->value.has_value();
            if (!ready)
                m_state->waiting = h;
        }
        if (ready)
            post(h);
    }
    T await_resume() { return std::move(*m_state->value); }

private:
    std::shared_ptr<State> m_state;
};

} // namespace zandrel
