// Stamping audio buffers from jittery latency measurements: whole sound in steady state and
// through a renegotiation, a correction for a drifting clock or lost sound, and a start held
// until the measurements agree; a monitor read ahead of its play-out.
#include "platform/AudioTimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// A renegotiation: the measurements run ahead of the sound for a while and settle elsewhere,
// while the buffers keep coming whole and at their pace. Nothing was lost, so the times stay
// continuous through it and after it (a move would put silence into the sound); a real hole
// after it still moves them by the hole's length.
TEST(AudioTimeline, aRenegotiationRampIsNeverFollowedButAHoleAfterItIs)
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
    for (std::size_t i = 1; i < times.size(); ++i)
        ASSERT_EQ(times[i] - times[i - 1], 20ms) << i;
    EXPECT_EQ(times.back(), 119 * 20ms);
    // Then the source falls silent for 200 ms: the buffer after it goes 200 ms on.
    const std::vector<ns> after = feed(timeline, 20, 0s, error, 130);
    ASSERT_EQ(after.size(), 20u);
    EXPECT_EQ(after.front(), 130 * 20ms);
    EXPECT_EQ(after.back(), 149 * 20ms);
}

// Short walks, as the session's server makes them when the stale latency it starts with is
// small: 5 ms buffers, the measurements walking 5 ms a buffer to 45 or 80 ms and settling
// within a window. Moving the count to them left 45-80 ms of silence in one recording of six.
TEST(AudioTimeline, aShortWalkSettlingWithinAWindowIsNoStep)
{
    for (const ns to : {45ms, 80ms}) {
        SCOPED_TRACE(to.count());
        AudioTimeline timeline(48000);
        std::vector<ns> times;
        for (int i = 0; i < 200; ++i) {
            const ns truth = 10s + i * 5ms;
            const ns walked = i < 30 ? ns(0) : std::min(to, ns((i - 30) * 5ms));
            for (ns t : timeline.add(240, truth + walked, truth + 1ms))
                times.push_back(t);
        }
        ASSERT_EQ(times.size(), 200u);
        for (std::size_t i = 1; i < times.size(); ++i)
            ASSERT_EQ(times[i] - times[i - 1], 5ms) << i;
    }
}

