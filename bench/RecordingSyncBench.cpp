// Sound against picture in a real recording: a window turns white and a 1 kHz beep starts in
// the same instant, every two seconds, while the recorder records the window with the system's
// sound (X11 screen source, PulseAudio). The movie is read back and, for each flash, the beep's
// start is compared with the first white frame: the offset at the start, and how far it wanders
// by the end (the drift).
//
// The beep goes out through a pacat fed in real time (30 ms ahead), at a 20 ms latency, so the
// sound really plays the player's latency (as the server reports it) and those 30 ms after the
// flash is painted; the flash reaches a frame within a frame's time. Each track is printed
// against those moments, with the movie's time 0 taken from the writer. A machine too busy to
// feed the player in time delays the sound for real and shows as a growing sound error.
//
// With --gap MS the output is suspended for MS milliseconds half-way through (its monitor, and
// so the recording's sound, stops for that long, as when a sound device goes away or sleeps;
// the player is restarted after it): the beeps after the gap must stay where they played.
//
// Run: scripts/x-session -- build/bench/recording_sync_bench [seconds, default 20] [--gap MS]
//      (600 for the ten-minute drift figure)
#include "capture/ScreenSpace.h"
#include "platform/pulse/PulseAudioSource.h"
#include "platform/x11/X11ScreenSource.h"
#include "recording/MovieReader.h"
#include "recording/RecorderViewModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <utility>

using namespace zandrel;

namespace {

constexpr int kRate = 48000;
constexpr int kPeriodMs = 2000;
constexpr int kFlashMs = 200;
// How far ahead of the clock the player is fed: enough that a busy main thread does not let it
// run dry, little enough to count in the expectation.
constexpr int kAheadMs = 30;

class FlashWindow final : public QWidget {
public:
    FlashWindow() : QWidget(nullptr, Qt::FramelessWindowHint) {}
    void setLit(bool lit)
    {
        m_lit = lit;
        repaint();
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_lit ? Qt::white : Qt::black); }

private:
    bool m_lit = false;
};

// Feeds pacat with silence in real time, and a beep when asked.
class Speaker {
public:
    Speaker()
    {
        QObject::connect(&m_feed, &QTimer::timeout, [this] { feed(); });
        m_feed.setTimerType(Qt::PreciseTimer);
    }
    // Again after a stop: a new player, fed from its own start.
    bool start()
    {
        m_written = 0;
        m_beepFrom = -1;
        m_player.start(QStringLiteral("pacat"),
                       {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                        QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"),
                        QStringLiteral("--latency-msec=20")});
        if (!m_player.waitForStarted(5000))
            return false;
        m_clock.start();
        m_feed.start(5);
        return true;
    }
    void beep() { m_beepFrom = m_written; }
    void stop()
    {
        m_feed.stop();
        m_player.kill();
        m_player.waitForFinished(3000);
    }

private:
    void feed()
    {
        const std::int64_t due = m_clock.nsecsElapsed() * kRate / 1'000'000'000 + kRate * kAheadMs / 1000;
        if (due <= m_written)
            return;
        QByteArray pcm(int(due - m_written) * 2, Qt::Uninitialized);
        auto* s = reinterpret_cast<std::int16_t*>(pcm.data());
        for (std::int64_t i = m_written; i < due; ++i) {
            const std::int64_t k = i - m_beepFrom;
            const bool on = m_beepFrom >= 0 && k >= 0 && k < kRate * kFlashMs / 1000;
            *s++ = on ? std::int16_t(16000 * std::sin(2 * std::numbers::pi * 1000 * double(k) / kRate)) : 0;
        }
        m_player.write(pcm);
        m_written = due;
    }

    QProcess m_player;
    QElapsedTimer m_clock;
    QTimer m_feed;
    std::int64_t m_written = 0;
    std::int64_t m_beepFrom = -1;
};

