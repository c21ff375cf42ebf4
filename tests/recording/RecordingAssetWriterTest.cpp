// The movie writer, read back with libavformat: the tracks and formats it promises, the drop
// rules, the bit rate, exclusive creation, finishing and cancelling, the real-time hand-over
// and a movie that survives its writer being killed.
#include "recording/RecordingAssetWriter.h"
#include "RecordingTestSupport.h"
#include "recording/MovieReader.h"
#include "recording/RecordingError.h"

#include "base/SystemLog.h"
#include "support/FileSizeLimit.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QRandomGenerator>
#include <QThreadPool>

#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace zandrel {
namespace {

using Kind = MovieReader::Track::Kind;
using test::runTask;
using test::ticks30;

// What ffmpeg says while it decodes the whole movie: nothing for a movie that decodes cleanly.
QByteArray decodeComplaints(const QString& path)
{
    QProcess decode;
    decode.start(QStringLiteral("ffmpeg"),
                 {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-f"),
                  QStringLiteral("null"), QStringLiteral("-")});
    if (!decode.waitForFinished(test::kEventBoundMs))
        return "ffmpeg did not finish";
    const QByteArray said = decode.readAllStandardError();
    return decode.exitCode() != 0 && said.isEmpty() ? QByteArray("ffmpeg failed") : said;
}

class RecordingAssetWriterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        SystemLog::setSink([this](const QString& line) { log.push_back(line); });
    }
    void TearDown() override { SystemLog::setSink({}); }

    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // A writer set up and started for `path`.
    std::unique_ptr<RecordingAssetWriter> started(const QString& path, bool audio, QSize size = QSize(320, 240))
    {
        auto w = std::make_unique<RecordingAssetWriter>();
        const Result<void> r = w->setup(path, audio, size.width(), size.height());
        EXPECT_TRUE(r.ok()) << r.description().toStdString();
        EXPECT_TRUE(w->queue().sync([&] { return w->startWriting(); }));
        return w;
    }

    static void appendFrame(RecordingAssetWriter& w, int index, MediaTime at, std::optional<MediaTime> duration = {})
    {
        const QSize size = w.videoSize();
        auto pixels = w.pixelBuffer(test::movingSquare(size, index));
        ASSERT_TRUE(pixels.ok());
        w.queue().sync([&] { w.appendVideo({pixels.value(), at, duration}); });
    }

    QTemporaryDir dir;
    std::vector<QString> log;
};

TEST_F(RecordingAssetWriterTest, writesHighProfileVideoAndStereoAacThatReadBackWhole)
{
    const QString path = file("movie.mp4");
    auto w = started(path, true);
    std::int64_t toneFrames = 0;
    for (int i = 1; i <= 60; ++i) {
        appendFrame(*w, i, ticks30(i));
        // 1600 frames of audio per video frame, stamped with the video's clock.
        const MediaTime at{48000 / 30 + toneFrames, 48000};
        auto tone = test::toneBuffer(440, toneFrames, 1600, at);
        w->queue().sync([&] { w->appendAudio(tone); });
        toneFrames += 1600;
    }
    const auto finished = runTask(w->finish());
    ASSERT_TRUE(finished && finished->ok()) << (finished ? finished->description().toStdString() : "timed out");
    EXPECT_EQ(finished->value(), path);
    EXPECT_EQ(w->status(), RecordingAssetWriter::Status::completed);

    const auto movie = MovieReader::read(path);
    ASSERT_TRUE(movie.ok()) << movie.description().toStdString();
    ASSERT_EQ(movie->count(Kind::video), 1);
    ASSERT_EQ(movie->count(Kind::audio), 1);
    const auto& video = *movie->first(Kind::video);
    EXPECT_EQ(video.codec, QStringLiteral("h264"));
    EXPECT_EQ(video.profile, QStringLiteral("High"));
    EXPECT_EQ(video.pixelFormat, QStringLiteral("yuv420p"));
    EXPECT_EQ(video.width, 320);
    EXPECT_EQ(video.height, 240);
    // Every frame, in order, on the frames' own clock from the first one on.
    ASSERT_EQ(video.presentationTimes.size(), 60u);
    for (std::size_t i = 0; i < 60; ++i)
        EXPECT_NEAR(video.presentationTimes[i], double(i) / 30, 1e-4) << i;
    const auto& audio = *movie->first(Kind::audio);
    EXPECT_EQ(audio.codec, QStringLiteral("aac"));
    EXPECT_EQ(audio.sampleRate, 48000);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_NEAR(movie->durationSeconds, 2.0, 0.05);

    // The frame shown at 1 s is frame 31: its square starts at x = 248.
    const auto frame = MovieReader::videoFrame(path, 1.0);
    ASSERT_TRUE(frame.ok());
    EXPECT_GT(qGray(frame->pixel(256, 120)), 200);
    EXPECT_LT(qGray(frame->pixel(230, 120)), 80);
    const auto sound = MovieReader::audio(path);
    ASSERT_TRUE(sound.ok());
    EXPECT_NEAR(test::zeroCrossingHz(sound->samples, 4800, 86400, 48000), 440, 3);
    EXPECT_TRUE(log.empty());
}

// The drop rules, seen from the file: which of the offered frames (by their clock tick) it
// holds, and whether audio offered around them made it in.
struct DropCase {
    const char* name;
    std::vector<std::int64_t> frames; // ticks of 1/30 s, in arrival order
    std::vector<double> expectedTimes;
};

class DropRules : public RecordingAssetWriterTest, public ::testing::WithParamInterface<DropCase> {};

