// A real recording under scripts/x-session: the X11 screen source and the PulseAudio null
// sink, an animated window and a 1 kHz tone played into the sink. The movie lasts as long as
// the recording, holds a frame every thirtieth of a second that shows the animation, and its
// sound is the tone; without a sound server it is a silent movie and the log says why.
#include "recording/RecorderViewModel.h"

#include "DecodedFrames.h"
#include "RecordingTestSupport.h"
#include "base/SystemLog.h"
#include "capture/ScreenSpace.h"
#include "platform/pulse/PulseAudioSource.h"
#include "recording/MovieReader.h"
#include "support/PixelCompare.h"
#include "support/X11ScreenTest.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include <cerrno>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>

namespace zandrel {
namespace {

using namespace platform;
using Kind = MovieReader::Track::Kind;

// A red square crossing a grey window, 100 points a second, repainted 60 times a second; or,
// noisy, fresh noise every time, which the encoder cannot squeeze below its bit rate.
class AnimatedWindow final : public QWidget {
public:
    AnimatedWindow() : QWidget(nullptr, Qt::FramelessWindowHint)
    {
        m_clock.start();
        connect(&m_tick, &QTimer::timeout, this, [this] { update(); });
        m_tick.start(16);
    }
    void setNoisy(bool noisy) { m_noisy = noisy; }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        if (m_noisy) {
            QImage noise(size(), QImage::Format_RGB32);
            for (int y = 0; y < noise.height(); ++y) {
                auto* line = reinterpret_cast<quint32*>(noise.scanLine(y));
                for (int x = 0; x < noise.width(); ++x)
                    line[x] = m_random.generate();
            }
            p.drawImage(0, 0, noise);
            return;
        }
        p.fillRect(rect(), QColor(200, 200, 200));
        const int x = int(m_clock.elapsed() / 10 % 260);
        p.fillRect(QRect(x, 100, 40, 40), QColor(220, 30, 30));
    }

private:
    QElapsedTimer m_clock;
    QTimer m_tick;
    bool m_noisy = false;
    QRandomGenerator m_random{7};
};

// Mounts seen by this test process alone (a small file system to fill, a read-only folder):
// the process enters a mount namespace of its own before main, while it has one thread, so
// every thread it starts shares it. Needs the right to (root, as in CI); otherwise the reason.
const std::optional<QString> privateMountsUnavailable = []() -> std::optional<QString> {
    if (::unshare(CLONE_NEWNS) != 0)
        return QStringLiteral("no mount namespace of its own: ") + QString::fromLocal8Bit(std::strerror(errno));
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("cannot make the mounts private: ") + QString::fromLocal8Bit(std::strerror(errno));
    return std::nullopt;
}();

// The square's red, as the movie's frames show it after the encoder.
bool red(QRgb c) { return qRed(c) > 160 && qGreen(c) < 90 && qBlue(c) < 90; }

class RecordingX11Test : public test::x11::X11ScreenTest {
protected:
    void SetUp() override
    {
        X11ScreenTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(dir.isValid());
        source->setAudioSource(std::make_shared<pulse::PulseAudioSource>());
        SystemLog::setSink([this](const QString& line) { log.push_back(line); });
        window.setGeometry(QRect(120, 140, 320, 240));
        window.show();
        ASSERT_TRUE(test::waitForEvent([&] { return window.isVisible(); }));
        test::spin(300);
    }
    void TearDown() override { SystemLog::setSink({}); }

    // Records the window for about `seconds`; the movie's path. `recorded` is the time from
    // the start of the recording to the stop, as the monotonic clock measured it, and
    // `requested` the time from asking for the start to the stop: a loaded machine can show
    // the recording state late, so the movie lies between the two.
    QString record(double seconds, const std::function<void()>& whileRecording = {},
                   std::optional<QRect> area = std::nullopt)
    {
        RecorderViewModel model(services(dir.path(), area));
        QElapsedTimer sinceRequest;
        sinceRequest.start();
        model.toggleRecording();
        EXPECT_TRUE(test::waitForEvent([&] { return model.state() == RecorderViewModel::State::recording; }));
        QElapsedTimer clock;
        clock.start();
        test::spin(int(seconds * 1000));
        if (whileRecording)
            whileRecording();
        recorded = double(clock.nsecsElapsed()) / 1e9;
        requested = double(sinceRequest.nsecsElapsed()) / 1e9;
        model.toggleRecording();
        EXPECT_TRUE(test::waitForEvent([&] { return model.state() == RecorderViewModel::State::idle; }));
        return revealed.empty() ? QString() : revealed.back();
    }