// Measurements recorded from the session's sound server just after a record stream of its
// null sink's monitor connected (buffers of 5 ms; microseconds from the first measurement):
// the first ones say the sound is 220 ms old, then they walk 10 ms a buffer for 44 buffers to
// settle at a quarter of a millisecond, while the buffers arrive every 5 ms. Nothing was lost
// (a capture of the same monitor beside it holds the tone unbroken), so the times must be
// too; following the walk once it settled put 219 ms of silence into every such recording.
TEST(AudioTimeline, theRecordedRampAfterAConnectionLeavesTheSoundWhole)
{
    struct Buffer {
        std::int64_t measuredUs, arrivalUs;
    };
    const Buffer trace[] = {
        {0, 223824},      {5001, 228372},   {10001, 236880},  {15002, 236977},  {20001, 239355},  {25002, 245182},
        {30002, 249594},  {35000, 256287},  {40000, 260119},  {45001, 264667},  {50002, 270577},  {55002, 275396},
        {60001, 279491},  {65001, 284324},  {70002, 289468},  {74987, 294863},  {80001, 299300},  {85002, 304293},
        {90002, 309210},  {95002, 314172},  {100002, 319204}, {110871, 325073}, {120242, 329444}, {130294, 334496},
        {140833, 340035}, {150148, 344350}, {160331, 349533}, {170398, 354600}, {180356, 359558}, {190270, 364472},
        {200026, 369228}, {210810, 375012}, {220091, 379293}, {230031, 384233}, {240267, 389469}, {250400, 394602},
        {260101, 399303}, {270029, 404231}, {279970, 409172}, {291064, 415266}, {300430, 419632}, {310106, 424308},
        {320039, 429241}, {330272, 434474}, {340378, 439580}, {350242, 444444}, {360121, 449323}, {370003, 454205},
        {380151, 459353}, {389961, 464163}, {400004, 469206}, {410073, 474275}, {420316, 479518}, {430170, 484372},
        {440160, 489362}, {450260, 494462}, {460193, 499395}, {470023, 504225}, {480420, 509622}, {491011, 515213},
        {499977, 519179}, {510072, 524274}, {520010, 529212}, {529987, 534189}, {539014, 539295}, {544014, 544372},
        {549014, 549476}, {554015, 555048}, {559014, 559153}, {564014, 564539}, {569014, 569280}, {574014, 574214},
        {579013, 579502}, {584014, 584639}, {589014, 589524}, {594015, 594629}, {599014, 599366}, {604014, 604228},
        {609014, 609283}, {614014, 614260}, {619014, 619291}, {624015, 624232}, {629014, 629502}, {634013, 635922},
        {639014, 639744}, {644014, 644639}, {649014, 649353}, {654014, 654433}, {659014, 660445}, {664014, 664239},
        {669014, 669355}, {674015, 674544}, {679014, 679412}, {684015, 684194}, {689014, 689341}, {694014, 694695},
        {699014, 699235}, {704014, 704226}, {709014, 710105}, {714014, 714214}, {719014, 719399}, {724014, 724432},
        {729014, 729226}, {734004, 734373}, {739015, 739291}, {744014, 744257}, {749014, 751311}, {754014, 755459},
        {759014, 759921}, {764013, 765510}, {769014, 769276}, {774014, 774341}, {779014, 780696}, {784015, 786320},
        {789015, 790207}, {794005, 794816}, {799014, 799455}, {804014, 804977}, {808990, 814937}, {814015, 815054},
    };
    // As recorded, and with one buffer early in the walk (35 ms off the count) arriving 10 ms
    // late, as a busy machine makes them: a late buffer in a walk is no hole either.
    for (const std::size_t late : {std::size(trace), std::size_t(27)}) {
        SCOPED_TRACE(late);
        AudioTimeline timeline(48000);
        std::vector<ns> times;
        for (std::size_t i = 0; i < std::size(trace); ++i)
            for (ns t : timeline.add(240, 50s + std::chrono::microseconds(trace[i].measuredUs),
                                     50s + std::chrono::microseconds(trace[i].arrivalUs) + (i == late ? 10ms : 0ms)))
                times.push_back(t);
        ASSERT_EQ(times.size(), std::size(trace));
        for (std::size_t i = 1; i < times.size(); ++i)
            ASSERT_EQ(times[i] - times[i - 1], 5ms) << i;
    }
}

// The same with the recording's 20 ms buffers, as the session's server makes it when a player
// holds the output at a long latency: the measurements say 295 ms for a second, then walk a
// buffer's length a buffer (20 ms) for fifteen buffers and settle. A buffer of the walk that
// arrives 11 ms late leaps 31 ms past the count; with or without it, the sound stays whole.
TEST(AudioTimeline, aWalkOfABuffersLengthABufferWithALateBufferIsNoStep)
{
    for (const int late : {-1, 55}) {
        SCOPED_TRACE(late);
        AudioTimeline timeline(48000);
        std::vector<ns> times;
        for (int i = 0; i < 150; ++i) {
            const ns truth = 20s + i * 20ms;
            const ns walked = i < 50 ? ns(0) : std::min(ns(300ms), ns((i - 49) * 20ms));
            const ns lateness = i == late ? ns(11ms) : ns(0);
            for (ns t : timeline.add(kFrames, truth + walked + lateness + jitter(i), truth + 295ms + lateness))
                times.push_back(t);
        }
        ASSERT_EQ(times.size(), 150u);
        for (std::size_t i = 1; i < times.size(); ++i)
            ASSERT_EQ(times[i] - times[i - 1], 20ms) << i;
    }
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
        int together; // buffers after the loss that arrive at once, with the last of them
        std::size_t settleWithin; // buffers after the loss until the times are right again
    };
    for (const Case c : {Case{"the source fell silent for the loss", true, 1, 0},
                         Case{"silent, and the first 60 ms after it came late", true, 3, 0},
                         Case{"buffers kept coming, the measurements jumped", false, 1, 10}}) {
        SCOPED_TRACE(c.name);
        AudioTimeline timeline(48000);
        std::vector<ns> times = feed(timeline, 50, 0s, jitter);
        ASSERT_EQ(times.size(), 50u);
        std::vector<ns> after;
        for (int i = 50; i < 150; ++i) {
            const ns truth = (c.arrivalsPause ? 634ms : 0ms) + i * 20ms;
            const ns arrival =
                std::max<ns>(truth, (c.arrivalsPause ? 634ms : 0ms) + (50 + c.together - 1) * 20ms) + 25ms;
            for (ns t : timeline.add(kFrames, truth + busy(i) + (c.arrivalsPause ? 0ms : 634ms), arrival))
                after.push_back(t);
        }
        ASSERT_EQ(after.size(), 100u);
        for (std::size_t k = c.settleWithin; k < after.size(); ++k)
            ASSERT_LE(std::chrono::abs(after[k] - (634ms + ns(std::int64_t(50 + k) * 20ms))), 10ms) << k;
        // The sound after the loss never overlaps the sound before it.
        EXPECT_GE(after.front(), times.back() + 20ms);
    }
}

