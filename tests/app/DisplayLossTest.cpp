// Mode processes whose X server goes away under them, through a relay that vanishes on cue
// (VanishingDisplay): each ends with its own outcome, never with Qt's abort and never with a
// status that contradicts the line it printed.
#include "proofs/PrivateTmp.h"
#include "support/TestSupport.h"
#include "support/VanishingDisplay.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdint>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace zandrel::test {
namespace {

using x11::VanishingDisplay;

const QString kExecutable = QStringLiteral(ZANDREL_EXECUTABLE);

class DisplayLossTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            GTEST_SKIP() << "needs an X display (run under scripts/x-session)";
        if (auto reason = PrivateTmp::unavailableReason())
            GTEST_SKIP() << reason->toStdString();
    }
};

// The server answers the mode's display probe and is gone when Qt's plugin connects.
TEST_F(DisplayLossTest, aServerGoneRightAfterTheProbeEndsInTheModesOwnNoDisplayOutcome)
{
    struct Case {
        const char* flag;
        int status;
        QString out;
        QString errEnd;
    };
    const Case cases[] = {
        {"--crop-proof", 1, {}, QStringLiteral("crop proof failed: no displays reported\n")},
        {"--editor-proof", 1, {}, QStringLiteral("editor proof failed: no displays reported\n")},
        {"--self-test",
         2,
         QStringLiteral("Zandrel self-test — io.quorvanta.zandrel " ZANDREL_VERSION "\n"
                        "\n"
                        "NO DISPLAY ATTACHED OR THE DISPLAY IS ASLEEP.\n"
                        "Capture, panel and recording checks cannot run. Wake the display\n"
                        "(`xset dpms force on`) and rerun. This is not a code failure.\n"),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flag);
        VanishingDisplay display(VanishingDisplay::Mode::serveOneClient);
        ASSERT_FALSE(display.name().isEmpty());
        PrivateTmp tmp;
        QProcessEnvironment env = tmp.environment();
        env.insert(QStringLiteral("DISPLAY"), display.name());
        const ProcessRun run = tmp.run(kExecutable, {QString::fromLatin1(c.flag)}, env);
        ASSERT_TRUE(run.finished) << "crashed or aborted; exit " << run.exitCode << "\n" << run.err.toStdString();
        EXPECT_EQ(run.exitCode, c.status) << run.err.toStdString();
        EXPECT_EQ(run.out.toStdString(), c.out.toStdString());
        EXPECT_TRUE(run.err.endsWith(c.errEnd)) << run.err.toStdString();
    }
}

// The server is cut while the proof works, at points spread over all it says to the server
// (counted in bytes sent, so the points do not move with the machine's load): Qt's connection
// set-up, where a missing reply crashes Qt's plugin, the screen source's requests, the grab. Each
// run ends in the failure line alone, or, cut after the proof was done, in its success line alone.
TEST_F(DisplayLossTest, aServerGoneWhileTheProofWorksEndsInItsFailureLine)
{
    auto runCutAfter = [&](std::int64_t bytes, std::int64_t* sent = nullptr) {
        VanishingDisplay display(VanishingDisplay::Mode::serveUntilCut, bytes);
        PrivateTmp tmp;
        QProcessEnvironment env = tmp.environment();
        env.insert(QStringLiteral("DISPLAY"), display.name());
        const ProcessRun run = tmp.run(kExecutable, {QStringLiteral("--crop-proof")}, env);
        if (sent)
            *sent = display.clientBytes();
        return run;
    };
    std::int64_t whole = 0;
    const ProcessRun uncut = runCutAfter(-1, &whole);
    ASSERT_EQ(uncut.exitCode, 0) << uncut.err.toStdString();
    ASSERT_GT(whole, 0);

    const int points = 8;
    for (int k = 1; k < points; ++k) {
        const std::int64_t cut = whole * k / points;
        SCOPED_TRACE("cut after " + std::to_string(cut) + " of " + std::to_string(whole) + " bytes");
        const ProcessRun run = runCutAfter(cut);
        ASSERT_TRUE(run.finished) << "crashed or aborted; exit " << run.exitCode << "\n" << run.err.toStdString();
        const qsizetype failures =
            run.err.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^crop proof failed: "))).size();
        if (run.exitCode == 0) {
            EXPECT_EQ(run.out.toStdString(), "crop proof written to /tmp/zandrel-crop-proof.png\n");
            EXPECT_EQ(failures, 0) << run.err.toStdString();
        } else {
            EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
            EXPECT_EQ(run.out.toStdString(), "");
            EXPECT_EQ(failures, 1) << run.err.toStdString();
        }
    }
}

// The server is cut while the proof writes its success line (its standard output is a pipe kept
// full until then): the line stands, and so does the status 0 it promises.
TEST_F(DisplayLossTest, aServerGoneAfterTheSuccessLineLeavesTheSuccessStatus)
{
    VanishingDisplay display(VanishingDisplay::Mode::serveUntilCut);
    ASSERT_FALSE(display.name().isEmpty());
    PrivateTmp tmp;
    QProcessEnvironment env = tmp.environment();
    env.insert(QStringLiteral("DISPLAY"), display.name());

    int result[2];
    ASSERT_EQ(::pipe2(result, O_CLOEXEC), 0);
    const int flags = ::fcntl(result[1], F_GETFL);
    ::fcntl(result[1], F_SETFL, flags | O_NONBLOCK);
    const QByteArray filler(4096, 'f');
    qsizetype filled = 0;
    for (ssize_t n; (n = ::write(result[1], filler.constData(), std::size_t(filler.size()))) > 0;)
        filled += n;
    ::fcntl(result[1], F_SETFL, flags);

    QProcess process;
    ASSERT_TRUE(tmp.start(process, kExecutable, {QStringLiteral("--crop-proof")}, env, result[1]));
    ::close(result[1]);

    // Blocked writing the line into the full pipe: its main thread waits in the kernel's pipe write.
    const QString wchan = QStringLiteral("/proc/%1/wchan").arg(process.processId());
    auto writing = [&] {
        QFile f(wchan);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("pipe_write");
    };
    QElapsedTimer clock;
    clock.start();
    while (!writing() && process.state() == QProcess::Running && clock.elapsed() < 60'000)
        QThread::msleep(10);
    ASSERT_TRUE(writing()) << "the proof never wrote its line:\n" << process.readAllStandardError().toStdString();
    display.cut();
    QThread::msleep(300); // long enough for Qt to have seen the connection go

    QByteArray out;
    char buffer[65536];
    for (ssize_t n; (n = ::read(result[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, n);
    ::close(result[0]);
    ASSERT_TRUE(process.waitForFinished(10'000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_EQ(out.mid(filled).toStdString(), "crop proof written to /tmp/zandrel-crop-proof.png\n");
}

} // namespace
} // namespace zandrel::test