    // The recorder's services: the window's area (or `area`, in Qt's global coordinates), movies
    // into `folder`, reveals and notices kept.
    RecorderViewModel::Services services(const QString& folder, std::optional<QRect> area = std::nullopt)
    {
        RecorderViewModel::Services s = RecorderViewModel::defaultServices(*source);
        const QRectF qtRect(area.value_or(window.geometry()));
        s.selectArea = [qtRect]() -> QCoro::Task<std::optional<QRectF>> {
            co_return ScreenSpace::fromQtGlobal(qtRect, QGuiApplication::primaryScreen()->geometry());
        };
        s.moviesFolder = [folder] { return folder; };
        s.reveal = [this](const QString& path) { revealed.push_back(path); };
        s.notify = [this](const QString& headline, const QString& details, const QRect&) {
            notices.push_back(headline + QStringLiteral(": ") + details);
        };
        return s;
    }

    QTemporaryDir dir;
    AnimatedWindow window;
    std::vector<QString> log, revealed, notices;
    double recorded = 0, requested = 0;
};

TEST_F(RecordingX11Test, fiveSecondsOfAnAnimatedWindowAndATone)
{
    // Twenty seconds of the tone, playing before the recording starts and stopped after it.
    // The player reads them from a file with a second in the server: fed through a
    // pipe by this thread, or at a 20 ms latency, it ran dry whenever the recording kept a
    // loaded machine busy, and the sink then really played (and the movie rightly held)
    // silence.
    constexpr int kToneFrames = 48000 * 20;
    QByteArray tone(kToneFrames * 2, Qt::Uninitialized);
    auto* pcm = reinterpret_cast<std::int16_t*>(tone.data());
    for (int i = 0; i < kToneFrames; ++i)
        pcm[i] = std::int16_t(16384 * std::sin(2 * std::numbers::pi * 1000 * i / 48000.0));
    QTemporaryDir toneDir;
    ASSERT_TRUE(toneDir.isValid());
    QFile toneFile(toneDir.filePath(QStringLiteral("tone.raw")));
    ASSERT_TRUE(toneFile.open(QIODevice::WriteOnly) && toneFile.write(tone) == tone.size());
    toneFile.close();
    QProcess player;
    player.start(QStringLiteral("pacat"),
                 {QStringLiteral("--playback"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
                  QStringLiteral("--rate=48000"), QStringLiteral("--channels=1"), QStringLiteral("--latency-msec=1000"),
                  toneFile.fileName()});
    ASSERT_TRUE(player.waitForStarted(test::kEventBoundMs)) << "needs pacat and the session's sound server";
    test::spin(300);

    const QString path = record(5.0);
    ASSERT_FALSE(path.isEmpty()) << "no movie was saved";
    EXPECT_EQ(log.back(), QStringLiteral("[Zandrel] Recording saved: ") + path);
    const auto movie = MovieReader::read(path);
    ASSERT_TRUE(movie.ok()) << movie.description().toStdString();
    // As long as the recording ran (5 s, give or take what a loaded machine adds).
    EXPECT_NEAR(recorded, 5.0, 1.0);
    EXPECT_GE(movie->durationSeconds, recorded - 0.3);
    EXPECT_LE(movie->durationSeconds, requested + 0.3);
    const auto* video = movie->first(Kind::video);
    ASSERT_TRUE(video);
    EXPECT_EQ(video->width, 320);
    EXPECT_EQ(video->height, 240);
    // A frame every thirtieth of a second. Judged by the spacing of the frames rather than their
    // count: a starved grabbing thread skips slots on the grid (the movie then rightly holds
    // fewer frames), but the frames it did grab still lie a thirtieth apart. Never more frames
    // than slots; and most slots filled, which only a recording that lost its pace misses.
    const std::vector<double>& times = video->presentationTimes;
    ASSERT_GE(times.size(), 2u);
    std::vector<double> gaps;
    for (std::size_t i = 1; i < times.size(); ++i)
        gaps.push_back(times[i] - times[i - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_NEAR(gaps[gaps.size() / 2], 1.0 / 30, 0.004);
    EXPECT_LE(double(times.size()), recorded * 30 + 10);
    EXPECT_GE(double(times.size()), recorded * 30 / 2);

    // The square moves 100 points a second: frames a second apart in the movie show it 100
    // points apart. One pair can be off by a late paint on a loaded machine (the square stands
    // where the window's clock said when it painted, not when the frame was grabbed), so the
    // median of six pairs is judged; frame times that were not the grabs' would shift them all.
    std::vector<int> moves;
    for (double at = 0.5; at <= 3.0; at += 0.5) {
        const auto early = MovieReader::videoFrame(path, at);
        const auto late = MovieReader::videoFrame(path, at + 1.0);
        ASSERT_TRUE(early.ok() && late.ok()) << at;
        if (moves.empty())
            late->save(test::artifactDir() + QStringLiteral("/recording-x11-frame.png"));
        EXPECT_GT(test::countPixels(early.value(), red), 800) << at;
        EXPECT_GT(test::countPixels(late.value(), red), 800) << at + 1.0;
        moves.push_back((test::leftmostColumn(late.value(), red) - test::leftmostColumn(early.value(), red) + 260) %
                        260);
    }
    std::vector<int> sorted = moves;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_NEAR((sorted[2] + sorted[3]) / 2.0, 100, 15) << ::testing::PrintToString(moves);

    // The sound is the tone: most stretches of 0.2 s from the second second on are 1 kHz (the
    // null sink renegotiates its latency for a second or two once the recording connects).
    const auto sound = MovieReader::audio(path);
    ASSERT_TRUE(sound.ok()) << sound.description().toStdString();
    ASSERT_GT(sound->samples.size(), std::size_t(48000 * 3));
    // The tone played before the recording started, so the sound covers the movie from its
    // first frame: the track starts with the picture (within one 20 ms buffer) and its first
    // tenth of a second is the tone.
    EXPECT_LT(sound->startSeconds, 0.02);
    const auto first = std::size_t(std::max(0.0, -sound->startSeconds) * 48000);
    EXPECT_NEAR(test::zeroCrossingHz(sound->samples, first, first + 4800, 48000), 1000, 20)
        << "the track starts at " << sound->startSeconds << " s";
    int stretches = 0, toneStretches = 0;
    for (std::size_t from = 48000; from + 9600 <= sound->samples.size(); from += 9600, ++stretches)
        toneStretches += std::abs(test::zeroCrossingHz(sound->samples, from, from + 9600, 48000) - 1000) < 10;
    EXPECT_GE(toneStretches * 5, stretches * 3) << toneStretches << " of " << stretches;
    // And it is whole: the player never stopped, so nowhere (but in the encoder's padding of
    // the last frame) is there a tenth of a second of digital silence, which is what time
    // stamps that jump ahead of continuous sound leave in the track.
    std::size_t zeros = 0, longestZeros = 0, longestEnd = 0;
    for (std::size_t i = 0; i + 2048 < sound->samples.size(); ++i) {
        zeros = sound->samples[i] == 0.0f ? zeros + 1 : 0;
        if (zeros > longestZeros) {
            longestZeros = zeros;
            longestEnd = i;
        }
    }
    EXPECT_LT(longestZeros, 4800u) << "silence of " << longestZeros << " samples in the tone, ending at "
                                   << double(longestEnd) / 48000 + sound->startSeconds << " s of "
                                   << movie->durationSeconds;
    player.kill();
    player.waitForFinished(test::kEventBoundMs);
}

// The movie's first second plays at the recording's own pace. Its first frames used to wait for
// fresh memory at every step (the grab's shared segment, the frame pool, the encoder's frames):
// a whole-screen recording held its first frame for 0.13-0.27 s at 1080p and 0.4-0.7 s at 4K,
// then dropped frames in steps. The movie is decoded, each frame at its own time. Judged against
// the rest of the same movie, never a time: no gap between frames of the first second may be
// longer than the longest gap of the three seconds after it plus two frames' time. A slow or
// loaded machine stretches the later gaps as much as the first ones, and the two frames absorb a
// hiccup that only the first second happens to meet. Run at 4K as well, in a screen of its own.
TEST_F(RecordingX11Test, theFirstSecondOfAWholeScreenRecordingPlaysAtTheRecordingsPace)
{
    const QString path = record(4.0, {}, QGuiApplication::primaryScreen()->geometry());
    ASSERT_FALSE(path.isEmpty()) << "no movie was saved";
    const std::vector<double> times = test::decodedFrameTimes(path);
    ASSERT_GE(times.size(), 2u) << "the movie does not decode";
    ASSERT_GE(times.back() - times.front(), 3.0) << "too short a movie to judge its first second by";
    double firstSecond = 0, later = 0;
    std::string firstGaps;
    for (std::size_t i = 1; i < times.size(); ++i) {
        const double gap = times[i] - times[i - 1];
        if (times[i] - times.front() <= 1.0) {
            firstSecond = std::max(firstSecond, gap);
            firstGaps += ' ' + std::to_string(gap).substr(0, 5);
        } else {
            later = std::max(later, gap);
        }
    }
    EXPECT_LE(firstSecond, later + 2.0 / 30)
        << "gaps of the first second:" << firstGaps << "; the longest later gap " << later << " at "
        << QGuiApplication::primaryScreen()->size().width() << "x" << QGuiApplication::primaryScreen()->size().height();
}

// The message that a recording runs without sound comes up beside the recorded area (here the
// left three fifths of the screen) where the window manager puts it, not at the screen's centre,
// inside the recording, where the movie would show it.
TEST_F(RecordingX11Test, theRecordersMessageStaysOutOfTheRecordedArea)
{
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/zandrel-test/native");
    const auto restore = qScopeGuard([&] {
        if (saved.isNull())
            qunsetenv("PULSE_SERVER");
        else
            qputenv("PULSE_SERVER", saved);
    });
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect area(available.topLeft(), QSize(available.width() * 3 / 5, available.height()));
    RecorderViewModel::Services s = services(dir.path(), area);
    s.notify = RecorderViewModel::defaultServices(*source).notify;
    RecorderViewModel model(std::move(s));
    model.toggleRecording();
    ASSERT_TRUE(test::waitForEvent([&] { return model.state() == RecorderViewModel::State::recording; }));
    QMessageBox* box = nullptr;
    ASSERT_TRUE(test::waitForEvent([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* b = qobject_cast<QMessageBox*>(w); b && b->isVisible() && b->windowHandle() &&
                b->windowHandle()->isExposed() && b->frameGeometry() != b->geometry())
                box = b;
        return box != nullptr;
    })) << "no framed message came up";
    EXPECT_EQ(box->text(), QStringLiteral("Recording without sound"));
    const QRect at = box->frameGeometry();
    EXPECT_FALSE(at.intersects(area)) << "the message at " << at.x() << "," << at.y() << " " << at.width() << "x"
                                      << at.height() << " is in the movie";
    EXPECT_TRUE(available.contains(at)) << "the message leaves the screen";
    box->close();
    model.toggleRecording();
    ASSERT_TRUE(test::waitForEvent([&] { return model.state() == RecorderViewModel::State::idle; }));
}

// Without a sound server the picture is recorded, written through as it goes (a kill would
// leave a movie that plays, not an empty file), into a movie without an audio track, and the
// user hears of it once.
TEST_F(RecordingX11Test, withoutASoundServerThePictureIsWrittenThroughAndTheUserToldOnce)
{
    const QByteArray saved = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", "unix:/nonexistent/zandrel-test/native");
    int framesOnDisk = 0;
    const QString path = record(1.5, [&] {
        // The movie on disk while it is recorded, as a kill -9 would leave it: its first
        // second is there once the next second began.
        test::waitForEvent([&] {
            const QStringList movies = QDir(dir.path()).entryList({QStringLiteral("*.mp4")});
            const auto partial =
                movies.isEmpty() ? Result<MovieReader::Movie>(Error{}) : MovieReader::read(dir.filePath(movies[0]));
            framesOnDisk =
                partial && partial->first(Kind::video) ? int(partial->first(Kind::video)->presentationTimes.size()) : 0;
            return framesOnDisk >= 30;
        });
    });
    if (saved.isNull())
        qunsetenv("PULSE_SERVER");
    else
        qputenv("PULSE_SERVER", saved);
    EXPECT_GE(framesOnDisk, 30) << "the movie was not written while it was recorded";
    ASSERT_FALSE(path.isEmpty()) << "no movie was saved";
    ASSERT_GE(log.size(), 2u);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("[Zandrel] Recording without system audio: no sound server: ")))
        << log[0].toStdString();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("Recording without sound: no sound server: ")))
        << notices[0].toStdString();
    const auto movie = MovieReader::read(path);
    ASSERT_TRUE(movie.ok());
    EXPECT_GE(movie->first(Kind::video)->presentationTimes.size(), 35u);
    EXPECT_EQ(movie->count(Kind::audio), 0);
}

