// Stamping audio buffers from jittery latency measurements: whole sound in steady state, one
// correction for a drifting clock or a settled renegotiation, none while it is under way, and a
// start held until the measurements agree.
#include "platform/AudioTimeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace zandrel::platform {
namespace {

using namespace std::chrono_literals;
using ns = std::chrono::nanoseconds;

constexpr std::int64_t kFrames = 960; // 20 ms at 48 kHz

// Feeds `count` buffers of 20 ms arriving 20 ms apart from `start`; each measured at its true
// start plus `error(i)`. Returns the times given out, in order.
std::vector<ns> feed(AudioTimeline& timeline, int count, ns start, const std::function<ns(int)>& error, int from = 0)
{
    std::vector<ns> out;
    for (int i = from; i < from + count; ++i) {
        const ns truth = start + i * 20ms;
        for (ns t : timeline.add(kFrames, truth + error(i), truth + 25ms))
            out.push_back(t);
    }
    return out;
}

// Jitter of up to ±1 ms that repeats every seven buffers.
ns jitter(int i) { return std::chrono::microseconds(((i * 37) % 7 - 3) * 300); }

TEST(AudioTimeline, steadyJitterNeverReachesTheTimesAndTheStartIsSetByAgreedMeasurements)
{
    AudioTimeline timeline(48000);
    const ns start = 100s;
    const std::vector<ns> times = feed(timeline, 200, start, jitter);
    ASSERT_EQ(times.size(), 200u);
    // Continuous: each follows the one before by exactly its length.
    for (std::size_t i = 1; i < times.size(); ++i)
        ASSERT_EQ(times[i] - times[i - 1], 20ms) << i;
    // And where the sound was, within the jitter.
    EXPECT_LE(std::chrono::abs(times[0] - start), 1ms);
}

TEST(AudioTimeline, theStartIsHeldUntilTheMeasurementsAgreeAtMostTwoSeconds)
{
    AudioTimeline timeline(48000);
    // Five buffers: not yet ten measurements to agree on.
    EXPECT_TRUE(feed(timeline, 5, 0s, jitter).empty());
    // A connection's transient: the first buffers measured 200 ms early, then right.
    AudioTimeline transient(48000);
    const std::vector<ns> times = feed(transient, 30, 10s, [](int i) -> ns { return i < 8 ? ns(-200ms) : ns(0); });
    ASSERT_EQ(times.size(), 30u);
    EXPECT_EQ(times[0], 10s); // stamped backwards from the agreed measurements, not by the transient
    EXPECT_EQ(times[29], 10s + 29 * 20ms);
    // Measurements that never agree release the held buffers after two seconds of arrivals.
    AudioTimeline wild(48000);
    EXPECT_TRUE(feed(wild, 100, 0s, [](int i) -> ns { return (i % 2) * 50ms; }).empty());
    EXPECT_EQ(feed(
                  wild, 1, 0s, [](int i) -> ns { return (i % 2) * 50ms; }, 100)
                  .size(),
              101u);
}

TEST(AudioTimeline, aDriftingClockIsCorrectedOnceItIsThirtyMillisecondsOff)
{
    AudioTimeline timeline(48000);
    // The card's clock runs one per cent fast (real ones: a hundredth of that): the
    // measurements fall behind the count by 0.2 ms a buffer.
    const std::vector<ns> times = feed(timeline, 300, 0s, [](int i) -> ns { return -i * 1ms / 5; });
    int jumps = 0;
    for (std::size_t i = 1; i < times.size(); ++i)
        if (times[i] - times[i - 1] != 20ms) {
            ++jumps;
            EXPECT_LE(std::chrono::abs(times[i] - times[i - 1] - 20ms), 35ms);
        }
    EXPECT_GE(jumps, 1);
    EXPECT_LE(jumps, 3);
    // Never further from the measurement than the threshold and the window allow.
    EXPECT_LE(std::chrono::abs(times.back() - (299 * 20ms - 299 * 1ms / 5)), 35ms);
}

TEST(AudioTimeline, aRenegotiationMovesTheTimesOnceWhenItHasSettled)
{
    AudioTimeline timeline(48000);
    const auto error = [](int i) -> ns {
        if (i < 40)
            return ns(0);
        if (i < 70)
            return (i - 40) * 10ms; // measurements running ahead for 30 buffers
        return 300ms;
    };
    const std::vector<ns> times = feed(timeline, 120, 0s, error);
    ASSERT_EQ(times.size(), 120u);
    std::vector<std::size_t> jumps;
    for (std::size_t i = 1; i < times.size(); ++i)
        if (times[i] - times[i - 1] != 20ms)
            jumps.push_back(i);
    ASSERT_EQ(jumps.size(), 1u);
    EXPECT_GE(jumps[0], 70u); // not while it moved
    EXPECT_EQ(times.back(), 119 * 20ms + 300ms);
}

// Sound that the source lost without a word: a suspended or moved output, a loaded server that
// fell behind. The measurements of a machine that got busy jitter by ±5 ms, more than the 3 ms
// a settled stream agrees within; the count carried across the loss would put everything after it early
// by the loss's length (the recording's sound out of step from then on).
TEST(AudioTimeline, soundLostUnannouncedIsPlacedWhereItWasCapturedDespiteJitter)
{
    const auto busy = [](int i) -> ns { return std::chrono::milliseconds((i * 37) % 11 - 5); };
    struct Case {
        const char* name;
        bool arrivalsPause; // nothing arrives during the loss, or buffers keep coming
        std::size_t settleWithin; // buffers after the loss until the times are right again
    };
    for (const Case c : {Case{"the source fell silent for the loss", true, 0},
                         Case{"buffers kept coming, the measurements jumped", false, 10}}) {
        SCOPED_TRACE(c.name);
        AudioTimeline timeline(48000);
        std::vector<ns> times = feed(timeline, 50, 0s, jitter);
        ASSERT_EQ(times.size(), 50u);
        const std::vector<ns> after = c.arrivalsPause
            ? feed(timeline, 100, 634ms, busy, 50)
            : feed(
                  timeline, 100, 0s, [&](int i) { return 634ms + busy(i); }, 50);
        ASSERT_EQ(after.size(), 100u);
        for (std::size_t k = c.settleWithin; k < after.size(); ++k)
            ASSERT_LE(std::chrono::abs(after[k] - (634ms + ns(std::int64_t(50 + k) * 20ms))), 10ms) << k;
        // The sound after the loss never overlaps the sound before it.
        EXPECT_GE(after.front(), times.back() + 20ms);
    }
}

TEST(AudioTimeline, aHoleMovesTheTimeOnByItsLength)
{
    AudioTimeline timeline(48000);
    std::vector<ns> times = feed(timeline, 20, 0s, [](int) { return ns(0); });
    timeline.skip(4800); // 100 ms lost
    const std::vector<ns> after = feed(
        timeline, 20, 100ms, [](int) { return ns(0); }, 20);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front(), 20 * 20ms + 100ms);
}

} // namespace
} // namespace zandrel::platform
