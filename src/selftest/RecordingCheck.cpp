/*
 * Builds the recording check as a coroutine body, along with the two judges it ends with. The body
 * records the first display through a RecordingEngine, whose frames a RecordingBridge hands to a
 * RecordingAssetWriter. It waits the requested length, stops capture and finishes the writer. It
 * then gathers MovieFacts from the file system and, when the file is large enough, from
 * MovieReader. judgeMovie turns those facts into a pass detail or the first failure, and
 * judgePicture then rejects a flat frame read from the middle of the movie. The file name carries
 * a fresh UUID, and RemoveOnExit deletes the file however the body leaves.
 */
#include "selftest/RecordingCheck.h"

#include "platform/ScreenSource.h"
#include "recording/MovieReader.h"
#include "recording/RecordingAssetWriter.h"
#include "recording/RecordingBridge.h"
#include "recording/RecordingEngine.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QUuid>
#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <memory>

namespace zandrel::SelfTest {

namespace {

// Only existence and size come from the file system; videoTracks and durationSeconds stay zero
// here, and the caller fills them after opening the movie.
MovieFacts factsOf(const QString& path)
{
    MovieFacts facts;
    const QFileInfo info(path);
    facts.exists = info.exists();
    facts.bytes = facts.exists ? info.size() : 0;
    return facts;
}

// Removes the temporary movie on every way out of the check; a failure to remove it is ignored.
struct RemoveOnExit {
    QString path;
    ~RemoveOnExit() { QFile::remove(path); }
};

} // namespace

void judgePicture(const QImage& frame)
{
    // Decoding leaves a flat picture within a few levels of its colour; real screen content
    // spans far more than this on at least one channel.
    constexpr int kFlatSpread = 8;
    // Converting to RGB32 gives one QRgb per pixel with a fixed layout, so each scan line can be
    // read directly whatever format the decoder returned.
    const QImage rgb = frame.convertToFormat(QImage::Format_RGB32);
    int lo[3] = {255, 255, 255};
    int hi[3] = {0, 0, 0};
    for (int y = 0; y < rgb.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x) {
            const int c[3] = {qRed(line[x]), qGreen(line[x]), qBlue(line[x])};
            for (int i = 0; i < 3; ++i) {
                lo[i] = std::min(lo[i], c[i]);
                hi[i] = std::max(hi[i], c[i]);
            }
        }
    }
    // A spread above 8 on any single channel is enough to pass; for example, red running from 10
    // to 200 returns at once, whatever green and blue do.
    for (int i = 0; i < 3; ++i) {
        if (hi[i] - lo[i] > kFlatSpread)
            return;
    }
    // All three maxima at 8 or less means every pixel is near black. Otherwise the frame is flat
    // at some other colour, named by the midpoint of each channel's range; for example, red from
    // 100 to 104 reports 102.
    if (hi[0] <= kFlatSpread && hi[1] <= kFlatSpread && hi[2] <= kFlatSpread)
        throw Failure{QStringLiteral("the decoded picture is all black")};
    throw Failure{QStringLiteral("the decoded picture is one colour, ") +
                  QColor(qRgb((lo[0] + hi[0]) / 2, (lo[1] + hi[1]) / 2, (lo[2] + hi[2]) / 2)).name()};
}