// A movies folder that cannot take the movie (a read-only file system here; the folder of
// another user alike): after the area drag the user is told why, and nothing is left behind.
TEST_F(RecordingX11Test, aFolderThatCannotBeWrittenTellsTheUserAtTheStart)
{
    if (privateMountsUnavailable)
        GTEST_SKIP() << privateMountsUnavailable->toStdString();
    QTemporaryDir readOnly;
    ASSERT_TRUE(readOnly.isValid());
    const QByteArray at = QFile::encodeName(readOnly.path());
    ASSERT_EQ(::mount(at.constData(), at.constData(), nullptr, MS_BIND, nullptr), 0) << std::strerror(errno);
    const auto unmount = qScopeGuard([&] { ::umount2(at.constData(), MNT_DETACH); });
    ASSERT_EQ(::mount(nullptr, at.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr), 0)
        << std::strerror(errno);

    RecorderViewModel model(services(readOnly.path()));
    model.toggleRecording();
    ASSERT_TRUE(test::waitForEvent([&] { return !model.isStarting(); }));
    EXPECT_EQ(model.state(), RecorderViewModel::State::idle);
    EXPECT_EQ(model.overlayWindow(), nullptr);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("The recording did not start: cannot create ") + readOnly.path()))
        << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(QStringLiteral("Read-only file system"))) << notices[0].toStdString();
    EXPECT_TRUE(QDir(readOnly.path()).isEmpty());
}

