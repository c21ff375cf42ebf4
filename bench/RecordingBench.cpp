// Recording throughput beside ffmpeg's screen grabber on the same moving scene in the same run:
// 1920×1080 at 30 fps, 3840×2160 at 30 fps, 1920×1080 at 60 fps (headroom) and 3839×2159 at
// 30 fps (a corner-to-corner drag on a 4K display, recorded at the even size below it). For
// each, our pipeline (X11 screen source with the system's sound, engine, bridge, writer: what
// the recorder runs) records the area, then `ffmpeg -f x11grab` with libx264 records it with
// the same encoder settings (High, superfast, zerolatency, constant quality 18 under the same
// ceiling). Printed for both: distinct frames a second in the movie
// (consecutive frames that differ, by ffmpeg's mpdecimate), the processor time of the whole
// program over the recording in cores, the peak resident memory and the movie's bytes a second;
// for ours also the resident memory three seconds after the recording ended, beside the idle
// figure before the first. With several runs each figure is the median.
//
// The scene is a child process: a full-screen window with a detailed still picture and a block
// that moves every 8 ms, so every fresh grab differs from the one before it.
//
// Before them, the first open of FFmpeg's libraries in a fresh process (the recording code opens
// them on first use, not at launch), beside opening them again.
//
// Two more measurements on their own: --silence, a ten-minute hole in the sound appended during
// a 1080p recording (frames dropped, the longest interval between the movie's frames, beside the
// same recording without a hole and the hole's silence encoded in one piece); --stop, stopping a recording through the
// recorder (the time until saved and how long the main thread was kept from its loop, beside reading the movie back,
// which the stop once did before saving); --start, the movie's first second against the rest of
// it, with N busy loops beside the recording (--busy N).
//
// Run: scripts/x-session --size 3840x2160 -- build/bench/recording_bench [seconds=30] [runs=1]
//      [configurations, e.g. 13 for the first and third; default all]
//      build/bench/recording_bench --libraries: the first open only, also from disk (drops the
//      libraries' pages from the page cache first; needs no X server)
//      build/bench/recording_bench --silence [hole seconds=600] (needs no X server)
//      scripts/x-session -- build/bench/recording_bench --stop [recording seconds=60]
//      scripts/x-session --size 3840x2160 -- build/bench/recording_bench --start [seconds=4] [runs=5] [--busy N]
#include "../tests/recording/DecodedFrames.h"
#include "BenchRecorder.h"
#include "BusyLoops.h"
#include "base/ProcessMemory.h"
#include "base/SharedLibrary.h"
#include "base/SystemLog.h"
#include "platform/pulse/PulseAudioSource.h"
#include "platform/x11/screen/X11ScreenSource.h"
#include "recording/LibavFiles.h"
#include "recording/MovieReader.h"
#include "recording/RecorderViewModel.h"
#include "recording/RecordingAssetWriter.h"
#include "recording/RecordingBridge.h"
#include "recording/RecordingEngine.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPaintEvent>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScreen>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

extern char** environ;

using namespace zandrel;

