// A real wheel passed through for scrolling tests: each step reports on the main thread once the
// test has seen the page ready for the capture to look, so that how soon a loaded machine paints
// the page never decides where a capture ends.
#pragma once

#include "platform/SyntheticInput.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <functional>
#include <utility>

namespace zandrel::test {

// The real wheel, passed through: each step reports on the main thread, once `settle` has seen
// its page ready for the capture to look.
class WheelThrough : public platform::SyntheticInput {
public:
    explicit WheelThrough(platform::SyntheticInput& wheel) : m_wheel(wheel) {}

    // Whether the capture waits to learn that the wheel's pointer is free.
    bool asksForFreePointer() const { return m_asking > 0; }

    bool isAvailable() override { return m_wheel.isAvailable(); }
    void scrollStep(QPointF location, int lines, std::chrono::steady_clock::time_point deadline, StepDone done) override
    {
        posting();
        m_wheel.scrollStep(location, lines, deadline, [this, done = std::move(done)](Result<Step> step) {
            QMetaObject::invokeMethod(
                qApp,
                [this, done, step] {
                    settle(step);
                    done(step);
                },
                Qt::QueuedConnection);
        });
    }
    void whenPointerFree(std::function<void(bool held)> done) override
    {
        ++m_asking;
        m_wheel.whenPointerFree([this, done = std::move(done)](bool held) {
            --m_asking;
            done(held);
        });
    }
    void endScrolling() override { m_wheel.endScrolling(); }
    Result<void> warpPointer(QPointF location) override { return m_wheel.warpPointer(location); }
    Result<QPointF> pointerLocation() override { return m_wheel.pointerLocation(); }

protected:
    // Before the step is posted, and once it has reported (on the main thread).
    virtual void posting() {}
    virtual void settle(const Result<Step>& step) = 0;

private:
    platform::SyntheticInput& m_wheel;
    std::atomic<int> m_asking = 0;
};

} // namespace zandrel::test