QString judgeMovie(const MovieFacts& facts)
{
    // The tests run in field order, so a missing file reports that rather than a zero size, and a
    // short file never reaches the track or duration tests.
    if (!facts.exists)
        throw Failure{QStringLiteral("no file produced")};
    if (facts.bytes <= 10'000)
        throw Failure{QStringLiteral("file is only %1 bytes").arg(facts.bytes)};
    if (facts.videoTracks == 0)
        throw Failure{QStringLiteral("no video track in the output")};
    if (facts.durationSeconds <= 0.5)
        throw Failure{QStringLiteral("duration only ") + QString::number(facts.durationSeconds) + QLatin1Char('s')};
    // For example, 2.5 s, 832 000 bytes and one video track give "2.5s, 812 KB, 1 track", since
    // 832 000 / 1024 is truncated to 812.
    return QString::asprintf("%.1fs, %d KB, %d track", facts.durationSeconds, int(facts.bytes / 1024),
                             facts.videoTracks);
}

Body recordingWritesARealMovie(platform::ScreenSource& screen, QString folder, std::chrono::milliseconds length)
{
    // The screen source is captured by reference, so it must outlive every run of the body; folder
    // and length are copied in.
    return [&screen, folder, length]() -> QCoro::Task<QString> {
        const QString dir = folder.isEmpty() ? QDir::tempPath() : folder;
        // The writer creates the file exclusively and refuses a link in its place, so a name
        // guessed by someone else in a shared folder can only make the check fail, never
        // redirect it.
        RemoveOnExit movie{QDir(dir).filePath(QStringLiteral("zandrel-selftest-") +
                                              QUuid::createUuid().toString(QUuid::WithoutBraces) +
                                              QStringLiteral(".mp4"))};

        // The source's error is rethrown as it stands, so the report shows the platform's own
        // reason.
        Result<platform::ShareableContent> content = screen.shareableContent();
        if (!content)
            throw content.error();
        if (content.value().displays.empty())
            throw Failure{QStringLiteral("no display")};
        const platform::Display display = content.value().displays.front();

        // Declared after the file's remover, so they are gone (the writer finishing or
        // cancelling its file) before it runs.
        auto writer = std::make_shared<RecordingAssetWriter>();
        writer->setPrivateFile(true);
        if (Result<void> made = writer->setup(movie.path, false, display.frame.width(), display.frame.height()); !made)
            throw made.error();
        // startWriting runs synchronously on the writer's queue. On refusal the writer is
        // cancelled before the throw, so it has let go of its file by the time RemoveOnExit runs.
        if (!writer->queue().sync([&] { return writer->startWriting(); })) {
            writer->cancel();
            throw Failure{QStringLiteral("AVAssetWriter refused to start")};
        }
        RecordingEngine engine(screen);
        auto bridge = std::make_shared<RecordingBridge>(writer);
        // Attaching the bridge to the engine before capture starts is what routes captured frames
        // into the writer.
        RecordingBridge::attach(engine, bridge);

        platform::StreamConfiguration configuration;
        configuration.width = int(display.frame.width());
        configuration.height = int(display.frame.height());
        // One frame per 1/30 s: 1 000 000 000 / 30 = 33 333 333 ns after integer division.
        configuration.minimumFrameInterval = std::chrono::nanoseconds(1'000'000'000 / 30);
        if (Result<void> capturing =
                co_await engine.startCapture(platform::DisplayContent{display.displayID}, configuration);
            !capturing) {
            writer->cancel();
            throw capturing.error();
        }
        // Capture is stopped before the writer is asked to finish, so finish() closes a file that
        // the engine no longer feeds.
        co_await QCoro::sleepFor(length);
        co_await engine.stopCapture();
        Result<QString> finished = co_await writer->finish();
        if (!finished)
            throw finished.error();

        MovieFacts facts = factsOf(movie.path);
        // Only a file that would pass the existence and size tests is opened as a movie. Any other
        // file goes to judgeMovie with tracks and duration still zero, and fails on existence or
        // size first.
        if (facts.exists && facts.bytes > 10'000) {
            Result<MovieReader::Movie> read = MovieReader::read(movie.path);
            if (!read)
                throw read.error();
            facts.videoTracks = read.value().count(MovieReader::Track::Kind::video);
            facts.durationSeconds = read.value().durationSeconds;
        }
        const QString detail = judgeMovie(facts);
        // The frame is taken at half the duration, for example 1.25 s into a 2.5 s movie, away
        // from the first and last frames.
        Result<QImage> frame = MovieReader::videoFrame(movie.path, facts.durationSeconds / 2);
        if (!frame)
            throw frame.error();
        judgePicture(frame.value());
        co_return detail;
    };
}

} // namespace zandrel::SelfTest