namespace {

constexpr int kCodeBits = 16;
constexpr int kCodeCell = 16;
const QRect kCodeStrip(0, 0, kCodeBits* kCodeCell, kCodeCell);

// The moving scene: drawn once, then only the block's old and new places are repainted.
class Scene final : public QWidget {
public:
    Scene() : QWidget(nullptr, Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        setGeometry(screen);
        m_still = QImage(screen.size(), QImage::Format_RGB32);
        QPainter p(&m_still);
        p.fillRect(m_still.rect(), QColor(236, 238, 242));
        QRandomGenerator random(7);
        for (int y = 0; y < screen.height(); y += 18) {
            for (int x = 0; x < screen.width(); x += 9 + int(random.bounded(40))) {
                const int w = 4 + int(random.bounded(60));
                p.fillRect(x, y + 4, w, 10, QColor::fromHsv(int(random.bounded(360)), 90, 120));
                x += w;
            }
        }
        connect(&m_tick, &QTimer::timeout, this, [this] {
            const QRect old = block();
            ++m_step;
            update(old.united(block()).united(kCodeStrip));
        });
        m_tick.setTimerType(Qt::PreciseTimer);
        m_tick.start(8);
        // Its real update rate, once a second: a scene slower than the recording's rate caps
        // the distinct frames of both recorders.
        connect(&m_report, &QTimer::timeout, this, [this] {
            std::printf("%d\n", m_painted - m_paintedBefore);
            std::fflush(stdout);
            m_paintedBefore = m_painted;
        });
        m_report.start(1000);
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter p(this);
        p.drawImage(event->rect(), m_still, event->rect());
        p.fillRect(block(), QColor(220, 40, 40));
        // The step as 16 black or white cells, read back from each movie frame.
        for (int bit = 0; bit < kCodeBits; ++bit)
            p.fillRect(bit * kCodeCell, 0, kCodeCell, kCodeCell, (m_step >> bit) & 1 ? Qt::white : Qt::black);
        ++m_painted;
    }

private:
    // Sweeps the 1920×1080 corner that every configuration records, 12 px a step.
    QRect block() const
    {
        const int span = 1920 - 240;
        const int x = (m_step * 12) % (2 * span);
        return QRect(x < span ? x : 2 * span - x, 300 + (m_step % 40) * 10, 240, 240);
    }
    QImage m_still;
    QTimer m_tick, m_report;
    int m_step = 0;
    int m_painted = 0, m_paintedBefore = 0;
};

struct Figures {
    double distinctFps = 0;
    double cores = 0;
    double peakMB = 0;
    double seconds = 0;
    int dropped = 0; // frames the writer's queue refused (the encoder behind)
    double afterMB = 0; // resident three seconds after the recording ended
    double afterShmMB = 0; // of which shared-memory segments kept for the next grab
    double afterHeapMB = 0; // of which anonymous memory: the heaps (the rest is mapped files)
    double bytesPerSecond = 0; // of the movie
};

double cpuSeconds(const rusage& u)
{
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double selfCpu()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return cpuSeconds(u);
}

// Resident memory now, from the kernel's own count: in all, or one of its parts ("RssShmem:",
// the shared-memory segments the X server grabs into).
double residentMB(const char* field = "VmRSS:")
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray key(field);
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').front().toDouble() / 1024;
    }
    return 0;
}

