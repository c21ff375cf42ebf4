// `zandrel --self-test` on a machine without a display: the header, the three notice lines and
// the exit status 2, before Qt's X11 plugin could abort the process.
#include "selftest/ProcessRun.h"

#include <gtest/gtest.h>

using namespace zandrel::test;

// Both environments must give the same output, exit status 2, and nothing on standard error.
TEST(SelfTestWithoutDisplay, PrintsTheNoticeAndExitsTwo)
{
    // ZANDREL_VERSION is joined to the literal at compile time. The header's own newline plus the
    // line end make the blank second line.
    const QString expected = QStringLiteral("Zandrel self-test — io.quorvanta.zandrel " ZANDREL_VERSION "\n"
                                            "\n"
                                            "NO DISPLAY ATTACHED OR THE DISPLAY IS ASLEEP.\n"
                                            "Capture, panel and recording checks cannot run. Wake the display\n"
                                            "(`xset dpms force on`) and rerun. This is not a code failure.\n");

    struct Case {
        const char* label;
        QProcessEnvironment env;
    };
    QProcessEnvironment unreachable = environmentWithoutDisplay();
    // A display name with no server behind it, so that connecting fails instead of DISPLAY being
    // absent.
    unreachable.insert(QStringLiteral("DISPLAY"), QStringLiteral(":4711"));
    const Case cases[] = {
        {"DISPLAY unset", environmentWithoutDisplay()},
        {"DISPLAY names no server", unreachable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Runs the built program with the chosen environment and waits up to runProgram's default
        // time-out.
        const ProcessRun run = runProgram(QStringLiteral(ZANDREL_EXECUTABLE), {QStringLiteral("--self-test")}, c.env);
        ASSERT_TRUE(run.finished) << run.err.toStdString();
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.out.toStdString(), expected.toStdString());
        // An empty standard error shows that nothing else printed an error before the exit.
        EXPECT_EQ(run.err.toStdString(), "");
    }
}