// What the sound server says of the player's stream: how long written sound waits before it
// plays (the stream's buffer and the output's latency), in milliseconds, into out[index] once
// pactl answers. Asked without waiting: a main thread blocked on pactl stops the feed, the
// player runs dry, and every such underrun delays its sound for good (which read as the
// recording's sound error growing from flash to flash).
void askPlayerLatency(std::vector<double>& out, std::size_t index)
{
    auto* pactl = new QProcess;
    QObject::connect(pactl, &QProcess::finished, [pactl, &out, index] {
        double us = 0;
        for (const QString& line : QString::fromUtf8(pactl->readAllStandardOutput()).split(QLatin1Char('\n'))) {
            const QString t = line.trimmed();
            if (t.startsWith(QLatin1String("Buffer Latency:")) || t.startsWith(QLatin1String("Sink Latency:")))
                us += t.section(QLatin1Char(' '), 2, 2).toDouble();
        }
        out[index] = us / 1000;
        pactl->deleteLater();
    });
    pactl->start(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("sink-inputs")});
}

void suspendOutput(bool suspended)
{
    QProcess::execute(QStringLiteral("pactl"),
                      {QStringLiteral("suspend-sink"), QStringLiteral("@DEFAULT_SINK@"),
                       suspended ? QStringLiteral("1") : QStringLiteral("0")});
}