TEST_P(DropRules, keepOnlyFramesLaterThanTheLastAppended)
{
    const DropCase& c = GetParam();
    const QString path = file("drops.mp4");
    auto w = started(path, false);
    EXPECT_FALSE(w->queue().sync([&] { return w->hasStartedSession(); }));
    for (std::size_t i = 0; i < c.frames.size(); ++i)
        appendFrame(*w, int(i), ticks30(c.frames[i]));
    EXPECT_TRUE(w->queue().sync([&] { return w->hasStartedSession(); }));
    ASSERT_TRUE(w->finishAndWait().ok());
    const auto movie = MovieReader::read(path);
    ASSERT_TRUE(movie.ok());
    const auto& times = movie->first(Kind::video)->presentationTimes;
    ASSERT_EQ(times.size(), c.expectedTimes.size());
    for (std::size_t i = 0; i < times.size(); ++i)
        EXPECT_NEAR(times[i], c.expectedTimes[i], 1e-4) << i;
}

INSTANTIATE_TEST_SUITE_P(Writer, DropRules,
                         ::testing::Values(
                             // The session starts at the first frame's own time; that frame is not later than the
                             // initial last time (zero), so it starts the session and is dropped.
                             DropCase{"firstFrameAtZero", {0, 1, 2}, {1.0 / 30, 2.0 / 30}},
                             DropCase{"firstFrameBeforeZero", {-3, 1, 2}, {4.0 / 30, 5.0 / 30}},
                             DropCase{"equalTimes", {1, 1, 2, 2, 3}, {0, 1.0 / 30, 2.0 / 30}},
                             DropCase{"olderTimes", {1, 4, 2, 3, 5}, {0, 3.0 / 30, 4.0 / 30}}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(RecordingAssetWriterTest, audioBeforeTheFirstFrameIsDroppedAndAStraddlingBufferTrimmed)
{
    const QString path = file("audio.mp4");
    auto w = started(path, true);
    // Before any frame: held for it, then dropped as it lies before it.
    auto early = test::toneBuffer(1000, 0, 4800, MediaTime{48000, 48000});
    w->queue().sync([&] { w->appendAudio(early); });
    appendFrame(*w, 1, MediaTime{2, 1}); // the session starts at 2 s
    // From 1.9 s to 2.1 s: the first 0.1 s lies before the session and is cut off; silence
    // follows from 2.1 s, then the tone again from 2.5 s.
    auto straddling = test::toneBuffer(1000, 0, 9600, MediaTime{91200, 48000});
    std::vector<float> silence(std::size_t(2 * 19200), 0.0f);
    RecordingAssetWriter::AudioSample quiet{silence, 2, 48000, MediaTime{100800, 48000}};
    auto late = test::toneBuffer(1000, 0, 24000, MediaTime{120000, 48000});
    w->queue().sync([&] {
        w->appendAudio(straddling);
        w->appendAudio(quiet);
        w->appendAudio(late);
    });
    for (int i = 1; i <= 30; ++i)
        appendFrame(*w, i, MediaTime{60 + i, 30});
    EXPECT_EQ(w->drops().audioBeforeSession, 1);
    ASSERT_TRUE(w->finishAndWait().ok());

    const auto sound = MovieReader::audio(path);
    ASSERT_TRUE(sound.ok());
    auto loudAt = [&](double seconds) {
        const auto i = std::size_t(std::llround((seconds - sound->startSeconds) * 48000));
        float peak = 0;
        for (std::size_t k = i; k < i + 240 && k < sound->samples.size(); ++k)
            peak = std::max(peak, std::abs(sound->samples[k]));
        return peak > 0.2f;
    };
    EXPECT_TRUE(loudAt(0.05)); // the trimmed buffer's kept part plays from the start
    EXPECT_FALSE(loudAt(0.3)); // the silence
    EXPECT_TRUE(loudAt(0.55)); // the last buffer, at its own time
    EXPECT_FALSE(loudAt(0.45));
}

// On a loaded machine the first frame can reach the writer after sound stamped later than it
// (the capture thread starved while the sound's start released its held buffers): that sound
// belongs to the movie from its first frame.
TEST_F(RecordingAssetWriterTest, soundThatArrivesBeforeTheFirstFrameButAfterItsTimeIsKept)
{
    const QString path = file("early.mp4");
    auto w = started(path, true);
    // 1.9 s to 2.4 s, then 2.4 s to 2.8 s, both before the first frame at 2 s arrives.
    w->queue().sync([&] {
        w->appendAudio(test::toneBuffer(1000, 0, 24000, MediaTime{91200, 48000}));
        w->appendAudio(test::toneBuffer(1000, 24000, 19200, MediaTime{115200, 48000}));
    });
    appendFrame(*w, 1, MediaTime{2, 1});
    for (int i = 1; i <= 30; ++i)
        appendFrame(*w, i, MediaTime{60 + i, 30});
    EXPECT_EQ(w->drops().audioBeforeSession, 0);
    ASSERT_TRUE(w->finishAndWait().ok());

    const auto sound = MovieReader::audio(path);
    ASSERT_TRUE(sound.ok()) << sound.description().toStdString();
    // From the first frame on (the part before it cut off), whole.
    EXPECT_LT(std::abs(sound->startSeconds), 0.03);
    const auto from = std::size_t(std::max(0.0, -sound->startSeconds) * 48000);
    ASSERT_GT(sound->samples.size(), from + 36000);
    EXPECT_NEAR(test::zeroCrossingHz(sound->samples, from + 2400, from + 36000, 48000), 1000, 10);
}

TEST_F(RecordingAssetWriterTest, audioKeepsItsTimesAcrossGapsAndOverlapsInSyncWithTheVideo)
{
    // A white frame and a beep both at 2 s; the audio arrives in 10 ms buffers with a 100 ms
    // hole and, later, a 50 ms overlap in its time stamps before the beep.
    const QString path = file("sync.mp4");
    auto w = started(path, true);
    std::int64_t t = 0; // audio frames from 0
    auto feedAudioUntil = [&](std::int64_t end) {
        while (t < end) {
            std::int64_t stamp = t;
            if (t >= 48000 && t < 52800)
                stamp = t + 4800; // 100 ms hole from 1 s on
            if (t >= 52800)
                stamp = t + 4800 - 2400; // then 50 ms back
            const bool beep = stamp >= 96000;
            auto buffer = test::toneBuffer(beep ? 1000 : 0, stamp, 480, MediaTime{stamp, 48000});
            w->queue().sync([&] { w->appendAudio(buffer); });
            t += 480;
        }
    };
    for (int i = 0; i < 90; ++i) {
        QImage image(320, 240, QImage::Format_RGB32);
        image.fill(i >= 60 ? Qt::white : Qt::black);
        auto pixels = w->pixelBuffer(image);
        ASSERT_TRUE(pixels.ok());
        w->queue().sync([&] { w->appendVideo({pixels.value(), MediaTime{i, 30}, std::nullopt}); });
        feedAudioUntil(std::int64_t(i + 1) * 1600);
    }
    ASSERT_TRUE(w->finishAndWait().ok());

    double flash = -1;
    for (int i = 55; i < 65 && flash < 0; ++i) {
        const auto frame = MovieReader::videoFrame(path, (i - 0.5) / 30.0); // frame i
        ASSERT_TRUE(frame.ok());
        if (qGray(frame->pixel(160, 120)) > 128)
            flash = i / 30.0;
    }
    const auto sound = MovieReader::audio(path);
    ASSERT_TRUE(sound.ok());
    std::size_t k = 0;
    while (k < sound->samples.size() && std::abs(sound->samples[k]) < 0.1f)
        ++k;
    const double beep = sound->startSeconds + double(k) / 48000;
    // The movie starts at the first frame (0 s), so both lie at 2 s of the movie.
    EXPECT_NEAR(flash, 2.0, 1e-3);
    EXPECT_NEAR(beep, 2.0, 0.002);
}

TEST_F(RecordingAssetWriterTest, soundAfterALongSilenceOfTheSourceStaysInStep)
{
    // The output slept for 12 s (longer than any buffer): half a second of quiet, nothing, then
    // a beep stamped at 12.6 s. Players play an AAC track's frames back to back, as the reader
    // does, so the beep must come out at 12.6 s, not half a second in.
    const QString path = file("hole.mp4");
    auto w = started(path, true, QSize(64, 48));
    auto quiet = test::toneBuffer(0, 0, 24000, MediaTime{0, 48000});
    auto beep = test::toneBuffer(1000, 0, 4800, MediaTime{604800, 48000});
    for (int i = 0; i < 390; ++i) {
        appendFrame(*w, i, MediaTime{i, 30});
        if (i == 15)
            w->queue().sync([&] { w->appendAudio(quiet); });
        if (i == 380)
            w->queue().sync([&] { w->appendAudio(beep); });
    }
    ASSERT_TRUE(w->finishAndWait().ok());
    const auto sound = MovieReader::audio(path);
    ASSERT_TRUE(sound.ok());
    std::size_t k = 0;
    while (k < sound->samples.size() && std::abs(sound->samples[k]) < 0.1f)
        ++k;
    ASSERT_LT(k, sound->samples.size());
    EXPECT_NEAR(sound->startSeconds + double(k) / 48000, 12.6, 0.002);
}

// Two minutes without sound, then a beep: the silence goes into the track a second at a time
// between the frames, never before them (ten minutes in one piece held up the video for 1.6 s
// and cost 40 frames), and the beep still lands where it was captured.
TEST_F(RecordingAssetWriterTest, aLongHoleInTheSoundIsFilledBetweenTheFramesNotBeforeThem)
{
    const QString path = file("long-hole.mp4");
    auto w = started(path, true, QSize(64, 48));
    appendFrame(*w, 0, MediaTime{0, 30});
    w->queue().sync([&] { w->appendAudio(test::toneBuffer(0, 0, 24000, MediaTime{0, 48000})); });
    const MediaTime later{120 * 30 + 1, 30};
    auto pixels = w->pixelBuffer(test::movingSquare(w->videoSize(), 1));
    ASSERT_TRUE(pixels.ok());
    {
        // The beep and then a frame reach the queue while it is busy, as from the stream.
        test::QueueGate gate(w->queue());
        ASSERT_TRUE(w->enqueueAudio(test::toneBuffer(1000, 0, 4800, MediaTime{120 * 48000, 48000})));
        ASSERT_TRUE(w->enqueueVideo({pixels.value(), later, std::nullopt}));
    }
    // The frame went in with most of the silence still to come.
    const auto [videoAt, audioAt] = w->queue().sync([&] { return std::pair(w->lastVideoTime(), w->audioEnd()); });
    EXPECT_EQ(videoAt, later);
    EXPECT_LT(audioAt.seconds(), 60.0) << "the silence was filled before the frame: " << audioAt.seconds() << " s";
    ASSERT_TRUE(w->finishAndWait().ok());
    const auto sound = MovieReader::audio(path);
    ASSERT_TRUE(sound.ok());
    std::size_t k = 0;
    while (k < sound->samples.size() && std::abs(sound->samples[k]) < 0.1f)
        ++k;
    ASSERT_LT(k, sound->samples.size());
    EXPECT_NEAR(sound->startSeconds + double(k) / 48000, 120.0, 0.002);
}

TEST_F(RecordingAssetWriterTest, bitRateComesFromTheFractionalSizeAndOddSidesArePadded)
{
    struct Case {
        double width, height;
        QSize video;
        std::int64_t bitRate;
    };
    for (const Case& c : {Case{1280, 720, {1280, 720}, 5'529'600}, Case{1280.5, 720, {1280, 720}, 5'531'760},
                          Case{301.6, 200.4, {302, 200}, 362'643}}) {
        SCOPED_TRACE(c.width);
        const QString path = dir.filePath(QStringLiteral("rate-%1.mp4").arg(c.width));
        RecordingAssetWriter w;
        ASSERT_TRUE(w.setup(path, false, c.width, c.height).ok());
        EXPECT_EQ(w.videoSize(), c.video);
        EXPECT_EQ(w.videoBitRate(), c.bitRate);
        w.cancel();
    }
    // An odd frame is padded, not cut: the movie keeps its last column's content.
    const QString path = file("odd.mp4");
    auto w = started(path, false, QSize(301, 201));
    QImage image(301, 201, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter(&image).fillRect(QRect(292, 0, 9, 201), Qt::white);
    auto pixels = w->pixelBuffer(image);
    ASSERT_TRUE(pixels.ok());
    w->queue().sync([&] { w->appendVideo({pixels.value(), MediaTime{1, 30}, std::nullopt}); });
    ASSERT_TRUE(w->finishAndWait().ok());
    const auto frame = MovieReader::videoFrame(path);
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(frame->size(), QSize(302, 202));
    EXPECT_GT(qGray(frame->pixel(300, 100)), 200);
    EXPECT_GT(qGray(frame->pixel(301, 100)), 200);
    EXPECT_LT(qGray(frame->pixel(280, 100)), 60);
}

// The bit rate follows the content, with width · height · 6 bits a second as its ceiling: a
// still page of fine strokes under a moving pointer-sized square costs a fraction of the
// ceiling and comes back sharp; a new page in every frame is held near the ceiling.
TEST_F(RecordingAssetWriterTest, theBitRateFollowsTheContentUpToItsCeilingAndFineStrokesStaySharp)
{
    const QSize size(640, 360);
    // Lines of glyph-like marks, one and two pixels wide, as 12-pixel text has, in words, with
    // margins and the spacing of a page.
    const auto makePage = [size](quint32 seed) {
        QImage page(size, QImage::Format_RGB32);
        page.fill(Qt::white);
        QPainter p(&page);
        QRandomGenerator random(seed);
        for (int y = 20; y + 9 < size.height() - 20; y += 18)
            for (int x = 24; x + 8 < size.width() - 120; x += 3 + int(random.bounded(4)) + (random.bounded(6) ? 0 : 6))
                p.fillRect(x, y + int(random.bounded(3)), 1 + int(random.bounded(2)), 5 + int(random.bounded(4)),
                           QColor(20, 20, 20));
        return page;
    };
    const QImage page = makePage(3);
    std::vector<QImage> pages;
    for (quint32 seed = 10; seed < 16; ++seed)
        pages.push_back(makePage(seed));
    struct Case {
        const char* name;
        std::function<QImage(int)> frame;
        double maxShareOfCeiling;
    };
    const Case cases[] = {
        {"still page",
         [&](int i) {
             QImage f = page.copy();
             QPainter(&f).fillRect(QRect(40 + 4 * i, 300, 12, 12), Qt::black);
             return f;
         },
         // About 0.11: the page costs its first frame and little more. A key frame every second
         // (the whole page again) cost 0.27.
         0.18},
        {"a new page every frame", [&](int i) { return pages[std::size_t(i) % pages.size()]; },
         // Without look-ahead x264 keeps to the ceiling only roughly (1.3 times it here, against
         // nearly five times without one).
         1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QStringLiteral("%1.mp4").arg(QString::fromLatin1(c.name)));
        auto w = started(path, false, size);
        for (int i = 1; i <= 90; ++i) {
            auto pixels = w->pixelBuffer(c.frame(i));
            ASSERT_TRUE(pixels.ok());
            w->queue().sync([&] { w->appendVideo({pixels.value(), ticks30(i), std::nullopt}); });
        }
        const std::int64_t ceiling = w->videoBitRate();
        ASSERT_TRUE(w->finishAndWait().ok());
        const auto movie = MovieReader::read(path);
        ASSERT_TRUE(movie.ok());
        const double bitsPerSecond = double(QFileInfo(path).size()) * 8 / movie->durationSeconds;
        EXPECT_LT(bitsPerSecond, double(ceiling) * c.maxShareOfCeiling) << bitsPerSecond << " of " << ceiling;
        if (std::string(c.name) != "still page")
            continue;
        // Away from the square the page comes back with its strokes: the luma's peak signal to
        // noise ratio, computed here from the grey levels, as an encoder's own report would.
        const auto frame = MovieReader::videoFrame(path, 2.0);
        ASSERT_TRUE(frame.ok());
        double squares = 0;
        int compared = 0;
        for (int y = 0; y < 290; ++y)
            for (int x = 0; x < size.width(); ++x, ++compared) {
                const int d = qGray(frame->pixel(x, y)) - qGray(page.pixel(x, y));
                squares += d * d;
            }
        const double psnr = 10 * std::log10(255.0 * 255.0 / std::max(squares / compared, 1e-9));
        // x264's default quality (23) smears the strokes to about 39 dB here.
        EXPECT_GT(psnr, 48.0) << "PSNR " << psnr << " dB";
    }
}

TEST_F(RecordingAssetWriterTest, aWriterDroppedWhileWritingFinishesItsMovie)
{
    // As when the program quits during a recording: nothing appended is lost.
    const QString path = file("dropped.mp4");
    {
        auto w = started(path, true);
        for (int i = 1; i <= 15; ++i)
            appendFrame(*w, i, ticks30(i));
    }
    const auto movie = MovieReader::read(path);
    ASSERT_TRUE(movie.ok());
    EXPECT_EQ(movie->first(Kind::video)->presentationTimes.size(), 15u);
    EXPECT_NEAR(movie->durationSeconds, 0.5, 0.03);
}

// Whether FFmpeg is mapped into this process now, asked without opening it.
bool ffmpegIsMapped()
{
    for (const QString& name : {LibavFiles::built().avformat, LibavFiles::built().avcodec}) {
        void* probe = dlopen(QFile::encodeName(name).constData(), RTLD_LAZY | RTLD_NOLOAD);
        if (probe == nullptr)
            return false;
        dlclose(probe); // NOLOAD still counts a reference when it finds the library
    }
    return true;
}

// FFmpeg's libraries stay open while anything uses them (a writer until it is gone, a read-back,
// a preload still held) and are closed once the last lets go; the next use opens them again.
TEST_F(RecordingAssetWriterTest, ffmpegIsOpenWhileAnythingUsesItAndClosedOnceNothingDoes)
{
    QThreadPool::globalInstance()->waitForDone(); // no earlier preload still loading
    ASSERT_FALSE(ffmpegIsMapped()); // every earlier test's writer and read-back is gone
    const QString first = file("first.mp4");
    {
        auto w = started(first, true);
        EXPECT_TRUE(ffmpegIsMapped());
        for (int i = 1; i <= 10; ++i)
            appendFrame(*w, i, ticks30(i));
        ASSERT_TRUE(w->finishAndWait().ok());
        // A read-back meanwhile lets go of its own hold only.
        EXPECT_TRUE(MovieReader::read(first).ok());
        EXPECT_TRUE(ffmpegIsMapped());
    }
    EXPECT_FALSE(ffmpegIsMapped());
    // A read-back alone opens and closes them.
    EXPECT_EQ(MovieReader::read(first)->first(Kind::video)->presentationTimes.size(), 10u);
    EXPECT_FALSE(ffmpegIsMapped());

    // A preload let go of before its load ended closes them once it has.
    (void)RecordingAssetWriter::preload();
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_FALSE(ffmpegIsMapped());
    // One still held keeps them open for the writer set up next, which works as the first did.
    const QString second = file("second.mp4");
    {
        const RecordingAssetWriter::Preloaded held = RecordingAssetWriter::preload();
        QThreadPool::globalInstance()->waitForDone();
        EXPECT_TRUE(ffmpegIsMapped());
        auto w = started(second, true);
        for (int i = 1; i <= 20; ++i)
            appendFrame(*w, i, ticks30(i));
        ASSERT_TRUE(w->finishAndWait().ok());
    }
    EXPECT_FALSE(ffmpegIsMapped());
    const auto movie = MovieReader::read(second);
    ASSERT_TRUE(movie.ok()) << movie.description().toStdString();
    EXPECT_EQ(movie->first(Kind::video)->presentationTimes.size(), 20u);
    EXPECT_FALSE(ffmpegIsMapped());
}

TEST_F(RecordingAssetWriterTest, anExistingFileOrLinkIsRefusedAndLeftIntact)
{
    const QString existing = file("taken.mp4");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    const QString target = file("target.txt");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not yours");
    }
    const QString link = file("link.mp4");
    ASSERT_TRUE(QFile::link(target, link));
    for (const QString& path : {existing, link}) {
        SCOPED_TRACE(path.toStdString());
        RecordingAssetWriter w;
        const Result<void> r = w.setup(path, true, 320, 240);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.description().contains(QStringLiteral("File exists"))) << r.description().toStdString();
        EXPECT_FALSE(w.queue().sync([&] { return w.startWriting(); }));
        const auto finished = w.finishAndWait();
        ASSERT_FALSE(finished.ok());
        EXPECT_EQ(finished.description(), QStringLiteral("writerNotConfigured"));
    }
    QFile kept(existing), untouched(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly) && untouched.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("keep me"));
    EXPECT_EQ(untouched.readAll(), QByteArray("not yours"));
    // A failed setup and start log nothing.
    EXPECT_TRUE(log.empty());
}

// A movie is the user's file: created with the permissions their umask gives any new file.
TEST_F(RecordingAssetWriterTest, theMovieGetsTheUsersUsualPermissions)
{
    const struct {
        mode_t umask;
        QFileDevice::Permissions expected;
    } cases[] = {
        {022, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther},
        {002,
         QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup |
             QFileDevice::ReadOther},
        {077, QFileDevice::ReadOwner | QFileDevice::WriteOwner},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.umask);
        const QString path = file(qPrintable(QStringLiteral("umask-%1.mp4").arg(c.umask, 0, 8)));
        const mode_t before = ::umask(c.umask);
        RecordingAssetWriter w;
        const Result<void> r = w.setup(path, false, 64, 48);
        ::umask(before);
        ASSERT_TRUE(r.ok()) << r.description().toStdString();
        const QFileDevice::Permissions unixBits = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
            QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
            QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        EXPECT_EQ(QFile::permissions(path) & unixBits, c.expected);
        w.cancel();
    }
    // A movie of the screen in a shared folder stays its owner's alone.
    const mode_t before = ::umask(022);
    RecordingAssetWriter w;
    w.setPrivateFile(true);
    const Result<void> r = w.setup(file("private.mp4"), false, 64, 48);
    ::umask(before);
    ASSERT_TRUE(r.ok()) << r.description().toStdString();
    EXPECT_FALSE(QFile::permissions(file("private.mp4")).testAnyFlags(QFileDevice::ReadGroup | QFileDevice::ReadOther));
    w.cancel();
}

// FFmpeg is opened on first use: a machine without it (or with a library of another build) still
// runs, and a movie's setup fails with the loader's words before anything is made on disk.
TEST_F(RecordingAssetWriterTest, withoutUsableFfmpegSetupFailsWithTheReasonAndWritesNothing)
{
    struct Case {
        const char* name;
        LibavFiles files;
        QString reasonStart;
        QString reasonHas;
    };
    LibavFiles absent = LibavFiles::built();
    absent.avcodec = QStringLiteral("libavcodec-zandrel-absent.so.59");
    LibavFiles wrong = LibavFiles::built();
    wrong.avformat = QStringLiteral("libm.so.6"); // opens, but holds none of the muxer's functions
    const Case cases[] = {
        {"a library missing", absent,
         QStringLiteral("FFmpeg is not usable: libavcodec-zandrel-absent.so.59 could not be loaded: "),
         QStringLiteral("No such file")},
        {"a library without the functions", wrong, QStringLiteral("FFmpeg is not usable: libm.so.6: no "),
         QStringLiteral("avformat_write_header")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingAssetWriter w(c.files);
        const QString path = file("never.mp4");
        const Result<void> r = w.setup(path, true, 320, 240);
        ASSERT_FALSE(r.ok());
        EXPECT_TRUE(r.description().startsWith(c.reasonStart)) << r.description().toStdString();
        EXPECT_TRUE(r.description().contains(c.reasonHas)) << r.description().toStdString();
        EXPECT_FALSE(w.queue().sync([&] { return w.startWriting(); }));
        const auto finished = w.finishAndWait();
        ASSERT_FALSE(finished.ok());
        EXPECT_EQ(finished.description(), QStringLiteral("writerNotConfigured"));
        EXPECT_TRUE(QDir(dir.path()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    }
    EXPECT_TRUE(log.empty());
    // A failed open is not kept: the libraries the tree was built against still write a movie.
    RecordingAssetWriter w;
    ASSERT_TRUE(w.setup(file("after.mp4"), false, 320, 240).ok());
    w.cancel();
}

TEST_F(RecordingAssetWriterTest, aWriterThatNeverGotAFrameOrWasCancelledNeverFinishes)
{
    // Started, no frame: a failure with its reason, never a finished movie.
    const QString empty = file("empty.mp4");
    auto w = started(empty, true);
    auto one = test::toneBuffer(440, 0, 4800, MediaTime{0, 1});
    w->queue().sync([&] { w->appendAudio(one); });
    const auto finished = runTask(w->finish());
    ASSERT_TRUE(finished.has_value());
    ASSERT_FALSE(finished->ok());
    EXPECT_EQ(finished->description(), QStringLiteral("no video frame was written"));
    EXPECT_EQ(w->status(), RecordingAssetWriter::Status::failed);
    EXPECT_FALSE(QFile::exists(empty)); // nothing worth keeping

    // Set up but never started.
    RecordingAssetWriter idle;
    ASSERT_TRUE(idle.setup(file("idle.mp4"), false, 64, 64).ok());
    const auto idleFinished = idle.finishAndWait();
    ASSERT_FALSE(idleFinished.ok());
    EXPECT_EQ(idleFinished.description(), QStringLiteral("writing never started"));
    EXPECT_FALSE(QFile::exists(file("idle.mp4")));

    // Cancelled: the file is gone and later samples change nothing.
    const QString cancelled = file("cancelled.mp4");
    auto c = started(cancelled, false);
    appendFrame(*c, 1, ticks30(1));
    c->cancel();
    EXPECT_FALSE(QFile::exists(cancelled));
    EXPECT_EQ(c->status(), RecordingAssetWriter::Status::cancelled);
    appendFrame(*c, 2, ticks30(2));
    EXPECT_FALSE(QFile::exists(cancelled));
}

// An encoder that stalls for a second (here its queue held while a second and a bit of 4K frames
// arrive) costs the movie no frame of that second; what comes beyond it is refused, counted and
// logged. With three frames of room a loaded machine's 4K recording dropped frames every few
// seconds.
TEST_F(RecordingAssetWriterTest, theHandOverHoldsASecondOfFramesThenRefusesAndDropsWhatArrivesAfterFinishingBegan)
{
    const QString path = file("handover.mp4");
    const QSize size(3840, 2160);
    auto w = started(path, false, size);
    const QImage image = test::movingSquare(size, 0);
    const auto pixels = w->pixelBuffer(image);
    ASSERT_TRUE(pixels.ok());
    int accepted = 0;
    {
        // Frames made beforehand (sharing one buffer), then frames still to be converted, as a
        // recording gives them.
        test::QueueGate gate(w->queue());
        for (int i = 1; i <= 32; ++i)
            accepted += (i <= 28 ? w->enqueueVideo({pixels.value(), ticks30(i), std::nullopt})
                                 : w->enqueueVideo(image, ticks30(i)))
                ? 1
                : 0;
    }
    EXPECT_EQ(accepted, 30) << "a second of frames does not fit while the encoder is held up";
    EXPECT_EQ(w->drops().videoQueueFull, 2);

    // Finishing queues behind what was given before; a frame handed over after that is dropped
    // on the writer's thread, not raced into the closing file.
    std::optional<Result<QString>> finished;
    {
        test::QueueGate gate(w->queue());
        auto finishing = [](RecordingAssetWriter& writer, std::optional<Result<QString>>& out) -> QCoro::Task<> {
            out = co_await writer.finish();
        };
        finishing(*w, finished);
        EXPECT_TRUE(w->enqueueVideo({pixels.value(), ticks30(40), std::nullopt}));
    }
    ASSERT_TRUE(test::waitForEvent([&] { return finished.has_value(); }));
    ASSERT_TRUE(finished->ok()) << finished->description().toStdString();
    EXPECT_EQ(w->drops().videoRefused, 1);
    const auto movie = MovieReader::read(path);
    ASSERT_TRUE(movie.ok());
    EXPECT_EQ(movie->first(Kind::video)->presentationTimes.size(), 30u);
    // Finishing reports what the hand-over dropped.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log[0].startsWith(QStringLiteral("[Zandrel] Movie writer dropped 2 video frames")))
        << log[0].toStdString();
}

// The black frames that ready the encoder before a recording never reach the file: the movie
// holds exactly the frames given, its first shows at time 0 and is a key frame a player can
// start from, also when it looks like the black frames before it (a dark screen), and the whole
// movie decodes without a complaint.
TEST_F(RecordingAssetWriterTest, framesThatReadyTheEncoderNeverReachTheMovie)
{
    const QString path = file("warm.mp4");
    auto w = started(path, true);
    const auto ready = runTask(w->warmUp());
    ASSERT_TRUE(ready && ready->ok()) << (ready ? ready->description().toStdString() : "timed out");
    for (int i = 1; i <= 40; ++i) {
        QImage dark(320, 240, QImage::Format_RGB32);
        dark.fill(Qt::black);
        dark.setPixel(8 * i % 320, 120, qRgb(255, 255, 255));
        auto pixels = w->pixelBuffer(dark);
        ASSERT_TRUE(pixels.ok());
        w->queue().sync([&] { w->appendVideo({pixels.value(), ticks30(i), std::nullopt}); });
    }
    const auto finished = runTask(w->finish());
    ASSERT_TRUE(finished && finished->ok());

    const auto movie = MovieReader::read(path);
    ASSERT_TRUE(movie.ok()) << movie.description().toStdString();
    const std::vector<double>& times = movie->first(Kind::video)->presentationTimes;
    ASSERT_EQ(times.size(), 40u);
    EXPECT_NEAR(times.front(), 0.0, 1e-4);
    QProcess probe;
    probe.start(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-select_streams"), QStringLiteral("v"),
                 QStringLiteral("-show_entries"), QStringLiteral("frame=key_frame"), QStringLiteral("-of"),
                 QStringLiteral("csv=p=0"), path});
    ASSERT_TRUE(probe.waitForFinished(test::kEventBoundMs));
    const QList<QByteArray> keys = probe.readAllStandardOutput().trimmed().split('\n');
    ASSERT_EQ(keys.size(), 40);
    EXPECT_EQ(keys.front().trimmed(), QByteArray("1")) << "the movie does not start with a key frame";
    EXPECT_EQ(decodeComplaints(path), QByteArray()) << "the movie does not decode cleanly";
}

// A movie set up with sound that gets none (an output that sends nothing) is written through as
// it goes all the same: what a kill leaves plays, rather than an empty file with everything held
// in memory for the audio track's first sample.
TEST_F(RecordingAssetWriterTest, aMovieWhoseSoundNeverComesIsWrittenThroughAsItGoes)
{
    const QString path = file("untold.mp4");
    auto w = started(path, true, QSize(64, 48));
    for (int i = 1; i <= 200; ++i)
        appendFrame(*w, i, ticks30(i));
    // Read while the writer still has it open, as a kill would leave it.
    const auto partial = MovieReader::read(path);
    ASSERT_TRUE(partial.ok()) << partial.description().toStdString() << ", " << QFileInfo(path).size() << " bytes";
    ASSERT_EQ(partial->count(Kind::video), 1);
    EXPECT_GE(partial->first(Kind::video)->presentationTimes.size(), 150u);
    const auto finished = runTask(w->finish());
    ASSERT_TRUE(finished && finished->ok());
    const auto movie = MovieReader::read(path);
    ASSERT_TRUE(movie.ok());
    EXPECT_EQ(movie->first(Kind::video)->presentationTimes.size(), 200u);
}

// A file that cannot grow further mid-movie (here a file-size limit, which a full disk acts like):
// the writer says so once, drops what follows, and the file is cut back to its last whole
// fragment, so that it plays to there; finishing fails with the reason and keeps the file.
TEST_F(RecordingAssetWriterTest, aWriteThatFailsMidMovieKeepsAMovieThatPlaysAndSaysSoOnce)
{
    const QString path = file("full.mp4");
    auto w = started(path, true, QSize(320, 240));
    std::vector<QString> failures;
    w->setFailureHandler([&](const Error& e) { failures.push_back(e.description); });
    // Three seconds in: three fragments on disk.
    for (int i = 1; i <= 95; ++i) {
        appendFrame(*w, i, ticks30(i));
        w->queue().sync([&] {
            w->appendAudio(
                test::toneBuffer(440, std::int64_t(i) * 1600, 1600, MediaTime{std::int64_t(i) * 1600, 48000}));
        });
    }
    ASSERT_TRUE(failures.empty());
    const qint64 before = QFileInfo(path).size();
    ASSERT_GT(before, 0);
    // The file may grow by a few kilobytes more, less than a fragment: the next fragment's
    // write stops part-way. Beyond the limit a write fails with EFBIG (and no signal).
    {
        const test::ScopedFileSizeLimit full(rlim_t(before + 4000));
        int appended = 95;
        while (failures.empty() && appended < 400) {
            ++appended;
            appendFrame(*w, appended, ticks30(appended));
        }
        for (int i = 1; i <= 30; ++i)
            appendFrame(*w, appended + i, ticks30(appended + i));
    }

    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0], QStringLiteral("cannot write %1: File too large").arg(path));
    EXPECT_EQ(w->status(), RecordingAssetWriter::Status::failed);
    // Cut back to its whole fragments: the failed write's first bytes, up to the limit, are gone.
    EXPECT_GE(QFileInfo(path).size(), before);
    EXPECT_LT(QFileInfo(path).size(), before + 4000);
    const auto finished = runTask(w->finish());
    ASSERT_TRUE(finished.has_value());
    ASSERT_FALSE(finished->ok());
    EXPECT_EQ(finished->description(), failures[0]);
    ASSERT_TRUE(QFileInfo::exists(path));
    const auto movie = MovieReader::read(path);
    ASSERT_TRUE(movie.ok()) << movie.description().toStdString();
    EXPECT_GE(movie->first(Kind::video)->presentationTimes.size(), 60u);
    EXPECT_GE(movie->first(Kind::audio)->presentationTimes.size(), 60u);
    EXPECT_EQ(decodeComplaints(path), QByteArray()) << "the file does not decode cleanly";
}

// The writing half of the test below, run in a process of its own: ten seconds of movie
// written in real time into the file that the environment names, with sound or, as without a
// sound server, without.
TEST(RecordingAssetWriterChild, DISABLED_writesUntilKilled)
{
    const QString path = qEnvironmentVariable("ZANDREL_KILLED_WRITER_PATH");
    if (path.isEmpty())
        GTEST_SKIP() << "run by aKilledWriterLeavesAMovieThatPlaysUpToItsLastFragment";
    const bool sound = qEnvironmentVariable("ZANDREL_KILLED_WRITER_SOUND") != QLatin1String("0");
    RecordingAssetWriter w;
    ASSERT_TRUE(w.setup(path, sound, 320, 240).ok());
    ASSERT_TRUE(w.queue().sync([&] { return w.startWriting(); }));
    for (int i = 1; i <= 300; ++i) {
        auto pixels = w.pixelBuffer(test::movingSquare(QSize(320, 240), i));
        ASSERT_TRUE(pixels.ok());
        auto tone = test::toneBuffer(440, std::int64_t(i) * 1600, 1600, MediaTime{std::int64_t(i) * 1600, 48000});
        w.queue().sync([&] {
            w.appendVideo({pixels.value(), ticks30(i), std::nullopt});
            if (sound)
                w.appendAudio(tone);
        });
        // Tells the parent how far the movie has come, so it kills at a point in the movie and
        // not after a time that a loaded machine fills with fewer frames.
        std::printf("appended %d\n", i);
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
}

TEST_F(RecordingAssetWriterTest, aKilledWriterLeavesAMovieThatPlaysUpToItsLastFragment)
{
    for (const bool sound : {true, false}) {
        SCOPED_TRACE(sound);
        const QString path = file(sound ? "killed.mp4" : "killed-silent.mp4");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ZANDREL_KILLED_WRITER_PATH"), path);
        environment.insert(QStringLiteral("ZANDREL_KILLED_WRITER_SOUND"),
                           sound ? QStringLiteral("1") : QStringLiteral("0"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_also_run_disabled_tests"),
                     QStringLiteral("--gtest_filter=RecordingAssetWriterChild.DISABLED_writesUntilKilled")});
        ASSERT_TRUE(child.waitForStarted(test::kEventBoundMs));
        // Three seconds of movie (90 frames handed to the writer), then SIGKILL: no destructor, no
        // trailer.
        QByteArray said;
        ASSERT_TRUE(test::waitForEvent([&] {
            said += child.readAllStandardOutput();
            return said.contains("appended 90\n");
        })) << said.right(200).toStdString();
        ASSERT_EQ(child.state(), QProcess::Running) << said.right(200).toStdString();
        child.kill();
        ASSERT_TRUE(child.waitForFinished(test::kEventBoundMs));
        EXPECT_EQ(child.exitStatus(), QProcess::CrashExit);

        const auto movie = MovieReader::read(path);
        ASSERT_TRUE(movie.ok()) << movie.description().toStdString();
        ASSERT_EQ(movie->count(Kind::video), 1);
        // All but the open fragment (at most a second) remain.
        EXPECT_GE(movie->first(Kind::video)->presentationTimes.size(), 50u);
        if (sound) {
            EXPECT_GE(movie->first(Kind::audio)->presentationTimes.size(), 50u);
        }
        // The frame at 1 s is frame 31, its square at x = 248.
        const auto frame = MovieReader::videoFrame(path, 1.0);
        ASSERT_TRUE(frame.ok()) << frame.description().toStdString();
        EXPECT_GT(qGray(frame->pixel(256, 120)), 200);
    }
}

} // namespace
} // namespace zandrel
