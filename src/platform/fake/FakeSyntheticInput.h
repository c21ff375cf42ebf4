// Synthetic input that only records what was asked of it, with an optional reaction per
// scroll step (a test moves its fake content there) and the outcome each step reports. A step
// reports before scrollStep() returns.
#pragma once

#include "platform/SyntheticInput.h"

#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace zandrel::platform::fake {

class FakeSyntheticInput final : public SyntheticInput {
public:
    struct Scroll {
        QPointF location;
        int lines = 0;
        std::chrono::steady_clock::time_point deadline;
    };

    void setOnScroll(std::function<void(const Scroll&)> react) { m_onScroll = std::move(react); }
    // What the next steps report; by default the program read each click.
    void setOutcome(Result<Step> outcome) { m_outcome = std::move(outcome); }
    std::vector<Scroll> scrolls() const
    {
        std::lock_guard lock(m_mutex);
        return m_scrolls;
    }
    int scrollingEnded() const { return m_ended; }
    // Whether another window holds the pointer, until letGo().
    void setHeld(bool held) { m_held = held; }
    // Lets the pointer go: a waiting whenPointerFree() is told.
    void letGo()
    {
        m_held = false;
        if (auto done = std::exchange(m_whenFree, {}))
            done(true);
    }
    bool awaitsPointer() const { return bool(m_whenFree); }

    bool isAvailable() override { return true; }
    void scrollStep(QPointF location, int lines, std::chrono::steady_clock::time_point deadline, StepDone done) override
    {
        const Scroll scroll{location, lines, deadline};
        {
            std::lock_guard lock(m_mutex);
            m_scrolls.push_back(scroll);
        }
        if (m_onScroll)
            m_onScroll(scroll);
        done(m_outcome);
    }
    void whenPointerFree(std::function<void(bool held)> done) override
    {
        if (m_held)
            m_whenFree = std::move(done);
        else
            done(false);
    }
    void endScrolling() override { ++m_ended; }
    Result<void> warpPointer(QPointF location) override
    {
        m_pointer = location;
        return {};
    }
    Result<QPointF> pointerLocation() override { return m_pointer; }

private:
    mutable std::mutex m_mutex;
    std::vector<Scroll> m_scrolls;
    std::function<void(const Scroll&)> m_onScroll;
    Result<Step> m_outcome = Step::read;
    int m_ended = 0;
    bool m_held = false;
    std::function<void(bool)> m_whenFree;
    QPointF m_pointer;
};

} // namespace zandrel::platform::fake
