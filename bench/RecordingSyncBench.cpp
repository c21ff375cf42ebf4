// Sound against picture in a real recording: every two seconds a window turns white and a
// 1 kHz beep plays, while the recorder records the window with the system's sound (X11 screen
// source, PulseAudio monitor of the default output). The movie is read back and each track is
// compared with what really happened:
// - the picture: the first white frame against the moment the flash was painted;
// - the sound: the beep's start in the movie against the moment its first sample played at the
//   sink, which the player (bench/BeepPlayer, a playback stream of this process) learns from
//   the server's own timing once the beep has played, so a player that stalled or a stream
//   that underran moves the expectation with the sound.
// The flash is painted when the player expects its beep to play, so the two are made together;
// what a viewer sees is the sound's error less the picture's. Printed: the offset at the start
// and its drift by the end (medians of five flashes), each beside its target, with references
// from the same run: the picture's own delay (a frame is 33 ms), the player's reported latency
// and how well it foretold the play-out. The picture's error alone scatters over a frame, so
// the line fitted through every flash is the steadier drift figure; the sound's error shows the
// output's clock against the monotonic one (the test session's null sink can run ~20 ppm fast,
// as sound cards do), which the recorder follows by its sample count until it is 30 ms off.
//
// With --gap MS the output is suspended for MS milliseconds half-way through (its monitor, and
// so the recording's sound, stops for that long, as when a sound device goes away or sleeps):
// the beeps after the gap must stay where they played.
//
// Run: scripts/x-session -- build/bench/recording_sync_bench [seconds, default 20] [--gap MS]
//      (600 for the ten-minute drift figure)
#include "BeepPlayer.h"
#include "BenchRecorder.h"
#include "capture/ScreenSpace.h"
#include "platform/pulse/PulseAudioSource.h"
#include "platform/x11/screen/X11ScreenSource.h"
#include "recording/MovieReader.h"
#include "recording/RecorderViewModel.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

using namespace zandrel;
using namespace std::chrono_literals;

namespace {

constexpr int kPeriodMs = 2000;
constexpr int kFlashMs = 200;
constexpr double kTargetMs = 40;
// Flashes in a median at the start and at the end of the run.
constexpr std::size_t kWindow = 5;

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

std::chrono::nanoseconds now() { return std::chrono::steady_clock::now().time_since_epoch(); }

double seconds(std::chrono::nanoseconds t) { return std::chrono::duration<double>(t).count(); }

// Runs the event loop for `ms` without spinning: the bench's own busy loop would be load the
// recorder has to share the machine with.
void idle(std::chrono::milliseconds ms)
{
    const auto until = now() + ms;
    while (now() < until) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(1ms);
    }
}

void suspendOutput(bool suspended)
{
    QProcess::execute(QStringLiteral("pactl"),
                      {QStringLiteral("suspend-sink"), QStringLiteral("@DEFAULT_SINK@"),
                       suspended ? QStringLiteral("1") : QStringLiteral("0")});
}

// Each frame's time and the brightness of the movie's middle (0-255), from one decoding pass
// of ffmpeg: MovieReader decodes from the start for every frame asked of it, which over ten
// minutes of movie and hundreds of flashes takes far longer than the recording. -copyts keeps
// the file's own times, the ones MovieReader reports.
struct Shade {
    double time = 0;
    double luma = 0;
};

std::vector<Shade> shades(const QString& path)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-copyts"),
                  QStringLiteral("-i"), path, QStringLiteral("-an"), QStringLiteral("-vf"),
                  QStringLiteral("crop=8:8:(iw-8)/2:(ih-8)/2,signalstats,"
                                 "metadata=mode=print:key=lavfi.signalstats.YAVG:file=-"),
                  QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    if (!ffmpeg.waitForFinished(-1) || ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg could not read the movie: %s\n", ffmpeg.readAllStandardError().constData());
        return {};
    }
    // "frame:12   pts:36000   pts_time:0.4" then "lavfi.signalstats.YAVG=16.0".
    std::vector<Shade> out;
    for (const QByteArray& line : ffmpeg.readAllStandardOutput().split('\n')) {
        if (const qsizetype at = line.indexOf("pts_time:"); at >= 0)
            out.push_back({line.mid(at + 9).trimmed().toDouble(), -1});
        else if (line.startsWith("lavfi.signalstats.YAVG=") && !out.empty())
            out.back().luma = line.mid(23).trimmed().toDouble();
    }
    std::sort(out.begin(), out.end(), [](const Shade& a, const Shade& b) { return a.time < b.time; });
    return out;
}

