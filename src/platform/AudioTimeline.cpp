#include "platform/AudioTimeline.h"

#include <algorithm>

namespace zandrel::platform {

namespace {

using namespace std::chrono_literals;

constexpr std::size_t kWindow = 10;
constexpr std::chrono::nanoseconds kAgreement = 3ms;
constexpr std::chrono::nanoseconds kRestamp = 30ms;
// A median moving by more than this over a window is walking (a ramp), not jitter or drift.
constexpr std::chrono::nanoseconds kWalk = 15ms;
constexpr std::chrono::nanoseconds kLongestHold = 2s;

} // namespace

AudioTimeline::AudioTimeline(int sampleRate) : m_rate(sampleRate) {}

std::chrono::nanoseconds AudioTimeline::timeOf(std::int64_t offset) const
{
    return m_anchor + std::chrono::nanoseconds(offset * 1'000'000'000 / m_rate);
}

std::vector<std::chrono::nanoseconds> AudioTimeline::add(std::int64_t frames, std::chrono::nanoseconds measured,
                                                         std::chrono::nanoseconds now)
{
    if (!m_started) {
        m_started = true;
        m_firstArrival = now;
        m_anchor = measured;
    }
    const std::int64_t offset = m_offset;
    m_offset += frames;
    // How long nothing came beyond the previous buffer's own length.
    const std::chrono::nanoseconds silent =
        now - m_lastArrival - std::chrono::nanoseconds(m_lastFrames * 1'000'000'000 / m_rate);
    m_lastArrival = now;
    m_lastFrames = frames;
    // How much further the measurement moved since the previous buffer than the count did.
    const std::chrono::nanoseconds leap =
        measured - m_lastMeasured - std::chrono::nanoseconds((offset - m_lastOffset) * 1'000'000'000 / m_rate);
    m_lastMeasured = measured;
    m_lastOffset = offset;
    m_recent.push_back(measured - timeOf(offset));
    if (m_recent.size() > kWindow)
        m_recent.pop_front();
    const auto [low, high] = std::minmax_element(m_recent.begin(), m_recent.end());
    std::vector<std::chrono::nanoseconds> sorted(m_recent.begin(), m_recent.end());
    std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
    const std::chrono::nanoseconds median = sorted[sorted.size() / 2];
    const bool full = m_recent.size() == kWindow;
    const bool agreedStrictly = full && *high - *low <= kAgreement;
    const bool agreed = full && *high - *low <= std::max(kAgreement, std::chrono::abs(median - m_baseline) / 8);

    std::vector<std::chrono::nanoseconds> out;
    if (!m_released) {
        m_held.push_back(offset);
        if (!agreedStrictly && now - m_firstArrival < kLongestHold)
            return out;
        // Released: when the measurements agree, the whole held run is set by them.
        if (agreedStrictly) {
            m_anchor += median;
            m_recent.clear();
        }
        m_released = true;
        for (std::int64_t held : m_held)
            out.push_back(timeOf(held));
        m_held.clear();
        return out;
    }
    // Offsets from here on are taken from the level the measurements settled at last.
    const std::chrono::nanoseconds off = m_recent.back() - m_baseline;
    const std::chrono::nanoseconds level = median - m_baseline;
    m_medians.push_back(median);
    if (m_medians.size() > kWindow + 1)
        m_medians.pop_front();
    // A buffer that merely arrives late leaps forward by its lateness. In a walk, whose
    // measurements move on by a buffer's length more than the count each buffer, a buffer 10 ms
    // late would leap past the threshold and make the walk's settled level a step: a walk of
    // 300 ms with one late buffer put 300 ms of silence into continuous sound.
    const std::chrono::nanoseconds stepped = leap > std::chrono::nanoseconds(0)
        ? std::max(leap - std::max(silent, std::chrono::nanoseconds(0)), std::chrono::nanoseconds(0))
        : leap;
    m_sinceLeap = std::chrono::abs(stepped) > kRestamp ? 0 : m_sinceLeap + 1;
    if (std::chrono::abs(level) <= kRestamp)
        m_walked = false;
    else
        m_walked = m_walked || (m_medians.size() > kWindow && std::chrono::abs(median - m_medians.front()) > kWalk);
    if (m_suspect)
        return settleSuspect(offset, frames, now);
    if (off > kRestamp && leap > kRestamp && silent + kRestamp >= off) {
        // Perhaps a hole: this buffer would have been captured when measured, not where the
        // count left off. (The measurements leapt at this buffer: during a ramp, which moves
        // them by a few milliseconds a buffer, a buffer that merely arrives late is no hole.)
        // A late delivery looks the same: a sound server starved on a loaded machine catches up
        // at once, and its latency, interpolated on a clock it keeps from running backwards,
        // stands still meanwhile, so the measurement leaps by the wait. Only what comes next
        // tells them apart: after a hole the sound comes at its pace, after a late delivery
        // what waited comes together. Held until then.
        m_suspect = true;
        m_suspectShift = off;
        m_suspectSilence = silent;
        m_suspectArrival = now;
        m_suspectFrames = frames;
        m_held.push_back(offset);
        return out;
    } else if (agreed && std::chrono::abs(level) > kRestamp) {
        if (m_sinceLeap <= std::int64_t(2 * kWindow) || !m_walked) {
            // A step (sound dropped or repeated while buffers kept coming: the measurements
            // leapt from one buffer to the next) or a slow drift crossing the threshold.
            m_anchor += level;
            m_recent.clear();
            m_medians.clear();
        } else {
            // The measurements walked away, a few milliseconds a buffer, while the sound
            // arrived whole and at its pace: a renegotiation ramp, however short, not a loss.
            // Moving the count would put silence into a continuous sound; the settled level
            // becomes the reference.
            m_baseline = median;
        }
        m_walked = false;
    }
    out.push_back(timeOf(offset));
    return out;
}

std::vector<std::chrono::nanoseconds> AudioTimeline::settleSuspect(std::int64_t offset, std::int64_t frames,
                                                                   std::chrono::nanoseconds now)
{
    const std::chrono::nanoseconds waited = now - m_suspectArrival;
    const std::chrono::nanoseconds held = durationOf(m_suspectFrames);
    m_suspectFrames += frames;
    m_held.push_back(offset);
    // The sound delivered since the leap covers the silence before it (within the threshold):
    // it was there all along, only late; the count stands.
    const bool late = durationOf(m_suspectFrames) + kRestamp >= m_suspectSilence;
    // This buffer came before half of what is held could have played: it waited with the rest,
    // the question stays open.
    if (!late && waited < held / 2)
        return {};
    if (!late) {
        // The sound came at its pace after the leap: a hole.
        m_anchor += m_suspectShift;
        m_recent.clear();
        m_medians.clear();
    }
    m_suspect = false;
    std::vector<std::chrono::nanoseconds> out;
    for (std::int64_t h : m_held)
        out.push_back(timeOf(h));
    m_held.clear();
    return out;
}

std::chrono::nanoseconds AudioTimeline::durationOf(std::int64_t frames) const
{
    return std::chrono::nanoseconds(frames * 1'000'000'000 / m_rate);
}

void AudioTimeline::skip(std::int64_t frames) { m_offset += frames; }

std::chrono::nanoseconds AudioTimeline::heardAt(std::chrono::nanoseconds now, std::chrono::microseconds latency,
                                                bool ahead)
{
    return ahead ? now + latency : now - latency;
}

} // namespace zandrel::platform
