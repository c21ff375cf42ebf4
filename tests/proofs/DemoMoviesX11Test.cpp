// The blur and crop demos as a user runs them: the real executable under X with a /tmp of its
// own, one result line, a movie that reads back with the frames and timing of its script, and
// frames taken at the moments the script describes, probed and kept with the artifacts.
#include "PrivateTmp.h"
#include "recording/MovieReader.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <sys/stat.h>

using zandrel::MovieReader;
using zandrel::test::PrivateTmp;
using zandrel::test::ProcessRun;

namespace {

const QString kExecutable = QStringLiteral(ZANDREL_EXECUTABLE);

bool near(const QColor& a, const QColor& b, int tolerance) { return zandrel::test::colorDistance(a, b) <= tolerance; }

QColor at(const QImage& frame, QPointF p) { return zandrel::test::pixel(frame, int(p.x()), int(p.y())); }

// Pixels of a frame inside a rectangle that pass a test.
int count(const QImage& frame, const QRect& r, const std::function<bool(const QColor&)>& test)
{
    int n = 0;
    for (int y = std::max(0, r.top()); y <= std::min(frame.height() - 1, r.bottom()); ++y)
        for (int x = std::max(0, r.left()); x <= std::min(frame.width() - 1, r.right()); ++x)
            n += test(zandrel::test::pixel(frame, x, y)) ? 1 : 0;
    return n;
}

// The mean of the largest channel difference between two frames over a rectangle.
double meanDifference(const QImage& a, const QImage& b, const QRect& r)
{
    double sum = 0;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x, ++n)
            sum += zandrel::test::colorDistance(zandrel::test::pixel(a, x, y), zandrel::test::pixel(b, x, y));
    return n ? sum / n : 0;
}