// Turns the event loop for `ms`, asleep while nothing happens: processEvents with a time limit
// returns at once when no event waits, and a loop of it keeps a core busy that the recorder's
// processor time would then include.
void pump(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits on the main thread with the event loop turning; Result has no empty state for waitFor.
template <typename T>
T await(QCoro::Task<T> task)
{
    std::optional<T> result;
    QCoro::waitFor([&]() -> QCoro::Task<> { result.emplace(co_await std::move(task)); }());
    return std::move(*result);
}

void await(QCoro::Task<> task) { QCoro::waitFor(std::move(task)); }

// Frames that show a new step of the scene: the step code in the top-left strip of each decoded
// frame, counted where it differs from the frame before. Encoder noise cannot fake a new step.
int distinctFrames(const QString& movie)
{
    QProcess ffmpeg;
    const QString crop = QStringLiteral("crop=%1:%2:0:0").arg(kCodeStrip.width()).arg(kCodeStrip.height());
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                  QStringLiteral("-i"), movie, QStringLiteral("-map"), QStringLiteral("0:v"),
                  // Every frame as it is in the movie: by default ffmpeg resamples to the
                  // stream's nominal rate, which would cap a 60 fps recording's count at 30.
                  QStringLiteral("-vsync"), QStringLiteral("passthrough"), QStringLiteral("-vf"), crop,
                  QStringLiteral("-pix_fmt"), QStringLiteral("gray"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
                  QStringLiteral("-")});
    ffmpeg.waitForFinished(600'000);
    const QByteArray raw = ffmpeg.readAllStandardOutput();
    const qsizetype frameBytes = qsizetype(kCodeStrip.width()) * kCodeStrip.height();
    int distinct = 0;
    int last = -1;
    for (qsizetype at = 0; at + frameBytes <= raw.size(); at += frameBytes) {
        int code = 0;
        for (int bit = 0; bit < kCodeBits; ++bit) {
            const auto level =
                std::uint8_t(raw[at + (kCodeCell / 2) * kCodeStrip.width() + bit * kCodeCell + kCodeCell / 2]);
            code |= (level > 128 ? 1 : 0) << bit;
        }
        distinct += code != last;
        last = code;
    }
    return distinct;
}

double movieSeconds(const QString& path)
{
    const auto movie = MovieReader::read(path);
    return movie ? movie->durationSeconds : 0;
}

Figures recordOurs(platform::x11::X11ScreenSource& source, QSize size, int fps, int seconds, const QString& path)
{
    Figures f;
    const double cpu0 = selfCpu();
    QElapsedTimer wall;
    wall.start();
    {
        // An odd area is recorded at the even size below it, as the recorder asks for it.
        const QSize even(size.width() / 2 * 2, size.height() / 2 * 2);
        auto writer = std::make_shared<RecordingAssetWriter>();
        if (const Result<void> set = writer->setup(path, true, even.width(), even.height()); !set) {
            std::fprintf(stderr, "the writer's setup failed: %s\n", qPrintable(set.description()));
            return f;
        }
        if (!writer->queue().sync([&] { return writer->startWriting(); })) {
            std::fprintf(stderr, "the writer did not start\n");
            return f;
        }
        RecordingEngine engine(source);
        auto bridge = std::make_shared<RecordingBridge>(writer);
        RecordingBridge::attach(engine, bridge);
        platform::StreamConfiguration configuration;
        // The top-left corner of a display at one pixel a point.
        configuration.sourceRect = QRectF(QPointF(0, 0), QSizeF(size));
        configuration.width = even.width();
        configuration.height = even.height();
        configuration.minimumFrameInterval = std::chrono::nanoseconds(1'000'000'000 / fps);
        configuration.capturesAudio = true;
        const auto content = source.shareableContent();
        if (!content || content.value().displays.empty())
            return f;
        if (const Result<void> capturing = await(engine.startCapture(
                platform::DisplayContent{content.value().displays.front().displayID}, configuration));
            !capturing) {
            std::fprintf(stderr, "the stream did not start: %s\n", qPrintable(capturing.description()));
            return f;
        }
        double peak = residentMB();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < seconds * 1000) {
            pump(250);
            peak = std::max(peak, residentMB());
        }
        await(engine.stopCapture());
        const auto finished = await(writer->finish());
        f.dropped = writer->drops().videoQueueFull;
        const double cpu = selfCpu() - cpu0;
        f.cores = cpu / (double(wall.nsecsElapsed()) / 1e9);
        f.peakMB = peak;
        if (!finished)
            return f;
    }
    // What the recorder's stop leaves behind: the movie read back, everything else released and
    // the heaps trimmed.
    (void)MovieReader::read(path);
    ProcessMemory::trimFreed();
    pump(3000);
    f.afterMB = residentMB();
    f.afterShmMB = residentMB("RssShmem:");
    f.afterHeapMB = residentMB("RssAnon:");
    f.seconds = movieSeconds(path);
    f.bytesPerSecond = f.seconds > 0 ? double(QFileInfo(path).size()) / f.seconds : 0;
    f.distinctFps = f.seconds > 0 ? distinctFrames(path) / f.seconds : 0;
    return f;
}

Figures recordFfmpeg(QSize size, int fps, int seconds, const QString& path)
{
    Figures f;
    // libx264 takes 4:2:0 at even sizes only: an odd area is recorded at the even size below it.
    size = QSize(size.width() / 2 * 2, size.height() / 2 * 2);
    const QByteArray display = qgetenv("DISPLAY") + "+0,0";
    const QByteArray videoSize = QByteArray::number(size.width()) + 'x' + QByteArray::number(size.height());
    const QByteArray rate = QByteArray::number(fps);
    const QByteArray bits = QByteArray::number(qint64(size.width()) * size.height() * 6);
    const QByteArray length = QByteArray::number(seconds);
    const QByteArray file = QFile::encodeName(path);
    std::vector<QByteArray> args = {
        "ffmpeg",     "-hide_banner", "-loglevel",   "error",       "-y",          "-f",         "x11grab",
        "-framerate", rate,           "-video_size", videoSize,     "-draw_mouse", "1",          "-i",
        display,      "-t",           length,        "-c:v",        "libx264",     "-profile:v", "high",
        "-preset",    "superfast",    "-tune",       "zerolatency", "-crf",        "18",         "-maxrate",
        bits,         "-bufsize",     bits,          "-pix_fmt",    "yuv420p",     file};
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    QElapsedTimer wall;
    wall.start();
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
        return f;
    int status = 0;
    rusage u{};
    // The child's own peak, read while it runs: its ru_maxrss would count this process's
    // resident memory too, which the spawned child shared until its exec.
    QFile childStatus(QStringLiteral("/proc/%1/status").arg(pid));
    while (wait4(pid, &status, WNOHANG, &u) == 0) {
        if (childStatus.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : childStatus.readAll().split('\n'))
                if (line.startsWith("VmHWM:"))
                    f.peakMB = std::max(f.peakMB, line.mid(6).trimmed().split(' ').front().toDouble() / 1024);
            childStatus.close();
        }
        pump(50); // the scene lives in its own process; this only keeps our own events turning
    }
    f.cores = cpuSeconds(u) / (double(wall.nsecsElapsed()) / 1e9);
    f.seconds = movieSeconds(path);
    f.bytesPerSecond = f.seconds > 0 ? double(QFileInfo(path).size()) / f.seconds : 0;
    f.distinctFps = f.seconds > 0 ? distinctFrames(path) / f.seconds : 0;
    return f;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Shared objects mapped into this process, by path.
QSet<QString> mappedObjects()
{
    QSet<QString> paths;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return paths;
    for (const QByteArray& line : maps.readAll().split('\n')) {
        const qsizetype slash = line.indexOf('/');
        if (slash >= 0 && line.indexOf(".so", slash) >= 0)
            paths.insert(QString::fromLocal8Bit(line.mid(slash)));
    }
    return paths;
}

double processCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// In a fresh process (this program with --first-open): opens FFmpeg's three libraries as the
// writer's first setup does, then once more. Prints "<wall ms> <cpu ms> <again ms>" and then
// the shared objects the open mapped, one a line.
int firstOpenChild()
{
    const LibavFiles files = LibavFiles::built();
    const QSet<QString> before = mappedObjects();
    QElapsedTimer wall;
    const double cpu0 = processCpuMs();
    wall.start();
    for (const QString& name : {files.avutil, files.avcodec, files.avformat}) {
        if (const auto opened = SharedLibrary::open(name); !opened) {
            std::fprintf(stderr, "%s\n", qPrintable(opened.description()));
            return 1;
        }
    }
    const double ms = double(wall.nsecsElapsed()) / 1e6;
    const double cpu = processCpuMs() - cpu0;
    wall.restart();
    for (const QString& name : {files.avutil, files.avcodec, files.avformat})
        (void)SharedLibrary::open(name);
    const double again = double(wall.nsecsElapsed()) / 1e6;
    std::printf("%.1f %.1f %.3f\n", ms, cpu, again);
    for (const QString& path : mappedObjects() - before)
        std::printf("%s\n", qPrintable(path));
    return 0;
}

struct FirstOpen {
    double ms = -1, cpuMs = 0, againMs = 0;
    QStringList objects;
};

FirstOpen measureFirstOpen()
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--first-open")});
    child.waitForFinished(60'000);
    FirstOpen f;
    const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
    const QList<QByteArray> figures = lines.value(0).split(' ');
    if (child.exitCode() != 0 || figures.size() != 3)
        return f;
    f.ms = figures[0].toDouble();
    f.cpuMs = figures[1].toDouble();
    f.againMs = figures[2].toDouble();
    for (qsizetype i = 1; i < lines.size(); ++i)
        if (!lines[i].isEmpty())
            f.objects.append(QString::fromLocal8Bit(lines[i]));
    return f;
}

// The first open of FFmpeg beside the rest, from the page cache, and with --cold also after
// asking the kernel to drop the libraries' cached pages (as after a reboot; pages other
// processes have mapped stay).
void printFirstOpen(bool cold)
{
    const FirstOpen warm = measureFirstOpen();
    if (warm.ms < 0) {
        std::printf("FFmpeg's first open: the libraries did not open\n");
        return;
    }
    std::printf("FFmpeg's first open (what the first recording's setup waits for unless preloaded): %.0f ms "
                "(%.0f ms of processor time), %d shared objects mapped; opened again %.2f ms",
                warm.ms, warm.cpuMs, int(warm.objects.size()), warm.againMs);
    if (cold) {
        for (const QString& path : warm.objects) {
            const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
            if (fd >= 0) {
                posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
                ::close(fd);
            }
        }
        const FirstOpen dropped = measureFirstOpen();
        std::printf("; from disk %.0f ms (%.0f ms of processor time)", dropped.ms, dropped.cpuMs);
    }
    std::printf("\n");
    std::fflush(stdout);
}

// A detailed 1920x1080 still with a block at `step`'s place: frames that cost the encoder what
// a busy screen does.
QImage detailedFrame(int step)
{
    static const QImage still = [] {
        QImage image(1920, 1080, QImage::Format_RGB32);
        QPainter p(&image);
        p.fillRect(image.rect(), QColor(236, 238, 242));
        QRandomGenerator random(7);
        for (int y = 0; y < image.height(); y += 18)
            for (int x = 0; x < image.width(); x += 9 + int(random.bounded(40))) {
                const int w = 4 + int(random.bounded(60));
                p.fillRect(x, y + 4, w, 10, QColor::fromHsv(int(random.bounded(360)), 90, 120));
                x += w;
            }
        return image;
    }();
    QImage frame = still.copy();
    QPainter(&frame).fillRect((step * 24) % 1680, 300 + (step % 40) * 10, 240, 240, QColor(220, 40, 40));
    return frame;
}

RecordingAssetWriter::AudioSample tone(std::int64_t firstFrame, int frames, std::chrono::nanoseconds at)
{
    RecordingAssetWriter::AudioSample sample;
    sample.interleaved.resize(std::size_t(frames) * 2);
    for (int i = 0; i < frames; ++i) {
        const auto v = float(0.3 * std::sin(2 * 3.14159265358979 * 440 * double(firstFrame + i) / 48000));
        sample.interleaved[std::size_t(2 * i)] = sample.interleaved[std::size_t(2 * i + 1)] = v;
    }
    sample.presentationTime = MediaTime::fromNanoseconds(at);
    return sample;
}

// A long hole in the sound during a 1080p30 recording: frames at 30 a second in real time through
// the writer's real-time hand-over (which drops a frame when the encoder is behind), 20 ms of
// tone every 20 ms; after two seconds the sound stops, and after three it comes back stamped
// `hole` on, as after an output that slept that long (the frames' stamps jump with it, so the
// run need not last the hole).
struct SilenceRun {
    int sent = 0, dropped = 0;
    double longestMs = 0; // between the movie's frames, the stamps' own jump left out
    bool ok = false;
};

SilenceRun recordAcrossHole(const QString& path, std::chrono::nanoseconds hole)
{
    using Clock = std::chrono::steady_clock;
    SilenceRun run;
    std::vector<QImage> frames;
    for (int i = 0; i < 16; ++i)
        frames.push_back(detailedFrame(i));
    RecordingAssetWriter writer;
    if (!writer.setup(path, true, 1920, 1080) || !writer.queue().sync([&] { return writer.startWriting(); }))
        return run;
    const Clock::time_point start = Clock::now();
    const auto at = [&](Clock::time_point t) {
        return t.time_since_epoch() + (t - start >= std::chrono::seconds(3) ? hole : std::chrono::nanoseconds(0));
    };
    std::int64_t toneFrames = 0;
    Clock::time_point nextFrame = start, nextSound = start;
    while (Clock::now() - start < std::chrono::seconds(8)) {
        const Clock::time_point now = Clock::now();
        if (now >= nextFrame) {
            auto pixels = writer.pixelBuffer(frames[std::size_t(run.sent) % frames.size()]);
            if (pixels)
                writer.enqueueVideo(
                    {std::move(pixels.value()), MediaTime::fromNanoseconds(at(nextFrame)), std::nullopt});
            ++run.sent;
            nextFrame += std::chrono::nanoseconds(1'000'000'000 / 30);
        }
        if (now >= nextSound) {
            const auto since = nextSound - start;
            if (since < std::chrono::seconds(2) || since >= std::chrono::seconds(3))
                writer.enqueueAudio(tone(toneFrames, 960, at(nextSound)));
            toneFrames += 960;
            nextSound += std::chrono::milliseconds(20);
        }
        std::this_thread::sleep_until(std::min(nextFrame, nextSound));
    }
    run.dropped = writer.drops().videoQueueFull;
    if (!writer.finishAndWait())
        return run;
    const auto movie = MovieReader::read(path);
    if (!movie || !movie->first(MovieReader::Track::Kind::video))
        return run;
    std::vector<double> times = movie->first(MovieReader::Track::Kind::video)->presentationTimes;
    std::sort(times.begin(), times.end());
    const double jump = std::chrono::duration<double>(hole).count();
    for (std::size_t i = 1; i < times.size(); ++i) {
        // The stamps' own jump at the hole is no interval of the picture.
        double interval = times[i] - times[i - 1];
        if (jump > 0 && interval > jump / 2)
            interval -= jump;
        run.longestMs = std::max(run.longestMs, interval * 1000);
    }
    run.ok = true;
    return run;
}

// Printed: frames dropped and the longest interval between the movie's frames across the hole,
// beside the same recording without a hole (what the machine's load costs by itself), and the
// hole's silence encoded in one piece, as the writer did before the video's next frame.
int silenceBench(int holeSeconds)
{
    QTemporaryDir dir;
    const std::chrono::nanoseconds hole = std::chrono::seconds(holeSeconds);
    const SilenceRun withHole = recordAcrossHole(dir.filePath(QStringLiteral("hole.mp4")), hole);
    const SilenceRun without = recordAcrossHole(dir.filePath(QStringLiteral("plain.mp4")), {});
    if (!withHole.ok || !without.ok) {
        std::fprintf(stderr, "a movie was not written\n");
        return 1;
    }
    // The same silence in one piece: what the writer encoded before the next frame.
    RecordingAssetWriter reference;
    const QString referencePath = dir.filePath(QStringLiteral("reference.mp4"));
    double onePieceMs = -1;
    if (reference.setup(referencePath, true, 64, 48) &&
        reference.queue().sync([&] { return reference.startWriting(); })) {
        auto pixels = reference.pixelBuffer(QImage(64, 48, QImage::Format_RGB32));
        reference.queue().sync([&] {
            reference.appendVideo({pixels.value(), MediaTime{1, 30}, std::nullopt});
            reference.appendAudio(tone(0, 960, std::chrono::milliseconds(40)));
        });
        QElapsedTimer clock;
        clock.start();
        // Finishing fills the whole hole at once.
        reference.queue().sync([&] { reference.appendAudio(tone(0, 960, std::chrono::milliseconds(40) + hole)); });
        (void)reference.finishAndWait();
        onePieceMs = double(clock.nsecsElapsed()) / 1e6;
    }
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    loadavg.open(QIODevice::ReadOnly);
    std::printf("a %d s hole in the sound during 1080p at 30 fps: %d of %d frames dropped behind the encoder, longest "
                "interval between the movie's frames %.1f ms; without a hole %d of %d dropped, longest %.1f ms (a "
                "frame is 33.3 ms); the hole's silence encoded in one piece, as it held up the video before: %.0f "
                "ms; load average %s\n",
                holeSeconds, withHole.dropped, withHole.sent, withHole.longestMs, without.dropped, without.sent,
                without.longestMs, onePieceMs, loadavg.readAll().split(' ').front().constData());
    return 0;
}

// Stopping a recording of `seconds` of the 1080p scene through the recorder, as the tray does:
// the time until it is saved, and how long at a time the main thread was kept from its event
// loop meanwhile (a 1 ms timer's longest interval), beside reading the movie back, which the
// stop used to do before calling it saved.
int stopBench(platform::x11::X11ScreenSource& source, int seconds)
{
    QTemporaryDir dir;
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The top-left corner, bottom-left origin.
    const auto recorder =
        bench::startRecorder(source, QRectF(0, screen.height() - 1080, 1920, 1080), dir.path(), [] { pump(10); });
    if (!recorder->model)
        return 1;
    RecorderViewModel& model = *recorder->model;
    const QString& saved = recorder->saved;
    pump(seconds * 1000);
    // The main thread watched by a 1 ms timer while `body` runs: its longest interval and the
    // thread's processor time, the timer's own included.
    struct Watched {
        double longestMs = 0, cpuMs = 0, wallMs = 0;
    };
    const auto watched = [](const std::function<void()>& body) {
        QElapsedTimer tick, wall;
        qint64 longestNs = 0;
        QTimer watch;
        watch.setTimerType(Qt::PreciseTimer);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            longestNs = std::max(longestNs, tick.nsecsElapsed());
            tick.restart();
        });
        timespec cpu0{}, cpu1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        wall.start();
        tick.start();
        watch.start(1);
        body();
        watch.stop();
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
        return Watched{double(longestNs) / 1e6,
                       double(cpu1.tv_sec - cpu0.tv_sec) * 1e3 + double(cpu1.tv_nsec - cpu0.tv_nsec) / 1e6,
                       double(wall.nsecsElapsed()) / 1e6};
    };
    const Watched stopping = watched([&] {
        model.toggleRecording();
        while (model.state() != RecorderViewModel::State::idle)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    });
    // The same watch and loop over as long with nothing to do: what they cost alone.
    const Watched idle = watched([&] {
        QElapsedTimer wall;
        wall.start();
        while (double(wall.nsecsElapsed()) / 1e6 < stopping.wallMs)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    });
    if (saved.isEmpty()) {
        std::fprintf(stderr, "no movie was saved\n");
        return 1;
    }
    QElapsedTimer read;
    read.start();
    const auto movie = MovieReader::read(saved);
    const double readMs = double(read.nsecsElapsed()) / 1e6;
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    loadavg.open(QIODevice::ReadOnly);
    std::printf("stopping a %.0f s 1080p recording (%.0f MB): saved after %.0f ms; the main thread kept from its loop "
                "at most %.1f ms at a time, %.0f ms of its processor time (idle over as long: at most %.1f ms, %.0f "
                "ms); reading the movie back, as the stop did before saving: %.0f ms; load average %s\n",
                movie ? movie->durationSeconds : 0.0, double(QFileInfo(saved).size()) / 1e6, stopping.wallMs,
                stopping.longestMs, stopping.cpuMs, idle.longestMs, idle.cpuMs, readMs,
                loadavg.readAll().split(' ').front().constData());
    return 0;
}