// Measurements recorded from the session's sound server on a loaded machine (load 35; 20 ms
// buffers; microseconds from the first measurement): the server stalled for 114 ms, then
// delivered what it owed at once (six buffers within 0.3 ms, its own write index showing it
// had produced none of them before), while its latency, interpolated on a clock kept from
// running backwards, stood still, so the buffer after the stall was measured 114 ms after the
// one before it. Nothing was lost (the read index ran on without a hole), but taken for a hole
// it put 5120 samples of silence into the tone and everything after it late.
TEST(AudioTimeline, aLateDeliveryOfEverythingOwedIsNoHole)
{
    struct Buffer {
        std::int64_t measuredUs, arrivalUs;
    };
    const Buffer trace[] = {
        {0, 304171},        {20000, 320035},    {40002, 339221},    {59085, 358363},    {80001, 383337},
        {100001, 398887},   {120001, 419951},   {140001, 439470},   {160002, 458349},   {180002, 478263},
        {200001, 499189},   {220002, 517874},   {240001, 538226},   {260002, 557894},   {280002, 663618},
        {300003, 663743},   {320002, 663797},   {340003, 663907},   {360003, 664040},   {494389, 778426},
        {514547, 778584},   {534559, 778596},   {554570, 778607},   {574581, 778618},   {594683, 778720},
        {653915, 817952},   {673987, 818024},   {715913, 839950},   {760021, 864058},   {800155, 884192},
        {834568, 898605},   {878879, 922916},   {914599, 938636},   {954207, 958244},   {977948, 978845},
        {997948, 998772},   {1017948, 1018110}, {1037947, 1118255}, {1057949, 1118332}, {1077949, 1118345},
        {1097949, 1118356}, {1117948, 1122423}, {1137948, 1137881}, {1157947, 1157952}, {1177948, 1228105},
        {1197949, 1228142}, {1217949, 1228154}, {1237949, 1238280}, {1257948, 1314736}, {1277949, 1314782},
        {1297949, 1314797}, {1317948, 1325064}, {1337948, 1338562}, {1357948, 1370853}, {1377949, 1377871},
        {1397948, 1452842},
    };
    AudioTimeline timeline(48000);
    std::vector<ns> times;
    for (const Buffer& b : trace)
        for (ns t : timeline.add(kFrames, 70s + std::chrono::microseconds(b.measuredUs),
                                 70s + std::chrono::microseconds(b.arrivalUs)))
            times.push_back(t);
    ASSERT_EQ(times.size(), std::size(trace));
    for (std::size_t i = 1; i < times.size(); ++i)
        ASSERT_EQ(times[i] - times[i - 1], 20ms) << i;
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

// A monitor's stream reads what its output has rendered, which plays a while later: the server
// says so by a negative latency, and the sound is stamped when it is heard, as the picture is
// stamped when it is shown. Read as zero it was stamped early by the output's latency.
TEST(AudioTimeline, soundAMonitorReadsBeforeItPlaysIsStampedWhenItIsHeard)
{
    const struct {
        std::chrono::microseconds latency;
        bool ahead;
        ns heard;
    } cases[] = {
        {30000us, false, 10s - 30ms}, // captured a while ago (a microphone, a late read)
        {30000us, true, 10s + 30ms}, // rendered, not yet played (a monitor)
        {0us, false, 10s},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AudioTimeline::heardAt(10s, c.latency, c.ahead), c.heard) << c.latency.count() << " " << c.ahead;
}

} // namespace
} // namespace zandrel::platform