double median(std::vector<double> v)
{
    v.erase(std::remove_if(v.begin(), v.end(), [](double x) { return std::isnan(x); }), v.end());
    if (v.empty())
        return std::nan("");
    const auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    if (v.size() % 2)
        return *mid;
    return (*mid + *std::max_element(v.begin(), mid)) / 2;
}

// One flash and its beep, in the movie's time (seconds).
struct Pair {
    double painted = 0; // when the window was painted white
    double played = std::nan(""); // when the beep's first sample played at the sink
    double expected = std::nan(""); // when the player expected it to
    double latencyMs = std::nan(""); // the player's reported latency then
    bool underran = false; // the player ran dry around the beep
    double picture = std::nan(""); // the first white frame
    double sound = std::nan(""); // the beep's first loud sample
    double pictureError() const { return (picture - painted) * 1000; }
    double soundError() const { return (sound - played) * 1000; }
    // What a viewer sees of a flash and a beep made together: the sound's lag behind the picture.
    double offset() const { return soundError() - pictureError(); }
};

std::vector<double> column(const std::vector<Pair>& pairs, std::size_t from, std::size_t to,
                           double (Pair::*value)() const)
{
    std::vector<double> out;
    for (std::size_t i = from; i < std::min(to, pairs.size()); ++i)
        out.push_back((pairs[i].*value)());
    return out;
}

// How much `value` changes over the pairs' span along a least-squares line: every flash
// counts, so one frame's phase at either end does not decide the drift.
double trend(const std::vector<Pair>& pairs, double (Pair::*value)() const)
{
    double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Pair& p : pairs) {
        const double y = (p.*value)();
        if (std::isnan(y))
            continue;
        n += 1;
        sx += p.painted;
        sy += y;
        sxx += p.painted * p.painted;
        sxy += p.painted * y;
    }
    const double spread = n * sxx - sx * sx;
    if (n < 2 || spread <= 0)
        return std::nan("");
    return (n * sxy - sx * sy) / spread * (pairs.back().painted - pairs.front().painted);
}