bool lit(const QImage& frame) { return qGray(frame.pixel(frame.width() / 2, frame.height() / 2)) > 128; }

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int seconds = argc > 1 ? std::max(6, std::atoi(argv[1])) : 20;
    int gapMs = 0;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--gap") == 0)
            gapMs = std::max(0, std::atoi(argv[i + 1]));
    auto opened = platform::x11::X11ScreenSource::open();
    if (!opened) {
        std::fprintf(stderr, "no X display: %s\n", qPrintable(opened.description()));
        return 1;
    }
    auto source = std::move(opened.value());
    source->setAudioSource(std::make_shared<platform::pulse::PulseAudioSource>());
    QTemporaryDir dir;

    FlashWindow window;
    window.setGeometry(200, 200, 320, 240);
    window.show();
    Speaker speaker;
    if (!speaker.start()) {
        std::fprintf(stderr, "pacat did not start\n");
        return 1;
    }
    // The output lowers its latency to the player's over a few seconds.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 4000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);

    QString saved;
    auto services = RecorderViewModel::defaultServices(*source);
    const QRectF area(window.geometry());
    services.selectArea = [area]() -> QCoro::Task<std::optional<QRectF>> {
        co_return ScreenSpace::fromQtGlobal(area, QGuiApplication::primaryScreen()->geometry());
    };
    services.moviesFolder = [&dir] { return dir.path(); };
    services.reveal = [&saved](const QString& path) { saved = path; };
    services.notify = [](const QString& message) { std::fprintf(stderr, "%s\n", qPrintable(message)); };
    RecorderViewModel model(std::move(services));
    model.toggleRecording();
    QElapsedTimer wait;
    wait.start();
    while (model.state() != RecorderViewModel::State::recording && wait.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (model.state() != RecorderViewModel::State::recording) {
        std::fprintf(stderr, "the recording did not start\n");
        return 1;
    }

    // Flashes at 1 s, 3 s, 5 s … of the recording.
    QElapsedTimer clock;
    clock.start();
    int flashes = 0;
    std::vector<double> latencies;
    std::vector<std::chrono::nanoseconds> painted; // when each flash was painted, monotonic
    // Half-way, between two flashes.
    qint64 gapAt = gapMs > 0 ? 1000 + qint64(seconds / 4) * kPeriodMs + kPeriodMs / 2 : -1;
    while (clock.elapsed() < seconds * 1000) {
        if (gapAt >= 0 && clock.elapsed() >= gapAt) {
            const qint64 at = std::exchange(gapAt, -1);
            speaker.stop();
            suspendOutput(true);
            QElapsedTimer gap;
            gap.start();
            while (gap.elapsed() < gapMs)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            suspendOutput(false);
            if (!speaker.start()) {
                std::fprintf(stderr, "pacat did not restart\n");
                return 1;
            }
            std::printf("output suspended for %d ms at %.3f s\n", gapMs, double(at) / 1000);
        }
        const qint64 at = 1000 + qint64(flashes) * kPeriodMs;
        if (clock.elapsed() >= at && at + kPeriodMs <= seconds * 1000) {
            window.setLit(true);
            speaker.beep();
            painted.push_back(std::chrono::steady_clock::now().time_since_epoch());
            ++flashes;
            latencies.push_back(std::nan(""));
            askPlayerLatency(latencies, latencies.size() - 1);
        }
        if (flashes > 0 && clock.elapsed() >= 1000 + qint64(flashes - 1) * kPeriodMs + kFlashMs)
            window.setLit(false);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    QElapsedTimer answers;
    answers.start();
    while (std::any_of(latencies.begin(), latencies.end(), [](double v) { return std::isnan(v); }) &&
           answers.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The movie's time 0 on the monotonic clock.
    const std::shared_ptr<RecordingAssetWriter> writer = model.assetWriter();
    const double sessionStart = writer->queue().sync([&] { return writer->sessionStart().seconds(); });
    model.toggleRecording();
    while (model.state() != RecorderViewModel::State::idle)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    speaker.stop();
    if (saved.isEmpty()) {
        std::fprintf(stderr, "no movie was saved\n");
        return 1;
    }

    const auto movie = MovieReader::read(saved);
    const auto sound = MovieReader::audio(saved);
    if (!movie || !sound) {
        std::fprintf(stderr, "cannot read the movie back\n");
        return 1;
    }
    const auto& frames = movie->first(MovieReader::Track::Kind::video)->presentationTimes;
    std::vector<double> offsets, errors, pictureDelays;
    for (int k = 0; k < flashes; ++k) {
        // The flash: the first white frame near its time; the beep: the first loud sample.
        const double around = 1.0 + k * kPeriodMs / 1000.0 - 0.5;
        double flash = -1;
        for (double t : frames) {
            if (t < around || t > around + 1.2)
                continue;
            const auto frame = MovieReader::videoFrame(saved, t - 1e-4);
            if (frame && lit(frame.value())) {
                flash = t;
                break;
            }
        }
        double beep = -1;
        for (std::size_t i = std::size_t(std::max(0.0, (around - sound->startSeconds) * kRate));
             i < sound->samples.size(); ++i) {
            const double t = sound->startSeconds + double(i) / kRate;
            if (t > around + 1.2)
                break;
            if (std::abs(sound->samples[i]) > 0.1f) {
                beep = t;
                break;
            }
        }
        // In the movie's time: when the flash was painted and when its beep really played (the
        // player's latency as the server reports it, and what the feed runs ahead).
        const double paintedAt = std::chrono::duration<double>(painted[std::size_t(k)]).count() - sessionStart;
        const double playedAt = paintedAt + (latencies[std::size_t(k)] + kAheadMs) / 1000;
        const double offset = flash >= 0 && beep >= 0 ? (beep - flash) * 1000 : std::nan("");
        if (!std::isnan(offset)) {
            offsets.push_back(offset);
            errors.push_back((beep - playedAt) * 1000);
            pictureDelays.push_back((flash - paintedAt) * 1000);
        }
        std::printf("flash %2d: painted %.3f s, picture %.3f s; played %.3f s, sound %.3f s; "
                    "sound - picture %+.0f ms, sound error %+.0f ms\n",
                    k, paintedAt, flash, playedAt, beep, offset, (beep - playedAt) * 1000);
    }
    if (errors.empty()) {
        std::printf("no flash could be measured\n");
        return 1;
    }
    // Each track against the clock: the picture shows a flash within a frame (33 ms) of its
    // painting; the sound error is how far the beep lies from when it really played.
    std::printf("sound - picture at the start: %+.0f ms; sound error at the start %+.0f ms, drift over %d s %+.0f ms; "
                "picture delay at the start %+.0f ms (reference: up to one frame, 33 ms)\n",
                offsets.front(), errors.front(), seconds, errors.back() - errors.front(), pictureDelays.front());
    return 0;
}
