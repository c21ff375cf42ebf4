// A presentation time as a rational number of seconds (value / timescale), so that a demo's
// 30-per-second clock is exact (tick n = n/30) while capture times keep the monotonic clock's
// nanoseconds. Times of different timescales compare exactly.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <utility>

namespace zandrel {

struct MediaTime {
    std::int64_t value = 0;
    std::int32_t timescale = 1; // > 0

    static MediaTime fromNanoseconds(std::chrono::nanoseconds time) { return MediaTime{time.count(), 1'000'000'000}; }

    double seconds() const { return double(value) / double(timescale); }

    // Whole seconds first, then the remainders cross-multiplied: both remainders lie below their
    // 31-bit timescales, so no product leaves 64 bits, whatever the values.
    friend std::strong_ordering operator<=>(MediaTime a, MediaTime b)
    {
        const auto [wholeA, restA] = split(a);
        const auto [wholeB, restB] = split(b);
        if (wholeA != wholeB)
            return wholeA <=> wholeB;
        return restA * b.timescale <=> restB * a.timescale;
    }
    friend bool operator==(MediaTime a, MediaTime b) { return (a <=> b) == std::strong_ordering::equal; }

private:
    // Floor division: the remainder is never negative.
    static std::pair<std::int64_t, std::int64_t> split(MediaTime t)
    {
        std::int64_t whole = t.value / t.timescale, rest = t.value % t.timescale;
        if (rest < 0) {
            --whole;
            rest += t.timescale;
        }
        return {whole, rest};
    }
};

} // namespace zandrel
