// "Recording writes a real movie": the verdict's limits and texts, and the whole check on a fake
// screen: a patterned screen passes; a black or one-coloured screen, no display and a stream
// that refuses to start fail with their reasons; no temporary movie is ever left behind.
#include "selftest/RecordingCheck.h"

#include "platform/fake/FakeScreenSource.h"
#include "recording/RecordingTestSupport.h"
#include "selftest/CheckRun.h"
#include "support/TestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zandrel;
using namespace zandrel::SelfTest;
using namespace std::chrono_literals;
using zandrel::test::CheckRun;

namespace {

QString verdict(const MovieFacts& facts)
{
    try {
        return QStringLiteral("PASS ") + judgeMovie(facts);
    } catch (const Failure& failure) {
        return QStringLiteral("FAIL ") + failure.reason;
    }
}

// A small display, so that encoding stays cheap.
void useSmallDisplay(platform::fake::FakeScreenSource& screen)
{
    platform::fake::FakeDisplay d;
    d.display.displayID = 7;
    d.display.frame = QRectF(0, 0, 640, 360);
    d.display.mode = platform::DisplayMode{640, 640};
    d.display.isMain = true;
    d.pixelRect = QRect(0, 0, 640, 360);
    screen.setDisplays({d});
}

QImage filled(QColor colour)
{
    QImage image(640, 360, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(RecordingCheck, JudgesTheFileItsTracksAndDurationAtTheirLimits)
{
    struct Case {
        MovieFacts facts;
        const char* expected;
    };
    const Case cases[] = {
        {{false, 0, 0, 0}, "FAIL no file produced"},
        {{true, 10'000, 1, 2.5}, "FAIL file is only 10000 bytes"},
        {{true, 10'001, 0, 2.5}, "FAIL no video track in the output"},
        {{true, 10'001, 1, 0.5}, "FAIL duration only 0.5s"},
        {{true, 10'001, 1, 0.5001}, "PASS 0.5s, 9 KB, 1 track"},
        {{true, 832'000, 2, 2.54}, "PASS 2.5s, 812 KB, 2 track"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(verdict(c.facts).toStdString(), c.expected);
}

TEST(RecordingCheck, APictureMustHoldMoreThanOneColour)
{
    QImage noisyTeal = filled(QColor(0, 128, 128));
    for (int i = 0; i < 2000; ++i) // what decoding does to a flat picture: a few levels either way
        noisyTeal.setPixel((i * 37) % 640, (i * 11) % 360, qRgb(3, 125, 131));
    QImage tealWithAWindow = filled(QColor(0, 128, 128));
    for (int y = 100; y < 120; ++y)
        for (int x = 300; x < 320; ++x)
            tealWithAWindow.setPixel(x, y, qRgb(255, 255, 255));
    QImage nearlyBlack = filled(QColor(2, 2, 2));

    struct Case {
        const char* name;
        QImage frame;
        const char* expected;
    };
    const Case cases[] = {
        {"black", filled(Qt::black), "the decoded picture is all black"},
        {"nearly black", nearlyBlack, "the decoded picture is all black"},
        {"noisy teal", noisyTeal, "the decoded picture is one colour, #"},
        {"teal with a window", tealWithAWindow, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString reason;
        try {
            judgePicture(c.frame);
        } catch (const Failure& failure) {
            reason = failure.reason;
        }
        if (*c.expected)
            EXPECT_TRUE(reason.startsWith(QString::fromLatin1(c.expected))) << reason.toStdString();
        else
            EXPECT_EQ(reason, QString());
    }
}

TEST(RecordingCheck, ARecordedPatternPassesAndLeavesNoFile)
{
    QTemporaryDir dir;
    platform::fake::FakeScreenSource screen;
    useSmallDisplay(screen);
    CheckRun run;
    QElapsedTimer wall;
    wall.start();
    const auto& outcome = run("Recording writes a real movie", recordingWritesARealMovie(screen, dir.path(), 1200ms));
    const double wallSeconds = static_cast<double>(wall.elapsed()) / 1000.0;
    EXPECT_TRUE(outcome.passed) << outcome.detail.toStdString();
    // The movie lasts as long as the recording ran: at least the 1.2 s asked for (less a frame and
    // the rounding to tenths), and never longer than the whole check took. A loaded machine
    // wakes the check late and the recording honestly runs longer, so the upper bound is the wall
    // clock rather than a fixed tolerance.
    bool parsed = false;
    const double seconds = outcome.detail.section(QStringLiteral("s, "), 0, 0).toDouble(&parsed);
    EXPECT_TRUE(parsed) << outcome.detail.toStdString();
    EXPECT_GE(seconds, 1.1) << outcome.detail.toStdString();
    EXPECT_LE(seconds, wallSeconds + 0.05) << outcome.detail.toStdString() << " in " << wallSeconds << " s";
    EXPECT_TRUE(outcome.detail.endsWith(QStringLiteral(" KB, 1 track"))) << outcome.detail.toStdString();
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST(RecordingCheck, FailsWithItsReasonAndLeavesNoFile)
{
    struct Case {
        const char* name;
        std::function<void(platform::fake::FakeScreenSource&)> arrange;
        QString reasonStart;
    };
    const Case cases[] = {
        // A flat screen this small encodes to almost nothing.
        {"black screen", [](auto& s) { s.setFrameBuffer(filled(Qt::black)); }, QStringLiteral("file is only ")},
        {"no display", [](auto& s) { s.setDisplays({}); }, QStringLiteral("no display")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        platform::fake::FakeScreenSource screen;
        useSmallDisplay(screen);
        c.arrange(screen);
        CheckRun run;
        const auto& outcome =
            run("Recording writes a real movie", recordingWritesARealMovie(screen, dir.path(), 800ms));
        EXPECT_FALSE(outcome.passed);
        EXPECT_TRUE(outcome.detail.startsWith(c.reasonStart)) << outcome.detail.toStdString();
        EXPECT_TRUE(QDir(dir.path()).isEmpty());
    }
}

TEST(RecordingCheck, AStreamThatRefusesToStartFailsWithItsErrorAndLeavesNoFile)
{
    QTemporaryDir dir;
    platform::fake::FakeScreenSource screen;
    useSmallDisplay(screen);
    screen.setManualStreams(true);
    CheckRun run;
    SelfTest::Body body = recordingWritesARealMovie(screen, dir.path(), 800ms);
    auto task = SelfTest::check(run.report, QStringLiteral("Recording writes a real movie"), body);
    // The writer's file and encoder come first, which a loaded machine can take seconds over.
    ASSERT_TRUE(test::waitForEvent([&] { return screen.lastManualStream() != nullptr; }));
    EXPECT_FALSE(QDir(dir.path()).isEmpty()); // the writer made its file before the stream
    screen.lastManualStream()->finishStart(Error{QStringLiteral("the display went away")});
    QCoro::waitFor(std::move(task));
    EXPECT_FALSE(run.last().passed);
    EXPECT_EQ(run.last().detail, QStringLiteral("the display went away"));
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}