// The bounding box of the pixels that pass a test.
QRect boxOf(const QImage& frame, const std::function<bool(const QColor&)>& test)
{
    QRect box;
    for (int y = 0; y < frame.height(); ++y)
        for (int x = 0; x < frame.width(); ++x)
            if (test(zandrel::test::pixel(frame, x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

class DemoMovies : public testing::Test {
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (run under scripts/x-session)";
        if (const auto reason = PrivateTmp::unavailableReason())
            GTEST_SKIP() << reason->toStdString();
    }

    // Runs the demo; once it printed its one line (with the summary of `frames` frames over
    // `seconds`) and wrote its movie, the movie's read-back.
    std::optional<MovieReader::Movie> run(const char* flag, const char* name, const char* file, const char* seconds,
                                          int frames, const QProcessEnvironment& env)
    {
        const ProcessRun r = tmp.run(kExecutable, {QString::fromLatin1(flag)}, env);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QRegularExpression line(QStringLiteral("^%1 written to /tmp/%2 \\(%3s, %4 frames, [1-9][0-9]* KB\\)\n$")
                                          .arg(QLatin1String(name), QLatin1String(file), QLatin1String(seconds))
                                          .arg(frames));
        EXPECT_TRUE(line.match(r.out).hasMatch()) << r.out.toStdString();
        path = tmp.hostPath(QString::fromLatin1(file));
        struct stat st {};
        EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        const QStringList left = QDir(tmp.hostPath({})).entryList(QDir::Files | QDir::Hidden);
        EXPECT_EQ(left.filter(QStringLiteral(".mp4")), QStringList{QString::fromLatin1(file)}) << "no work file left";

        zandrel::Result<MovieReader::Movie> movie = MovieReader::read(path);
        if (!movie) {
            ADD_FAILURE() << movie.description().toStdString();
            return std::nullopt;
        }
        EXPECT_EQ(movie->count(MovieReader::Track::Kind::video), 1);
        EXPECT_EQ(movie->count(MovieReader::Track::Kind::audio), 0);
        const MovieReader::Track* video = movie->first(MovieReader::Track::Kind::video);
        if (!video)
            return std::nullopt;
        EXPECT_EQ(video->codec, QStringLiteral("h264"));
        EXPECT_EQ(video->profile, QStringLiteral("High"));
        EXPECT_EQ(video->pixelFormat, QStringLiteral("yuv420p"));
        EXPECT_EQ(QSize(video->width, video->height), QSize(960, 600));
        EXPECT_EQ(int(video->presentationTimes.size()), frames);
        return std::move(*movie);
    }

    // The frame presented at a tick of the clock (the first frame's is 1), kept with the
    // artifacts.
    QImage frameAt(int tick, const QString& artifact) const
    {
        // The reader answers the first frame presented at or after a time: just before the tick.
        zandrel::Result<QImage> frame = MovieReader::videoFrame(path, (tick - 1) / 30.0 - 0.004);
        if (!frame) {
            ADD_FAILURE() << frame.description().toStdString();
            return {};
        }
        const QString kept = QStringLiteral("%1/%2.png").arg(zandrel::test::artifactDir(), artifact);
        QFile::remove(kept);
        frame->save(kept);
        return *frame;
    }

    PrivateTmp tmp;
    QString path;
};

} // namespace

TEST_F(DemoMovies, BlurDemoHidesTheSecretValuesWithThePointerOnTheEdge)
{
    // A backdrop file of one flat colour: the window stands out against it.
    QImage base(800, 500, QImage::Format_RGB32);
    base.fill(QColor(40, 120, 90));
    ASSERT_TRUE(base.save(tmp.hostPath(QStringLiteral("base.png"))));
    QProcessEnvironment env = tmp.environment();
    env.insert(QStringLiteral("ZANDREL_PROOF_BASE"), QStringLiteral("/tmp/base.png"));

    const std::optional<MovieReader::Movie> movie =
        run("--blur-demo", "blur demo", "zandrel-blur-demo.mp4", "5.1", 70, env);
    ASSERT_TRUE(movie.has_value());
    // 152 ticks of 1/30 s from the first frame to the end of the clock.
    EXPECT_NEAR(movie->durationSeconds, 152 / 30.0, 0.02);

    // The opening hold (26 ticks), the sweep's step 15 of 30 (half the width), the blurred hold
    // (16 ticks) after the sweep and the zoomed hold after 22 zoom steps.
    const QImage window = frameAt(1, QStringLiteral("demo-blur-1-window"));
    const QImage halfSwept = frameAt(41, QStringLiteral("demo-blur-2-half-swept"));
    const QImage blurred = frameAt(57, QStringLiteral("demo-blur-3-blurred"));
    const QImage zoomed = frameAt(95, QStringLiteral("demo-blur-4-zoomed"));
    ASSERT_FALSE(window.isNull() || halfSwept.isNull() || blurred.isNull() || zoomed.isNull());

    // The four values in their warning colour, on lines 6 to 9 (tops 294 to 390, 32 apart).
    auto secretInk = [](const QColor& c) { return near(c, QColor(160, 62, 45), 45); };
    auto keyInk = [](const QColor& c) { return near(c, QColor(10, 87, 180), 45); };
    const QRect values = boxOf(window, secretInk);
    ASSERT_FALSE(values.isEmpty());
    EXPECT_GE(values.top(), 294);
    EXPECT_LE(values.bottom(), 422);
    const int ink = count(window, values, secretInk);
    EXPECT_GT(ink, 400);

    // All four blurred: no value ink left. Around the rectangle (the values' text boxes grown by
    // 10 and 4 points: rows 290 to 426) the picture is what it was: the keys on the left, the
    // lines above and below, the white on the right.
    EXPECT_LT(count(blurred, values.adjusted(-2, -2, 2, 2), secretInk), ink / 50);
    EXPECT_GT(count(window, QRect(150, 290, values.left() - 12 - 150, 136), keyInk), 150) << "keys in view";
    const int rectLeft = values.left() - 12, rectRight = values.right() + 12;
    for (const QRect& around :
         {QRect(150, 290, rectLeft - 2 - 150, 136), QRect(rectLeft, 250, rectRight - rectLeft, 38),
          QRect(rectLeft, 428, rectRight - rectLeft, 60), QRect(rectRight + 2, 290, 60, 136)})
        EXPECT_LT(meanDifference(window, blurred, around), 4.0) << around.x() << "," << around.y();
    EXPECT_GT(meanDifference(window, blurred, values), 20.0);

    // Half swept: the left half blurred, the right half still legible, and the arrow's tip on the
    // blur's leading edge, 8 points above the rectangle's bottom (the rectangle is the values'
    // text boxes grown by 10 and 4 points).
    const QRect left(values.left(), values.top(), values.width() / 2 - 16, values.height());
    const QRect right(values.center().x() + 16, values.top(), values.right() - values.center().x() - 16,
                      values.height());
    EXPECT_LT(count(halfSwept, left, secretInk), count(window, left, secretInk) / 20);
    EXPECT_GT(count(halfSwept, right, secretInk), count(window, right, secretInk) * 8 / 10);
    const double edge = (values.left() - 11) + (values.width() + 22) / 2.0;
    const QRect arrowBody(int(edge), 426 - 8 + 3, 6, 10);
    auto dark = [](const QColor& c) { return c.lightness() < 60; };
    EXPECT_GT(count(halfSwept, arrowBody, dark), 15) << "the pointer";
    EXPECT_EQ(count(blurred, arrowBody, dark), 0) << "no pointer once the sweep is over";

    // Zoomed 2.1 times about the values: the backdrop below the window has left the frame.
    const QPointF corner(950, 590);
    EXPECT_TRUE(near(at(blurred, corner), QColor(40, 120, 90), 16));
    EXPECT_TRUE(near(at(zoomed, corner), QColor(255, 255, 255), 16));
}

TEST_F(DemoMovies, CropDemoDragsSnapsAndCommitsOnTheEmailScene)
{
    // Present but empty: the built-in e-mail scene.
    QProcessEnvironment env = tmp.environment();
    env.insert(QStringLiteral("ZANDREL_PROOF_BASE"), QString());
    const std::optional<MovieReader::Movie> movie =
        run("--crop-demo", "crop demo", "zandrel-crop-demo.mp4", "4.1", 67, env);
    ASSERT_TRUE(movie.has_value());
    EXPECT_NEAR(movie->durationSeconds, 123 / 30.0, 0.02);

    // The opening hold (14 ticks, then 6 of approach and 26 of drag), the drag hold (10, then
    // 20 of move), the move hold (12, then 9 of zoom) and the closing hold.
    const QImage opening = frameAt(1, QStringLiteral("demo-crop-1-opening"));
    const QImage dragged = frameAt(47, QStringLiteral("demo-crop-2-dragged"));
    const QImage flush = frameAt(77, QStringLiteral("demo-crop-3-flush-left"));
    const QImage committed = frameAt(98, QStringLiteral("demo-crop-4-committed"));
    ASSERT_FALSE(opening.isNull() || dragged.isNull() || flush.isNull() || committed.isNull());

    // The e-mail: its header band and the quote table's header band.
    const QColor header(250, 250, 251), tableHeader(244, 245, 247);
    EXPECT_TRUE(near(at(opening, {400, 40}), header, 10));
    EXPECT_TRUE(near(at(opening, {400, 225}), tableHeader, 10));

    auto dimmed = [&](const QImage& frame, QPointF p) {
        return at(frame, p).lightness() < at(opening, p).lightness() - 60;
    };
    auto bright = [](const QColor& c) { return c.lightness() > 235; };
    // The 16:9 drag (140, 120, 746.67, 420): the outside dimmed, the inside as it was, a
    // handle on the anchor corner, the pointer at the drag's end.
    EXPECT_TRUE(dimmed(dragged, {400, 40}));
    EXPECT_TRUE(dimmed(dragged, {100, 225}));
    EXPECT_TRUE(near(at(dragged, {400, 225}), tableHeader, 10));
    EXPECT_GT(count(dragged, QRect(136, 116, 8, 8), bright), 20) << "handle at the anchor";
    EXPECT_GT(count(dragged, QRect(821, 543, 5, 9), [](const QColor& c) { return c.lightness() < 60; }), 10)
        << "the pointer";

    // Snapped flush against the left edge: the left handles at x 0, the inside undimmed from the
    // edge on, the right of 746.67 dimmed.
    EXPECT_FALSE(dimmed(flush, {20, 225}));
    EXPECT_TRUE(dimmed(flush, {850, 225}));
    EXPECT_GT(count(flush, QRect(0, 326, 4, 8), bright), 10) << "left handle at the edge";

    // The committed 746.5 × 420 crop zoomed to fill the width: (0, 29.94, 960, 540.12) on dark grey.
    const QColor background(23, 23, 23);
    EXPECT_TRUE(near(at(committed, {480, 12}), background, 8));
    EXPECT_TRUE(near(at(committed, {480, 588}), background, 8));
    const double s = 960 / 746.5;
    EXPECT_TRUE(near(at(committed, {400 * s, 29.94 + 105 * s}), tableHeader, 12));
}

TEST_F(DemoMovies, WithoutADisplayADemoFailsWithItsLineAndWritesNothing)
{
    for (auto [flag, name, file] : {std::tuple{"--blur-demo", "blur demo", "zandrel-blur-demo.mp4"},
                                    std::tuple{"--crop-demo", "crop demo", "zandrel-crop-demo.mp4"}}) {
        SCOPED_TRACE(name);
        QProcessEnvironment env = tmp.environment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        const ProcessRun r = tmp.run(kExecutable, {QString::fromLatin1(flag)}, env);
        EXPECT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(r.out, QString());
        EXPECT_EQ(r.err, QStringLiteral("%1 failed: no displays reported\n").arg(QLatin1String(name)));
        EXPECT_FALSE(QFileInfo::exists(tmp.hostPath(QString::fromLatin1(file))));
    }
}
