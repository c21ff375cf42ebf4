// The system's sound from a real PulseAudio server (scripts/x-session starts one with a null
// sink): a tone played into the default output comes back from its monitor, stamped on the
// monotonic clock, continuously and from before the start returned; without a server, or without
// the client library, the start fails at once with the reason.
#include "platform/pulse/PulseAudioSource.h"

#include <QByteArray>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>
#include <thread>

namespace zandrel::platform {
namespace {

using namespace std::chrono_literals;

bool serverAnswers()
{
    QProcess info;
    info.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    return info.waitForFinished(5000) && info.exitStatus() == QProcess::NormalExit && info.exitCode() == 0;
}

std::chrono::nanoseconds monotonicNow() { return std::chrono::steady_clock::now().time_since_epoch(); }

bool threadNamed(const QString& name)
{
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && QString::fromUtf8(comm.readAll()).trimmed() == name)
            return true;
    }
    return false;
}

struct Received {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<AudioBuffer, std::chrono::nanoseconds>> buffers;
    std::size_t frames = 0;
};

TEST(PulseAudioSource, aTonePlayedIntoTheOutputComesBackStampedAndContinuous)
{
    if (!serverAnswers())
        GTEST_SKIP() << "needs a PulseAudio server (run under scripts/x-session)";
    // Eight seconds of a 1 kHz tone at half scale into the default output, recorded from its
    // monitor. Connecting lowers the output's latency, which takes the server a second once
    // sound flows; what follows is compared. The player's long default latency makes the start
    // wait for the first sound, so the tone outlasts the capture by far.
    QByteArray tone(384000 * 2, Qt::Uninitialized);
    auto* pcm = reinterpret_cast<std::int16_t*>(tone.data());
    for (int i = 0; i < 384000; ++i)
        pcm[i] = std::int16_t(16384 * std::sin(2 * std::numbers::pi * 1000 * i / 48000.0));
    QProcess player;
    player.start(QStringLiteral("pacat"),
                 {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                  QStringLiteral("--rate=48000"), QStringLiteral("--channels=1")});
    ASSERT_TRUE(player.waitForStarted(5000));
    player.write(tone);
    player.closeWriteChannel();
    while (player.bytesToWrite() > 0 && player.waitForBytesWritten(5000)) {}
    std::this_thread::sleep_for(300ms);

    Received got;
    std::atomic<int> failures{0};
    pulse::PulseAudioSource source;
    const auto before = monotonicNow();
    auto capture = source.start(
        [&](AudioBuffer buffer, std::chrono::nanoseconds at) {
            std::lock_guard lock(got.m);
            got.frames += buffer.interleaved.size() / 2;
            got.buffers.emplace_back(std::move(buffer), at);
            got.cv.notify_all();
        },
        [&](const Error&) { ++failures; }, QStringLiteral("audioQueue"));
    ASSERT_TRUE(capture.ok()) << capture.description().toStdString();
    const auto running = monotonicNow();
    EXPECT_TRUE(threadNamed(QStringLiteral("audioQueue")));
    std::this_thread::sleep_for(2500ms);
    capture.value().reset();
    const auto after = monotonicNow();
    const auto settled = running + 1500ms;
    player.kill();
    player.waitForFinished(10000);

    std::lock_guard lock(got.m);
    ASSERT_GE(got.frames, 24000u);
    ASSERT_GT(got.buffers.size(), 2u);
    EXPECT_EQ(failures, 0);
    // The start returns once sound arrives, so the sound covers whatever starts after it (a
    // recording's first frame): the output at its player's long latency sends the monitor
    // nothing for a while after the connection.
    EXPECT_LE(got.buffers.front().second, running);
    std::vector<float> left;
    int restamps = 0;
    for (std::size_t i = 0; i < got.buffers.size(); ++i) {
        const auto& [buffer, at] = got.buffers[i];
        EXPECT_EQ(buffer.channels, 2);
        EXPECT_EQ(buffer.sampleRate, 48000);
        EXPECT_GE(at, before - 1s);
        EXPECT_LE(at, after);
        if (at < settled)
            continue;
        if (i > 0 && got.buffers[i - 1].second >= settled) {
            const auto& [previous, previousAt] = got.buffers[i - 1];
            const auto expected = previousAt +
                std::chrono::nanoseconds(std::int64_t(previous.interleaved.size() / 2) * 1'000'000'000 / 48000);
            if (std::chrono::abs(at - expected) > 1us)
                ++restamps;
        }
        for (std::size_t k = 0; k < buffer.interleaved.size(); k += 2)
            left.push_back(buffer.interleaved[k]);
    }
    // Settled, a buffer continues its predecessor's time.
    EXPECT_LE(restamps, 1);
    // In what came back lies the tone: a stretch of 0.2 s at 1 kHz and about half scale.
    bool heard = false;
    for (std::size_t from = 0; from + 9600 <= left.size() && !heard; from += 4800) {
        int crossings = 0;
        float peak = 0;
        for (std::size_t k = from + 1; k < from + 9600; ++k) {
            crossings += (left[k - 1] < 0) != (left[k] < 0);
            peak = std::max(peak, std::abs(left[k]));
        }
        heard = std::abs(crossings / 2.0 / 0.2 - 1000) < 10 && peak > 0.3f && peak < 0.7f;
    }
    EXPECT_TRUE(heard) << "settled frames: " << left.size();
}

TEST(PulseAudioSource, withoutAServerTheStartFailsAtOnceWithTheReason)
{
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/zandrel-test/native");
    pulse::PulseAudioSource source;
    const auto started = std::chrono::steady_clock::now();
    auto capture =
        source.start([](AudioBuffer, std::chrono::nanoseconds) {}, [](const Error&) {}, QStringLiteral("audioQueue"));
    const auto took = std::chrono::steady_clock::now() - started;
    if (saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
    ASSERT_FALSE(capture.ok());
    EXPECT_TRUE(capture.description().startsWith(QStringLiteral("no sound server: ")))
        << capture.description().toStdString();
    EXPECT_LT(took, 1s);
}

// The client library is opened at the first start, not at launch: without it the recording is
// told why, and the process goes on.
TEST(PulseAudioSource, withoutTheClientLibraryTheStartFailsWithTheLoadersReason)
{
    pulse::PulseAudioSource source(QStringLiteral("@DEFAULT_MONITOR@"), QStringLiteral("libzandrel-absent-pulse.so.0"));
    auto capture =
        source.start([](AudioBuffer, std::chrono::nanoseconds) {}, [](const Error&) {}, QStringLiteral("audioQueue"));
    ASSERT_FALSE(capture.ok());
    EXPECT_TRUE(capture.description().startsWith(QStringLiteral("PulseAudio is not usable: ")))
        << capture.description().toStdString();
    EXPECT_TRUE(capture.description().contains(QStringLiteral("libzandrel-absent-pulse.so.0")))
        << capture.description().toStdString();
}

} // namespace
} // namespace zandrel::platform
