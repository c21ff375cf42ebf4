// Time stamps for a stream of audio buffers whose source reports, for each buffer, when it was
// captured (by its latency), measurements that jitter by milliseconds and, while a sound
// server renegotiates its latency, run ahead of the sound for a second or two.
//
// Consecutive buffers continue each other's time by their sample count, so the sound stays
// whole. The count is moved to the measurements when they differ from it by more than 30 ms
// and either
// - the source was silent for about that long before this buffer and the measurements leapt
//   by it from the previous buffer's (a suspended or moved output, a server that fell behind
//   and dropped sound without saying so): the sound after such a hole was captured after it,
//   and a count carried across it would put everything that follows early by the hole's
//   length. A late delivery leaps alike (a starved server's latency stands still while it
//   catches up), so the buffer is held until the next ones show which: sound that comes at its
//   pace follows a hole; sound that comes together, as much as the silence lasted, had only
//   waited, and the count stands; or
// - they agree with each other (their offsets from the count over the last ten buffers lie
//   within 3 ms, or within an eighth of the offset, since a loaded machine's measurements
//   jitter by more than 3 ms and a hole of half a second must not wait for a quiet moment)
//   and got there by a step (a measurement leapt by more than 30 ms from the previous one:
//   sound dropped while buffers kept coming) or by a creep too slow to be a walk (a sound
//   card clock drifting from the system's).
// A ramp (the measurements walking away while the server renegotiates its latency, 220 ms in
// 220 ms just after a monitor's stream connects) moves the count neither while it runs nor
// once it settles: the buffers came whole and at their pace, so moving the count would put
// silence into continuous sound. Its settled level becomes the reference later offsets are
// taken from.
// At the start the buffers are held until the measurements agree (at most two seconds), then
// stamped backwards from them, so the first buffers are not stamped by the transient of the
// stream's own connection.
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
    // nothing while the start (or a leap, until it is told from a late delivery) is held, then
    // every held buffer at once, then this buffer's.
    std::vector<std::chrono::nanoseconds> add(std::int64_t frames, std::chrono::nanoseconds measured,
                                              std::chrono::nanoseconds now);
    // A stretch the source lost: the timeline moves on by it.
    void skip(std::int64_t frames);

    // The measurement for a buffer at a stream's read position from the server's latency for it
    // at `now`: when that sound was heard. Usually the latency is its age; a monitor's stream
    // reads what its output has rendered but not yet played, so its latency can be negative
    // (`ahead`): the sound is heard that long after `now`. Read as zero, such sound was stamped
    // early by as much as the output's latency (tens of milliseconds against the picture).
    static std::chrono::nanoseconds heardAt(std::chrono::nanoseconds now, std::chrono::microseconds latency,
                                            bool ahead);

private:
    std::chrono::nanoseconds timeOf(std::int64_t offset) const;
    std::chrono::nanoseconds durationOf(std::int64_t frames) const;
    // A buffer after a suspected hole: held with the one that leapt until the two cases part.
    std::vector<std::chrono::nanoseconds> settleSuspect(std::int64_t offset, std::int64_t frames,
                                                        std::chrono::nanoseconds now);

    int m_rate;
    bool m_started = false;
    bool m_released = false;
    std::chrono::nanoseconds m_firstArrival{0};
    std::chrono::nanoseconds m_lastArrival{0};
    std::int64_t m_lastFrames = 0;
    std::chrono::nanoseconds m_lastMeasured{0};
    std::int64_t m_lastOffset = 0;
    std::chrono::nanoseconds m_anchor{0}; // the time of offset 0
    std::int64_t m_offset = 0; // frames from the anchor to the next buffer
    std::deque<std::chrono::nanoseconds> m_recent; // measured minus counted, newest last
    // The offset the measurements settled at after a ramp; the count keeps to it.
    std::chrono::nanoseconds m_baseline{0};
    std::deque<std::chrono::nanoseconds> m_medians; // the window's median, last eleven buffers
    // Buffers since a measurement leapt by more than 30 ms from the one before (a step), and
    // whether the median walked since it left the baseline (a ramp).
    std::int64_t m_sinceLeap = 1'000'000;
    bool m_walked = false;
    std::vector<std::int64_t> m_held; // offsets of the buffers held at the start or after a leap
    // A leap that may be a hole or a late delivery: the shift a hole would make, the silence
    // before it, when the buffer that leapt arrived and the frames delivered since (with it).
    bool m_suspect = false;
    std::chrono::nanoseconds m_suspectShift{0};
    std::chrono::nanoseconds m_suspectSilence{0};
    std::chrono::nanoseconds m_suspectArrival{0};
    std::int64_t m_suspectFrames = 0;
};

} // namespace zandrel::platform