const char* verdict(double ms) { return std::abs(ms) < kTargetMs ? "met" : "MISSED"; }

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int runSeconds = argc > 1 ? std::max(12, std::atoi(argv[1])) : 20;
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
    bench::BeepPlayer player;
    if (const auto why = player.open()) {
        std::fprintf(stderr, "the player did not start: %s\n", why->c_str());
        return 1;
    }
    // The output settles its latency to its streams' over a few seconds.
    idle(4s);

    const auto recorder = bench::startRecorder(
        *source, ScreenSpace::fromQtGlobal(QRectF(window.geometry()), QGuiApplication::primaryScreen()->geometry()),
        dir.path(), [] { idle(5ms); });
    if (!recorder->model)
        return 1;
    RecorderViewModel& model = *recorder->model;
    const QString& saved = recorder->saved;

    // A beep is asked for at about 1 s, 3 s, 5 s … of the recording; its flash is painted when
    // the player expects the beep to play.
    QElapsedTimer clock;
    clock.start();
    std::vector<std::pair<std::size_t, std::chrono::nanoseconds>> painted; // beep, when painted
    bool waiting = false; // for the play-out of beep `asked`, to paint its flash
    std::size_t asked = 0;
    QElapsedTimer askedFor;
    qint64 litAt = -1;
    int flashes = 0;
    // Half-way, between two flashes.
    qint64 gapAt = gapMs > 0 ? 1000 + qint64(runSeconds / 4) * kPeriodMs + kPeriodMs / 2 : -1;
    std::chrono::nanoseconds gapStart{0};
    while (clock.elapsed() < runSeconds * 1000 || waiting) {
        if (gapAt >= 0 && !waiting && clock.elapsed() >= gapAt) {
            const qint64 at = std::exchange(gapAt, -1);
            gapStart = now();
            suspendOutput(true);
            idle(std::chrono::milliseconds(gapMs));
            suspendOutput(false);
            std::printf("output suspended for %d ms at %.3f s\n", gapMs, double(at) / 1000);
        }
        // Each flash a few milliseconds later in the frame interval than the one before, so
        // five flashes in a row meet the capture's frames at spread-out phases.
        const qint64 at = 1000 + qint64(flashes) * kPeriodMs + (flashes * 7) % 33;
        if (!waiting && clock.elapsed() >= at && at + kPeriodMs <= runSeconds * 1000) {
            asked = player.beep();
            waiting = true;
            askedFor.restart();
            ++flashes;
        }
        std::chrono::nanoseconds nap = 1ms;
        if (waiting) {
            const auto due = player.expected(asked);
            if ((due && now() >= *due) || askedFor.elapsed() > 1000) {
                window.setLit(true);
                painted.emplace_back(asked, now());
                waiting = false;
                litAt = clock.elapsed();
            } else if (due) {
                nap = std::min(nap, *due - now());
            }
        }
        if (litAt >= 0 && clock.elapsed() >= litAt + kFlashMs) {
            window.setLit(false);
            litAt = -1;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        std::this_thread::sleep_for(nap);
    }
    // The last beep's play-out is known a little after it played.
    QElapsedTimer answers;
    answers.start();
    auto beeps = player.beeps();
    while (std::any_of(beeps.begin(), beeps.end(), [](const auto& b) { return !b.measured; }) &&
           answers.elapsed() < 3000) {
        idle(20ms);
        beeps = player.beeps();
    }
    // The movie's time 0 on the monotonic clock.
    const std::shared_ptr<RecordingAssetWriter> writer = model.assetWriter();
    const double sessionStart = writer->queue().sync([&] { return writer->sessionStart().seconds(); });
    model.toggleRecording();
    while (model.state() != RecorderViewModel::State::idle)
        idle(5ms);
    if (saved.isEmpty()) {
        std::fprintf(stderr, "no movie was saved\n");
        return 1;
    }

    const auto frames = shades(saved);
    const auto sound = MovieReader::audio(saved);
    if (frames.empty() || !sound) {
        std::fprintf(stderr, "cannot read the movie back\n");
        return 1;
    }
    std::vector<Pair> pairs;
    for (const auto& [index, when] : painted) {
        const auto& b = beeps[index];
        Pair p;
        p.painted = seconds(when) - sessionStart;
        if (b.played)
            p.played = seconds(*b.played) - sessionStart;
        p.expected = seconds(b.expected) - sessionStart;
        p.latencyMs = double(b.latency.count()) / 1000;
        p.underran = b.underran;
        // The flash: the first white frame from a little before the paint (a picture earlier
        // than its paint shows as a negative error); the beep: the first loud sample around it.
        for (auto f = std::lower_bound(frames.begin(), frames.end(), p.painted - 0.1,
                                       [](const Shade&a, double t) { return a.time < t; });
             f != frames.end() && f->time < p.painted + 1.0; ++f) {
            if (f->luma > 128) {
                p.picture = f->time;
                break;
            }
        }
        const double from = p.painted - 0.5;
        for (auto i = std::size_t(std::max(0.0, (from - sound->startSeconds) * sound->sampleRate));
             i < sound->samples.size(); ++i) {
            const double t = sound->startSeconds + double(i) / sound->sampleRate;
            if (t > p.painted + 1.0)
                break;
            if (std::abs(sound->samples[i]) > 0.1f) {
                p.sound = t;
                break;
            }
        }
        if (pairs.empty() && !std::isnan(p.picture)) {
            // The first flash once more through MovieReader (early in the movie, so cheap): the
            // two readers must agree on the frame and on the one before it.
            const auto white = std::lower_bound(frames.begin(), frames.end(), p.picture,
                                                [](const Shade& a, double t) { return a.time < t; });
            const double previous = white == frames.begin() ? 0 : std::prev(white)->time;
            auto grey = [&](double t) {
                const auto frame = MovieReader::videoFrame(saved, t - 1e-4);
                return frame ? qGray(frame->pixel(frame->width() / 2, frame->height() / 2)) : -1;
            };
            const int lit = grey(p.picture), before = grey(previous);
            const bool agree = lit > 128 && before >= 0 && before <= 128;
            std::printf("first white frame at %.4f s (grey %d, the frame before at %.4f s grey %d by MovieReader): "
                        "the readers %s\n",
                        p.picture, lit, previous, before, agree ? "agree" : "DISAGREE");
        }
        std::printf("flash %3zu at %7.3f s: picture %+6.1f ms after the paint, sound %+6.1f ms after the "
                    "play-out, sound - picture %+6.1f ms (in the movie %+6.1f ms); played %+5.1f ms from "
                    "the paint, %+5.1f ms from the player's expectation, its latency %.1f ms%s\n",
                    pairs.size(), p.painted, p.pictureError(), p.soundError(), p.offset(), (p.sound - p.picture) * 1000,
                    (p.played - p.painted) * 1000, (p.played - p.expected) * 1000, p.latencyMs,
                    p.underran ? " (the player underran)" : "");
        pairs.push_back(p);
    }
    const auto measured =
        std::count_if(pairs.begin(), pairs.end(), [](const Pair& p) { return !std::isnan(p.offset()); });
    if (measured < 2) {
        std::printf("no flash could be measured\n");
        return 1;
    }
    const std::size_t n = pairs.size();
    const std::size_t w = std::min(kWindow, n / 2);
    auto startOf = [&](double (Pair::*value)() const) { return median(column(pairs, 0, w, value)); };
    auto endOf = [&](double (Pair::*value)() const) { return median(column(pairs, n - w, n, value)); };
    const double offset = startOf(&Pair::offset);
    const double drift = endOf(&Pair::offset) - offset;
    const double span = pairs[n - 1].painted - pairs[0].painted;
    std::printf("\n%zu flashes over %.0f s, %lld measured; medians of %zu flashes at the start and at the end\n", n,
                span, static_cast<long long>(measured), w);
    std::printf("offset at the start (sound - picture): %+.1f ms  (target: under %.0f ms, %s)\n", offset, kTargetMs,
                verdict(offset));
    std::printf("drift over %.0f s: %+.1f ms  (target: under %.0f ms, %s)\n", span, drift, kTargetMs, verdict(drift));
    std::printf("  sound error: %+.1f ms at the start, %+.1f ms at the end; picture error: %+.1f ms, %+.1f ms\n",
                startOf(&Pair::soundError), endOf(&Pair::soundError), startOf(&Pair::pictureError),
                endOf(&Pair::pictureError));
    std::printf("  along a straight line through every flash: sound - picture %+.1f ms, sound error %+.1f ms, "
                "picture error %+.1f ms over the run\n",
                trend(pairs, &Pair::offset), trend(pairs, &Pair::soundError), trend(pairs, &Pair::pictureError));
    if (gapMs > 0) {
        const double gapAtMovie = seconds(gapStart) - sessionStart;
        const auto after = std::size_t(
            std::find_if(pairs.begin(), pairs.end(), [&](const Pair& p) { return p.painted > gapAtMovie; }) -
            pairs.begin());
        const std::size_t g = std::min({kWindow, after, n - after});
        if (g > 0) {
            // The sound's own error says whether the recording kept the beeps where they played;
            // the difference also carries the picture's scatter over a frame.
            auto change = [&](double (Pair::*value)() const) {
                return median(column(pairs, after, after + g, value)) - median(column(pairs, after - g, after, value));
            };
            std::printf("across the %d ms gap at %.1f s (medians of %zu flashes each side): sound - picture "
                        "%+.1f ms, sound error %+.1f ms\n",
                        gapMs, gapAtMovie, g, change(&Pair::offset), change(&Pair::soundError));
        }
    }
    // References from the same run.
    std::vector<double> latency, foretold, pictureAll;
    int underran = 0;
    for (const Pair& p : pairs) {
        underran += p.underran ? 1 : 0;
        latency.push_back(p.latencyMs);
        foretold.push_back(std::abs(p.played - p.expected) * 1000);
        pictureAll.push_back(p.pictureError());
    }
    std::printf(
        "references: picture delay after the paint, median %.1f ms (a frame at 30 fps is 33.3 ms: "
        "0-33, about 17 expected); player's reported latency, median %.1f ms; its play-out foretold "
        "within %.1f ms (median) of the server's account; %d underflows of the player, %d of them around a beep\n",
        median(pictureAll), median(latency), median(foretold), player.underflows(), underran);
    // A flash without a white frame lies in a hole of the picture longer than the flash.
    double longest = 0, longestAt = 0;
    for (std::size_t i = 1; i < frames.size(); ++i)
        if (frames[i].time - frames[i - 1].time > longest) {
            longest = frames[i].time - frames[i - 1].time;
            longestAt = frames[i - 1].time;
        }
    std::printf("frames: %zu over %.1f s, the longest interval %.0f ms after %.3f s (a flash lasts %d ms)\n",
                frames.size(), frames.back().time - frames.front().time, longest * 1000, longestAt, kFlashMs);
    return 0;
}
