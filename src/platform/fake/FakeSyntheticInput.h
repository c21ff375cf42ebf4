// Synthetic input that only records what was asked of it, with an optional reaction per
// scroll step (a test moves its fake content there).
#pragma once

#include "platform/SyntheticInput.h"

#include <functional>
#include <mutex>
#include <vector>

namespace zandrel::platform::fake {

class FakeSyntheticInput final : public SyntheticInput {
public:
    struct Scroll {
        QPointF location;
        int lines = 0;
    };

    void setOnScroll(std::function<void(const Scroll&)> react) { m_onScroll = std::move(react); }
    std::vector<Scroll> scrolls() const
    {
        std::lock_guard lock(m_mutex);
        return m_scrolls;
    }

    bool isAvailable() override { return true; }
    Result<void> scrollStep(QPointF location, int lines) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_scrolls.push_back(Scroll{location, lines});
        }
        if (m_onScroll)
            m_onScroll(Scroll{location, lines});
        return {};
    }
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
    QPointF m_pointer;
};

} // namespace zandrel::platform::fake
