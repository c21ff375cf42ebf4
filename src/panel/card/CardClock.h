// The timers of the cards' auto-close. The card stack schedules one timer per card and drops it
// to cancel it; the real clock runs on Qt's timers in the main loop, tests run one by hand.
#pragma once

#include <functional>
#include <memory>

namespace zandrel {

// A pending timer; destroying it cancels it.
class CardTimer {
public:
    virtual ~CardTimer() = default;
};

class CardClock {
public:
    virtual ~CardClock() = default;

    // Calls `fire` once, on the main thread, after the given seconds.
    virtual std::unique_ptr<CardTimer> schedule(double seconds, std::function<void()> fire) = 0;
};

class QtCardClock : public CardClock {
public:
    std::unique_ptr<CardTimer> schedule(double seconds, std::function<void()> fire) override;
};

} // namespace zandrel
