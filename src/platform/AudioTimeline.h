// Time stamps for a stream of audio buffers whose source reports, for each buffer, when it was
// captured (by its latency), measurements that jitter by milliseconds and, while a sound
// server renegotiates its latency, run ahead of the sound for a second or two.
//
// Consecutive buffers continue each other's time by their sample count, so the sound stays
// whole. The count is moved to the measurements only when they agree with each other (their
// offset from the count has stayed within 3 ms over the last ten buffers) and differ from the
// count by more than 30 ms: a sound card clock drifting from the system's, a hole, the end of
// a renegotiation. At the start the buffers are held until the measurements agree (at most two
// seconds), then stamped backwards from them, so the first buffers are not stamped by the
// transient of the stream's own connection.
//
// Not thread-safe: one source thread feeds it.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

namespace zandrel::platform {

class AudioTimeline {
public:
    explicit AudioTimeline(int sampleRate);

    // One buffer of `frames`, measured to have started at `measured`, arriving at `now` (both
    // on the monotonic clock). Returns the times of the buffers released by it, oldest first:
    // nothing while the start is held, then every held buffer at once, then this buffer's.
    std::vector<std::chrono::nanoseconds> add(std::int64_t frames, std::chrono::nanoseconds measured,
                                              std::chrono::nanoseconds now);
    // A stretch the source lost: the timeline moves on by it.
    void skip(std::int64_t frames);

private:
    std::chrono::nanoseconds timeOf(std::int64_t offset) const;

    int m_rate;
    bool m_started = false;
    bool m_released = false;
    std::chrono::nanoseconds m_firstArrival{0};
    std::chrono::nanoseconds m_anchor{0}; // the time of offset 0
    std::int64_t m_offset = 0; // frames from the anchor to the next buffer
    std::deque<std::chrono::nanoseconds> m_recent; // measured minus counted, newest last
    std::vector<std::int64_t> m_held; // offsets of the buffers held at the start
};

} // namespace zandrel::platform
