// The demo movie recorder against real files: holds on the 1/30 s clock, the re-timed last
// hold, the checks that catch dropped frames and frames of the wrong size, the summary, and the
// fixed name replaced only by a verified movie (never followed when it is a link).
#include "proofs/DemoMovieRecorder.h"
#include "recording/MovieReader.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

using namespace zandrel;
using namespace zandrel::proofs;

namespace {

const QSize kSize(320, 200);

QImage solid(const QColor& colour, QSize size = kSize)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

Result<QString> finished(DemoMovieRecorder& recorder)
{
    std::optional<Result<QString>> out;
    auto keep = [&out](DemoMovieRecorder& r) -> QCoro::Task<> { out.emplace(co_await r.finish()); };
    QCoro::Task<> running = keep(recorder);
    if (!test::waitUntil([&] { return out.has_value(); }, 20'000))
        return Error{QStringLiteral("no result within 20 s")};
    return std::move(*out);
}

// Appends the holds (frame i in colour i) and finishes.
Result<QString> record(const QString& path, const QList<int>& holds, int* appended = nullptr)
{
    Result<std::unique_ptr<DemoMovieRecorder>> recorder = DemoMovieRecorder::make(path, kSize);
    if (!recorder)
        return recorder.error();
    const QList<QColor> colours{Qt::red, Qt::green, Qt::blue, Qt::yellow};
    for (qsizetype i = 0; i < holds.size(); ++i)
        if (Result<void> r = (*recorder)->append(solid(colours[i % colours.size()]), holds[i]); !r)
            return r.error();
    Result<QString> summary = finished(**recorder);
    if (appended)
        *appended = (*recorder)->appended();
    return summary;
}

std::vector<double> sampleTimes(const QString& path)
{
    Result<MovieReader::Movie> movie = MovieReader::read(path);
    if (!movie || !movie->first(MovieReader::Track::Kind::video))
        return {};
    return movie->first(MovieReader::Track::Kind::video)->presentationTimes;
}

// Only the movie itself, no work file left beside it.
QStringList leftovers(const QTemporaryDir& dir)
{
    return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

} // namespace

TEST(DemoMovieRecorder, HoldsPlaceFramesOnTheClock)
{
    struct Case {
        const char* name;
        QList<int> holds;
        int appended;
        std::vector<double> ticks; // sample times in ticks from the first
        const char* summary;
    };
    const QList<Case> cases{
        {"one frame held 1", {1}, 1, {0}, "0.0s, 1 frames, "},
        // The 45-tick hold is re-timed: two more samples at its last two ticks.
        {"last held 45", {1, 1, 45}, 5, {0, 1, 2, 45, 46}, "1.6s, 5 frames, "},
        // A 2-tick hold stays one sample, one tick short of the clock, within the tolerance.
        {"last held 2", {3, 2}, 2, {0, 3}, "0.2s, 2 frames, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("movie.mp4"));
        int appended = 0;
        const Result<QString> summary = record(path, c.holds, &appended);
        ASSERT_TRUE(summary.ok()) << summary.description().toStdString();
        EXPECT_TRUE(summary->startsWith(QLatin1String(c.summary))) << summary->toStdString();
        EXPECT_TRUE(summary->endsWith(QLatin1String(" KB")));
        EXPECT_EQ(appended, c.appended);

        const std::vector<double> times = sampleTimes(path);
        ASSERT_EQ(times.size(), c.ticks.size());
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i] - times[0], c.ticks[i] / 30.0, 1e-6) << i;
        EXPECT_EQ(leftovers(dir), QStringList{QStringLiteral("movie.mp4")});

        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST(DemoMovieRecorder, TheMovieHoldsTheFramesAsDrawn)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("movie.mp4"));
    Result<std::unique_ptr<DemoMovieRecorder>> recorder = DemoMovieRecorder::make(path, kSize);
    ASSERT_TRUE(recorder.ok());
    // Red above, blue below: the top row comes first.
    QImage halves = solid(Qt::blue);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 320; ++x)
            halves.setPixel(x, y, qRgb(255, 0, 0));
    ASSERT_TRUE((*recorder)->append(halves, 10).ok());
    ASSERT_TRUE((*recorder)->append(solid(Qt::green), 10).ok());
    ASSERT_TRUE(finished(**recorder).ok());

    Result<MovieReader::Movie> movie = MovieReader::read(path);
    ASSERT_TRUE(movie.ok());
    EXPECT_EQ(movie->count(MovieReader::Track::Kind::video), 1);
    EXPECT_EQ(movie->count(MovieReader::Track::Kind::audio), 0);
    const MovieReader::Track& video = *movie->first(MovieReader::Track::Kind::video);
    EXPECT_EQ(video.codec, QStringLiteral("h264"));
    EXPECT_EQ(video.profile, QStringLiteral("High"));
    EXPECT_EQ(QSize(video.width, video.height), kSize);

    Result<QImage> first = MovieReader::videoFrame(path, 0);
    ASSERT_TRUE(first.ok());
    EXPECT_LE(test::colorDistance(test::pixel(*first, 160, 40), Qt::red), 24);
    EXPECT_LE(test::colorDistance(test::pixel(*first, 160, 160), Qt::blue), 24);
    Result<QImage> second = MovieReader::videoFrame(path, 0.5);
    ASSERT_TRUE(second.ok());
    EXPECT_LE(test::colorDistance(test::pixel(*second, 160, 100), Qt::green), 24);
}

TEST(DemoMovieRecorder, RefusesFramesOfAnotherSizeBeforeTheWriter)
{
    QTemporaryDir dir;
    Result<std::unique_ptr<DemoMovieRecorder>> recorder =
        DemoMovieRecorder::make(dir.filePath(QStringLiteral("movie.mp4")), QSize(1280, 800));
    ASSERT_TRUE(recorder.ok());
    const Result<void> refused = (*recorder)->append(solid(Qt::red, QSize(1920, 1200)), 1);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.description(), QStringLiteral("frame is 1920x1200, movie is 1280x800"));
    EXPECT_EQ((*recorder)->appended(), 0);
    EXPECT_EQ((*recorder)->frameIndex(), 1);
}

TEST(DemoMovieRecorder, AVerifiedMovieReplacesTheNameAndAFailedOneLeavesIt)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("movie.mp4"));
    const QString victim = dir.filePath(QStringLiteral("victim"));
    {
        QFile f(victim);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    // A link planted at the name: the movie replaces the link, the file it names stays intact.
    ASSERT_TRUE(QFile::link(victim, path));
    ASSERT_TRUE(record(path, {2, 1}).ok());
    EXPECT_FALSE(QFileInfo(path).isSymLink());
    EXPECT_EQ(sampleTimes(path).size(), 2u);
    QFile v(victim);
    ASSERT_TRUE(v.open(QIODevice::ReadOnly));
    EXPECT_EQ(v.readAll(), QByteArray("precious"));

    // A hold of 0 leaves the clock in place: the next frame has the same time, the writer drops
    // it, and the check says so. The earlier movie stays at the name, and nothing is left over.
    const qint64 before = QFileInfo(path).size();
    const Result<QString> dropped = record(path, {0, 1});
    ASSERT_FALSE(dropped.ok());
    EXPECT_EQ(dropped.description(),
              QStringLiteral("appended 2 frames, file holds 1 \u2014 the writer dropped samples"));
    EXPECT_EQ(QFileInfo(path).size(), before);
    EXPECT_EQ(sampleTimes(path).size(), 2u);
    QStringList files = leftovers(dir);
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("movie.mp4"), QStringLiteral("victim")}));
}
