#include "proofs/DemoMovieRecorder.h"

#include "base/FileSteps.h"
#include "recording/MovieReader.h"

#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <unistd.h>

namespace zandrel::proofs {

namespace {

constexpr std::int32_t kTicksPerSecond = 30;
constexpr double kSpanTolerance = 0.05;

// A dot name beside the fixed one, unguessable, so no one can have planted anything there; the
// writer creates it exclusively all the same.
QString workPathFor(const QString& path)
{
    const QFileInfo target(path);
    return target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.') +
        QUuid::createUuid().toString(QUuid::Id128);
}

} // namespace

DemoMovieRecorder::DemoMovieRecorder(QString path, QString workPath, QSize size)
    : m_path(std::move(path)), m_workPath(std::move(workPath)), m_size(size)
{
}

DemoMovieRecorder::~DemoMovieRecorder()
{
    if (!m_finished)
        m_writer.cancel();
    else if (!m_placed)
        ::unlink(QFile::encodeName(m_workPath).constData());
}

Result<std::unique_ptr<DemoMovieRecorder>> DemoMovieRecorder::make(const QString& path, QSize size)
{
    std::unique_ptr<DemoMovieRecorder> recorder(new DemoMovieRecorder(path, workPathFor(path), size));
    RecordingAssetWriter& writer = recorder->m_writer;
    writer.setPrivateFile(true);
    if (Result<void> set = writer.setup(recorder->m_workPath, false, size.width(), size.height()); !set)
        return set.error();
    if (!writer.queue().sync([&writer] { return writer.startWriting(); }))
        return Error{QStringLiteral("AVAssetWriter refused to start")};
    return recorder;
}

Result<void> DemoMovieRecorder::append(const QImage& image, int frames)
{
    if (image.size() != m_size)
        return Error{QStringLiteral("frame is %1x%2, movie is %3x%4")
                         .arg(image.width())
                         .arg(image.height())
                         .arg(m_size.width())
                         .arg(m_size.height())};
    Result<PixelBuffer> pixels = m_writer.pixelBuffer(image);
    if (!pixels)
        return pixels.error();
    const RecordingAssetWriter::VideoSample sample{*pixels, MediaTime{m_frameIndex, kTicksPerSecond},
                                                   MediaTime{frames, kTicksPerSecond}};
    m_writer.queue().sync([this, &sample] { m_writer.appendVideo(sample); });
    ++m_appended;
    m_frameIndex += frames;
    m_lastImage = image;
    m_trailingHold = frames;
    // One frame at a time: the next is drawn only after this one was handed over and a pause.
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    return {};
}

Result<void> DemoMovieRecorder::append(const Result<QImage>& image, int frames)
{
    if (!image)
        return image.error();
    return append(*image, frames);
}

QCoro::Task<Result<QString>> DemoMovieRecorder::finish()
{
    Result<QString> summary = co_await finishAndVerify();
    if (!summary)
        co_return summary;
    if (Result<void> placed = moveIntoPlace(m_workPath, m_path); !placed)
        co_return placed.error();
    m_placed = true;
    co_return summary;
}

QCoro::Task<Result<QString>> DemoMovieRecorder::finishAndVerify()
{
    // A long last hold is re-timed: its last two ticks become two more samples of the last
    // image, so the file's last sample lies at the end of the clock rather than at the start of
    // the hold. After a hold of 2 such samples would not be later than the last one.
    if (m_trailingHold >= 3 && m_lastImage) {
        m_frameIndex -= 2;
        const QImage last = *m_lastImage;
        for (int i = 0; i < 2; ++i)
            if (Result<void> appended = append(last, 1); !appended)
                co_return appended.error();
    }

    Result<QString> closed = co_await m_writer.finish();
    m_finished = true;
    if (!closed)
        co_return closed.error();

    Result<MovieReader::Movie> movie = MovieReader::read(m_workPath);
    if (!movie)
        co_return movie.error();
    const int videoTracks = movie->count(MovieReader::Track::Kind::video);
    if (videoTracks != 1)
        co_return Error{QStringLiteral("expected 1 video track, found %1").arg(videoTracks)};
    const std::vector<double>& times = movie->first(MovieReader::Track::Kind::video)->presentationTimes;
    const auto count = static_cast<int>(times.size());
    if (count != m_appended)
        co_return Error{QStringLiteral("appended %1 frames, file holds %2 \u2014 the writer dropped samples")
                            .arg(m_appended)
                            .arg(count)};

    // Samples come in decoding order; the span is the distance between the extremes.
    const auto [earliest, latest] = std::minmax_element(times.begin(), times.end());
    const double span = times.empty() ? 0.0 : *latest - *earliest;
    const double expected = static_cast<double>(m_frameIndex - 2) / kTicksPerSecond;
    if (!(std::abs(span - expected) < kSpanTolerance))
        co_return Error{QString::asprintf("frame span %.2fs, clock says %.2fs", span, expected)};

    const QFileInfo file(m_workPath);
    const qint64 bytes = file.exists() ? file.size() : 0;
    co_return QString::asprintf("%.1fs, %d frames, %d KB", movie->durationSeconds, count,
                                static_cast<int>(bytes / 1024));
}

} // namespace zandrel::proofs
