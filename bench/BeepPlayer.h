// The sync bench's sound: a PulseAudio playback stream on its own threaded main loop that plays
// silence and, when asked, a 1 kHz beep, and tells for each beep when its first sample played at
// the sink on the monotonic clock (the clock the recorder stamps its captures with). A feeder
// that stalls or a stream that underruns delays the sound for real; the play-out time is read
// from the server's timing once the beep has played, so such a delay is measured, not guessed.
//
// The only file of the bench that sees libpulse: its flags (_REENTRANT) stay out of the bench's
// precompiled header.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zandrel::bench {

class BeepPlayer {
public:
    struct Beep {
        std::int64_t firstSample = -1; // in the stream, from its start; -1 until written
        // When the first sample is expected to play, as the stream's timing said when it was
        // written (monotonic).
        std::chrono::nanoseconds expected{0};
        // When it played at the sink (monotonic), once known: the earliest of the server's
        // accounts taken while it played.
        std::optional<std::chrono::nanoseconds> played;
        int accounts = 0;
        bool measured = false; // no more accounts to come
        // The stream underran between the beep's writing and its last account.
        bool underran = false;
        int underflowsBefore = 0;
        // The stream's own latency (written but not yet played) when the beep was written.
        std::chrono::microseconds latency{0};
    };

    BeepPlayer();
    ~BeepPlayer();
    BeepPlayer(const BeepPlayer&) = delete;
    BeepPlayer& operator=(const BeepPlayer&) = delete;

    // Connects and starts playing silence; the reason when it cannot.
    std::optional<std::string> open();
    // A beep starts at the next sample written. Returns its index in beeps().
    std::size_t beep();
    // The expected play-out of beep `index`, once it has been written into the stream.
    std::optional<std::chrono::nanoseconds> expected(std::size_t index);
    std::vector<Beep> beeps();
    int underflows();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

} // namespace zandrel::bench