// The movie's first second against the rest of it: the whole screen (the scene over it) recorded
// through the recorder as the tray does, with the system's sound, for `seconds`, and the kept
// movie decoded. Per run: the longest gap between frames of the first second and where it lies,
// beside the longest and the median gap after it (the same movie's own reference: a loaded
// machine stretches both), the frames the writer dropped and the process's resident memory at
// its peak (frames waiting for the encoder hold it). With `busy` busy loops beside it.
int startBench(platform::x11::X11ScreenSource& source, int seconds, int runs, int busy)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    std::vector<QString> log;
    SystemLog::setSink([&log](const QString& line) { log.push_back(line); });
    const BusyLoops loops(busy);
    pump(1000);
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    loadavg.open(QIODevice::ReadOnly);
    std::printf("whole screen %dx%d, %d s a run, %d busy loop(s) beside it, %d cores, load average %s\n",
                screen.width(), screen.height(), seconds, busy, QThread::idealThreadCount(),
                loadavg.readAll().split(' ').front().constData());
    std::vector<double> firstLongest, laterLongest, laterMedian;
    for (int run = 0; run < runs; ++run) {
        QTemporaryDir dir;
        log.clear();
        const auto recorder =
            bench::startRecorder(source, QRectF(QPointF(0, 0), QSizeF(screen.size())), dir.path(), [] { pump(10); });
        if (!recorder->model)
            return 1;
        RecorderViewModel& model = *recorder->model;
        // Frames waiting for the encoder are what the recording holds beyond its steady state.
        double peakMB = residentMB();
        QTimer sample;
        QObject::connect(&sample, &QTimer::timeout, [&] { peakMB = std::max(peakMB, residentMB()); });
        sample.start(20);
        pump(seconds * 1000);
        model.toggleRecording();
        while (model.state() != RecorderViewModel::State::idle)
            pump(10);
        sample.stop();
        const std::vector<double> times = test::decodedFrameTimes(recorder->saved);
        if (times.size() < 2) {
            std::fprintf(stderr, "no movie that decodes\n");
            return 1;
        }
        double first = 0, firstAt = 0, later = 0;
        std::vector<double> laterGaps;
        for (std::size_t i = 1; i < times.size(); ++i) {
            const double gap = times[i] - times[i - 1];
            if (times[i] - times.front() <= 1.0) {
                if (gap > first) {
                    first = gap;
                    firstAt = times[i - 1] - times.front();
                }
            } else {
                later = std::max(later, gap);
                laterGaps.push_back(gap);
            }
        }
        const double laterMid = laterGaps.empty() ? 0 : median(laterGaps);
        QString dropped = QStringLiteral("none dropped");
        for (const QString& line : log)
            if (line.contains(QStringLiteral("dropped")))
                dropped = line.section(QStringLiteral(" and "), 0, 0).section(QStringLiteral("writer "), 1);
        std::printf("run %d: %zu frames in %.2f s; first second: longest gap %.3f s at %.2f s; after it: longest "
                    "%.3f s, median %.3f s; %s; resident at the peak %.0f MB\n",
                    run + 1, times.size(), times.back() - times.front(), first, firstAt, later, laterMid,
                    qPrintable(dropped), peakMB);
        std::fflush(stdout);
        firstLongest.push_back(first);
        laterLongest.push_back(later);
        laterMedian.push_back(laterMid);
    }
    std::printf("median of %d run(s): first second's longest gap %.3f s; after it longest %.3f s, median %.3f s (a "
                "frame is 0.033 s)\n",
                runs, median(firstLongest), median(laterLongest), median(laterMedian));
    SystemLog::setSink({});
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // As the program does.
    ProcessMemory::returnLargeBlocksWhenFreed();
    if (argc > 1 && std::strcmp(argv[1], "--first-open") == 0)
        return firstOpenChild();
    if (argc > 1 && std::strcmp(argv[1], "--libraries") == 0) {
        QCoreApplication app(argc, argv);
        printFirstOpen(true);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--silence") == 0) {
        QCoreApplication app(argc, argv);
        return silenceBench(argc > 2 ? std::max(10, std::atoi(argv[2])) : 600);
    }
    if (argc > 1 && std::strcmp(argv[1], "--scene") == 0) {
        QApplication app(argc, argv);
        Scene scene;
        scene.show();
        return app.exec();
    }
    QApplication app(argc, argv);
    const bool stopOnly = argc > 1 && std::strcmp(argv[1], "--stop") == 0;
    const bool startOnly = argc > 1 && std::strcmp(argv[1], "--start") == 0;
    int busy = 0;
    if (startOnly)
        for (int i = 2; i + 1 < argc; ++i)
            if (std::strcmp(argv[i], "--busy") == 0)
                busy = std::max(0, std::atoi(argv[i + 1]));
    const int seconds = stopOnly ? (argc > 2 ? std::max(3, std::atoi(argv[2])) : 60)
                                 : (argc > 1 ? std::max(3, std::atoi(argv[1])) : 30);
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 1;
    const QByteArray only = argc > 3 ? QByteArray(argv[3]) : QByteArrayLiteral("1234");
    if (!stopOnly && !startOnly)
        printFirstOpen(false);
    auto opened = platform::x11::X11ScreenSource::open();
    if (!opened) {
        std::fprintf(stderr, "no X display: %s\n", qPrintable(opened.description()));
        return 1;
    }
    auto source = std::move(opened.value());
    source->setAudioSource(std::make_shared<platform::pulse::PulseAudioSource>());

    QProcess scene;
    scene.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--scene")});
    if (!scene.waitForStarted(5000)) {
        std::fprintf(stderr, "the scene did not start\n");
        return 1;
    }
    // A 4K window on a virtual server takes a few seconds to settle at its full rate.
    pump(4000);
    if (startOnly) {
        const int status = startBench(*source, argc > 2 && argv[2][0] != '-' ? std::max(3, std::atoi(argv[2])) : 4,
                                      argc > 3 && argv[3][0] != '-' ? std::max(1, std::atoi(argv[3])) : 5, busy);
        scene.kill();
        scene.waitForFinished(3000);
        return status;
    }
    if (stopOnly) {
        const int status = stopBench(*source, seconds);
        scene.kill();
        scene.waitForFinished(3000);
        return status;
    }
    QTemporaryDir dir;
    QFile loadavg(QStringLiteral("/proc/loadavg"));
    loadavg.open(QIODevice::ReadOnly);
    const double idleMB = residentMB();
    const double idleHeapMB = residentMB("RssAnon:");
    std::printf("recording %d s a run, %d run(s); idle resident memory %.0f MB; %d cores, load average %s\n", seconds,
                runs, idleMB, QThread::idealThreadCount(), loadavg.readAll().split(' ').front().constData());

    struct Config {
        QSize size;
        int fps;
    };
    // The fourth is a corner-to-corner drag on a 4K display: an odd area, recorded at the even
    // size below it.
    const Config configs[] = {{{1920, 1080}, 30}, {{3840, 2160}, 30}, {{1920, 1080}, 60}, {{3839, 2159}, 30}};
    for (int k = 0; k < 4; ++k) {
        if (!only.contains(char('1' + k)))
            continue;
        const Config c = configs[k];
        std::vector<double> ourFps, ourCores, ourMB, ourAfter, ourAfterShm, ourAfterHeap, ourBytes, ourDropped, refFps,
            refCores, refMB, refBytes;
        scene.readAllStandardOutput();
        for (int run = 0; run < runs; ++run) {
            const QString ours = dir.filePath(QStringLiteral("ours-%1.mp4").arg(run));
            const QString ref = dir.filePath(QStringLiteral("ffmpeg-%1.mp4").arg(run));
            const Figures a = recordOurs(*source, c.size, c.fps, seconds, ours);
            const Figures b = recordFfmpeg(c.size, c.fps, seconds, ref);
            ourFps.push_back(a.distinctFps);
            ourCores.push_back(a.cores);
            ourMB.push_back(a.peakMB);
            ourAfter.push_back(a.afterMB);
            ourAfterShm.push_back(a.afterShmMB);
            ourAfterHeap.push_back(a.afterHeapMB);
            ourBytes.push_back(a.bytesPerSecond);
            ourDropped.push_back(a.dropped);
            refFps.push_back(b.distinctFps);
            refCores.push_back(b.cores);
            refMB.push_back(b.peakMB);
            refBytes.push_back(b.bytesPerSecond);
            QFile::remove(ours);
            QFile::remove(ref);
        }
        std::vector<double> sceneRates;
        for (const QByteArray& line : scene.readAllStandardOutput().split('\n')) {
            if (!line.isEmpty())
                sceneRates.push_back(line.toDouble());
        }
        std::printf(
            "%dx%d at %d fps: zandrel %.1f distinct fps, %.0f%% of a core, %.0f MB resident at the peak and "
            "%.0f MB 3 s after the end (heap %.0f MB, grab segments kept %.0f MB, the rest mapped libraries; idle %.0f "
            "MB, heap %.0f MB), %.0f kB/s (with "
            "sound, %.0f frames dropped behind the "
            "encoder); ffmpeg x11grab+libx264 %.1f distinct fps, %.0f%% of a core, %.0f MB, %.0f kB/s; scene "
            "painted %.0f/s\n",
            c.size.width(), c.size.height(), c.fps, median(ourFps), median(ourCores) * 100, median(ourMB),
            median(ourAfter), median(ourAfterHeap), median(ourAfterShm), idleMB, idleHeapMB, median(ourBytes) / 1000,
            median(ourDropped), median(refFps), median(refCores) * 100, median(refMB), median(refBytes) / 1000,
            median(sceneRates));
        std::fflush(stdout);
    }
    scene.kill();
    scene.waitForFinished(3000);
    return 0;
}
