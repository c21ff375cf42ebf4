// The hero demo as a user runs it: the real executable under X with a /tmp of its own, on a flat
// backdrop file so that the page, the overlay's dimming, the card and the drag image stand out.
// Its one line with the card's caption, the movie read back with the script's frames and timing,
// the poster equal to the movie's frame at drag step 32, and frames of the scenes that show the
// overlay, the card's arrival, the drag-out and the end, kept with the artifacts.
#include "PrivateTmp.h"
#include "recording/MovieReader.h"
#include "support/PixelCompare.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QRegularExpression>
#include <QScreen>

#include <gtest/gtest.h>

#include <sys/stat.h>

using zandrel::MovieReader;
using zandrel::test::meanDifference;
using zandrel::test::meanLuminance;
using zandrel::test::PrivateTmp;
using zandrel::test::ProcessRun;

namespace {

const QString kExecutable = QStringLiteral(ZANDREL_EXECUTABLE);
const QColor kBase(40, 120, 90);

class HeroDemoX11 : public testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run under scripts/x-session)";
        if (const auto reason = PrivateTmp::unavailableReason())
            GTEST_SKIP() << reason->toStdString();
    }

    // The frame presented at a tick of the clock (the first frame's is 1), kept as an artifact.
    QImage frameAt(const QString& movie, int tick, const QString& artifact) const
    {
        zandrel::Result<QImage> frame = MovieReader::videoFrame(movie, (tick - 1) / 30.0 - 0.004);
        if (!frame) {
            ADD_FAILURE() << frame.description().toStdString();
            return {};
        }
        const QString kept = QStringLiteral("%1/%2.png").arg(zandrel::test::artifactDir(), artifact);
        QFile::remove(kept);
        frame->save(kept);
        return frame->convertToFormat(QImage::Format_RGB32);
    }

    PrivateTmp tmp;
};

} // namespace

TEST_F(HeroDemoX11, RecordsTheOverlayAndTheCardIntoTheMovieAndItsPoster)
{
    if (QGuiApplication::primaryScreen()->geometry().width() < 1280 ||
        QGuiApplication::primaryScreen()->geometry().height() < 800)
        GTEST_SKIP() << "the screen is smaller than the 1280 x 800 stage";
    QImage base(800, 500, QImage::Format_RGB32);
    base.fill(kBase);
    ASSERT_TRUE(base.save(tmp.hostPath(QStringLiteral("base.png"))));
    QProcessEnvironment env = tmp.environment();
    env.insert(QStringLiteral("ZANDREL_PROOF_BASE"), QStringLiteral("/tmp/base.png"));

    const ProcessRun r = tmp.run(kExecutable, {QStringLiteral("--hero-demo")}, env);
    EXPECT_TRUE(r.finished);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QRegularExpression line(QStringLiteral("^hero demo written to /tmp/zandrel-hero-demo.mp4 \\(6\\.9s, 144 "
                                                 "frames, [1-9][0-9]* KB; caption \"1120 × 700[^\"]*\"\\)\n$"));
    EXPECT_TRUE(line.match(r.out).hasMatch()) << r.out.toStdString();

    const QString movie = tmp.hostPath(QStringLiteral("zandrel-hero-demo.mp4"));
    const QString posterPath = tmp.hostPath(QStringLiteral("zandrel-hero-poster.png"));
    for (const QString& path : {movie, posterPath}) {
        struct stat st {};
        ASSERT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path.toStdString();
    }
    const zandrel::Result<MovieReader::Movie> read = MovieReader::read(movie);
    ASSERT_TRUE(read.ok()) << read.description().toStdString();
    const MovieReader::Track* video = read->first(MovieReader::Track::Kind::video);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(read->count(MovieReader::Track::Kind::audio), 0);
    EXPECT_EQ(video->profile, QStringLiteral("High"));
    EXPECT_EQ(QSize(video->width, video->height), QSize(1280, 800));
    EXPECT_EQ(video->presentationTimes.size(), 144u);
    EXPECT_NEAR(read->durationSeconds, 6.9, 0.05);

    // Scene 1: the page on the flat backdrop. Scene 5, step 17 (tick 52): the overlay dims all
    // but the selection, which reaches (640, 425).
    const QImage opening = frameAt(movie, 1, QStringLiteral("hero-scene01"));
    const QImage drag = frameAt(movie, 52, QStringLiteral("hero-scene05-step17"));
    const QRect inside(380, 270, 200, 120), outside(700, 450, 200, 100);
    EXPECT_NEAR(meanDifference(opening, drag, inside), 0, 6) << "the selection shows the page undimmed";
    EXPECT_LT(meanLuminance(drag, outside), 0.6 * meanLuminance(opening, outside)) << "dimmed outside";

    // The poster is the frame of step 32 (tick 67), before the encoder touched it.
    const QImage poster = QImage(posterPath).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(poster.size(), QSize(1280, 800));
    const QImage step32 = frameAt(movie, 67, QStringLiteral("hero-scene05-step32"));
    EXPECT_LT(meanDifference(poster, step32, QRect(0, 0, 1280, 800)), 3);
    EXPECT_GT(meanDifference(poster, drag, QRect(640, 425, 270, 170)), 10) << "the selection grew since step 17";

    // Scene 8, i = 16 (tick 98): the card arrived in the bottom-left corner. Scene 13, i = 13
    // (tick 160): the drag image half way to the drop point, over the page.
    const QImage arrived = frameAt(movie, 98, QStringLiteral("hero-scene08-arrived"));
    EXPECT_GT(meanDifference(arrived, opening, QRect(40, 630, 200, 130)), 10) << "the card over the page";
    const QImage dragging = frameAt(movie, 160, QStringLiteral("hero-scene13-drag-out"));
    EXPECT_GT(meanDifference(dragging, opening, QRect(500, 400, 60, 40)), 5) << "the drag image on its way";
    // Scene 15 ends with the card gone; scene 17 is the page alone again.
    const QImage closing = frameAt(movie, 200, QStringLiteral("hero-scene17"));
    EXPECT_LT(meanDifference(closing, opening, QRect(0, 0, 1280, 800)), 2);
}

TEST_F(HeroDemoX11, ScreenSmallerThanTheStageFailsBeforeAnyFile)
{
    // At scale 2 the session's 1920 x 1080 screen is 960 x 540 points.
    QProcessEnvironment env = tmp.environment();
    env.insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    const QSize points =
        QGuiApplication::primaryScreen()->geometry().size() * QGuiApplication::primaryScreen()->devicePixelRatio() / 2;
    if (points.width() >= 1280 && points.height() >= 800)
        GTEST_SKIP() << "the screen is not smaller than the stage at scale 2";
    const ProcessRun r = tmp.run(kExecutable, {QStringLiteral("--hero-demo")}, env);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, QString());
    EXPECT_EQ(r.err.split(QLatin1Char('\n')).filter(QStringLiteral("hero demo failed")),
              QStringList{QStringLiteral("hero demo failed: screen (%1.0, %2.0) is smaller than the canvas")
                              .arg(points.width())
                              .arg(points.height())});
    EXPECT_EQ(QDir(tmp.hostPath({}))
                  .entryList({QStringLiteral("*.mp4"), QStringLiteral("*.png")}, QDir::Files | QDir::Hidden),
              QStringList());
}