// A disk that fills up while recording (a small file system of the test's own): the recording
// stops by itself, its indicator goes, the user is told why, and the movie keeps what reached
// the disk as a file that plays to its end.
TEST_F(RecordingX11Test, aDiskThatFillsStopsTheRecordingTellsTheUserAndKeepsAMovieThatPlays)
{
    if (privateMountsUnavailable)
        GTEST_SKIP() << privateMountsUnavailable->toStdString();
    QTemporaryDir small;
    ASSERT_TRUE(small.isValid());
    const QByteArray at = QFile::encodeName(small.path());
    // About three seconds of the noisy window's movie at its bit rate.
    ASSERT_EQ(::mount("zandrel-test", at.constData(), "tmpfs", 0, "size=256k,mode=0700"), 0) << std::strerror(errno);
    const auto unmount = qScopeGuard([&] { ::umount2(at.constData(), MNT_DETACH); });
    window.setNoisy(true);

    RecorderViewModel model(services(small.path()));
    model.toggleRecording();
    ASSERT_TRUE(test::waitForEvent([&] { return model.state() == RecorderViewModel::State::recording; }));
    ASSERT_NE(model.overlayWindow(), nullptr);
    ASSERT_TRUE(test::waitForEvent([&] { return model.state() == RecorderViewModel::State::idle; }))
        << "the recording went on with the disk full";
    EXPECT_EQ(model.overlayWindow(), nullptr);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_TRUE(notices[0].startsWith(QStringLiteral("The recording stopped: Recording stopped: cannot write ")))
        << notices[0].toStdString();
    EXPECT_TRUE(notices[0].contains(QStringLiteral("No space left on device"))) << notices[0].toStdString();
    EXPECT_TRUE(revealed.empty());

    const QStringList movies = QDir(small.path()).entryList({QStringLiteral("*.mp4")});
    ASSERT_EQ(movies.size(), 1);
    const QString path = QDir(small.path()).filePath(movies[0]);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const QString& line) {
        return line ==
            QStringLiteral("[Zandrel] Recording write failed: cannot write %1: No space left on device").arg(path);
    })) << "no write failure in the log";
    const auto movie = MovieReader::read(path);
    ASSERT_TRUE(movie.ok()) << movie.description().toStdString();
    EXPECT_GE(movie->first(Kind::video)->presentationTimes.size(), 30u);
    // Every frame at its own time: at the default, ffmpeg converts to 30 a second and
    // complains about two frames closer than a thirtieth (a late grab and the next one on
    // time), which a loaded machine makes, though each decodes.
    QProcess decode;
    decode.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                  QStringLiteral("-fps_mode"), QStringLiteral("passthrough"), QStringLiteral("-enc_time_base"),
                  QStringLiteral("-1"), QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")});
    ASSERT_TRUE(decode.waitForFinished(test::kEventBoundMs));
    EXPECT_EQ(decode.exitCode(), 0);
    EXPECT_EQ(decode.readAllStandardError().toStdString(), std::string()) << "the kept movie does not decode cleanly";
}

} // namespace
} // namespace zandrel
