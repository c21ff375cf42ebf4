// The mode switch: which argument lists select which mode, and what the executable does with them.
#include "app/ModeSwitch.h"

#include "selftest/ProcessRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zandrel;

namespace {

// Runner that starts nothing and returns 0. The selection tests below only compare which mode is
// picked and never call through it; they just need every mode to carry one.
int started(int&, char**) { return 0; }

// Every switch of the real table, each with a runner, in the real order.
std::vector<Mode> everyModeBuilt()
{
    // Only the flags are taken from the real table, and they stay in its order, because the
    // selection cases below depend on that order and not on the order of the arguments.
    std::vector<Mode> table;
    for (const Mode& m : modeTable())
        table.push_back({m.flag, &started});
    return table;
}

// Takes args by value so that each a.data() points into strings that outlive the selectMode call.
// Nothing is added to args after the pointers are taken, so none of them moves.
std::string selected(std::span<const Mode> table, std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    const Mode* mode = selectMode(table, argv);
    // A null result means no argument matched a switch exactly. It is reported as the string the
    // cases use for a plain launch.
    return mode ? std::string(mode->flag) : std::string("normal start");
}

} // namespace

// Pins both the set of switches and their order. The order decides which switch wins when several
// are given, so moving an entry in the table changes behaviour and must fail here.
TEST(ModeSwitch, TheNineSwitchesInTheirOrder)
{
    const std::vector<std::string_view> expected{"--self-test",  "--panel-preview",   "--editor-proof",
                                                 "--crop-proof", "--editor-ui-proof", "--ocr-ui-proof",
                                                 "--hero-demo",  "--blur-demo",       "--crop-demo"};
    std::vector<std::string_view> flags;
    for (const Mode& m : modeTable())
        flags.push_back(m.flag);
    EXPECT_EQ(flags, expected);
    // Only the first entry's runner is checked, so a table whose later entries have no runner
    // still passes this test.
    EXPECT_NE(modeTable()[0].start, nullptr) << "the self-test is built";
}

// The earliest switch in the table wins, whatever its place in argv. For example, with
// "--crop-demo" and "--hero-demo" the hero demo runs, because it comes seventh in the table and
// the crop demo ninth. A match must be exact: a different case, an "=1" suffix or a leading space
// all fall through to a normal start.
TEST(ModeSwitch, FirstPresentSwitchInTableOrderWins)
{
    const std::vector<Mode> all = everyModeBuilt();
    struct Case {
        std::vector<std::string> args;
        std::string mode;
    };
    const Case cases[] = {
        {{"zandrel"}, "normal start"},
        {{"zandrel", "-v", "/home/me/shot.png"}, "normal start"},
        {{"zandrel", "--self-test"}, "--self-test"},
        {{"zandrel", "--crop-demo", "--self-test"}, "--self-test"},
        {{"zandrel", "--self-test", "--crop-demo"}, "--self-test"},
        {{"zandrel", "--crop-demo", "--hero-demo"}, "--hero-demo"},
        {{"zandrel", "x", "--ocr-ui-proof", "y"}, "--ocr-ui-proof"},
        {{"zandrel", "--Self-Test"}, "normal start"},
        {{"zandrel", "--self-test=1"}, "normal start"},
        {{"zandrel", " --self-test"}, "normal start"},
        {{"--self-test"}, "--self-test"}, // the program's own path is an argument like any other
    };
    for (const Case& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += a + ' ';
        // Names the failing case by its joined arguments, because the cases have no labels of
        // their own.
        SCOPED_TRACE(joined);
        EXPECT_EQ(selected(all, c.args), c.mode);
    }
}

// Runs the real executable with no display. Each path stops at its first need of a screen, so the
// exit code and output show which branch was dispatched.
TEST(ModeSwitchProcess, DispatchesEachSwitchAndOtherwiseStartsNormally)
{
    const QString header = QStringLiteral("Zandrel self-test — ");
    // The tray path's failure line. The rows expecting it prove that unknown or malformed
    // arguments, including Qt's own -platformpluginpath, start normally.
    const QString noDisplay = QStringLiteral(
        "Zandrel: no X11 display to run on (DISPLAY is unset or cannot be reached); Wayland sessions are not "
        "supported.\n");
    struct Case {
        QStringList args;
        QString out;
        QString err;
        int exitCode;
    };
    // Without a display every shape ends at once with its own line, which is enough to see which
    // one ran: the self-test's header, a mode's failure line, or the tray's.
    const Case cases[] = {
        {{}, {}, noDisplay, 1},
        {{QStringLiteral("-v"), QStringLiteral("/tmp/shot.png")}, {}, noDisplay, 1},
        {{QStringLiteral("--Self-Test")}, {}, noDisplay, 1},
        {{QStringLiteral("--self-test=1")}, {}, noDisplay, 1},
        {{QStringLiteral("-platformpluginpath"), QStringLiteral("/tmp")}, {}, noDisplay, 1},
        {{QStringLiteral("--crop-demo")}, {}, QStringLiteral("crop demo failed: no displays reported\n"), 1},
        {{QStringLiteral("--hero-demo")}, {}, QStringLiteral("hero demo failed: no displays reported\n"), 1},
        {{QStringLiteral("--hero-demo"), QStringLiteral("--crop-proof")},
         {},
         QStringLiteral("crop proof failed: no displays reported\n"),
         1},
        {{QStringLiteral("--panel-preview")}, {}, QStringLiteral("panel preview failed: no displays reported\n"), 1},
        {{QStringLiteral("--crop-demo"), QStringLiteral("--self-test")}, header, {}, 2},
        {{QStringLiteral("--self-test"), QStringLiteral("--crop-demo")}, header, {}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const auto run =
            test::runProgram(QStringLiteral(ZANDREL_EXECUTABLE), c.args, test::environmentWithoutDisplay());
        // Guards against a run that hangs. The exit code of an unfinished process would mean
        // nothing.
        ASSERT_TRUE(run.finished);
        EXPECT_EQ(run.exitCode, c.exitCode);
        // For self-test rows only the header prefix and exit code 2 are checked, because the rest
        // of the self-test report is not fixed.
        if (c.out == header) {
            EXPECT_TRUE(run.out.startsWith(header)) << run.out.toStdString();
        } else {
            EXPECT_EQ(run.out, c.out);
            EXPECT_EQ(run.err, c.err);
        }
    }
}

// --help and --version answer without a display, exit 0 and start nothing; a mode switch still
// wins over them.
TEST(ModeSwitchProcess, HelpAndVersionPrintAndExitZero)
{
    const auto run = [](const QStringList& args) {
        return test::runProgram(QStringLiteral(ZANDREL_EXECUTABLE), args, test::environmentWithoutDisplay());
    };
    const auto help = run({QStringLiteral("--help")});
    ASSERT_TRUE(help.finished);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.err.isEmpty()) << help.err.toStdString();
    EXPECT_TRUE(help.out.startsWith(QStringLiteral("Usage: zandrel"))) << help.out.toStdString();
    // Every switch from the real table must appear in the help text, so adding a mode without
    // documenting it fails.
    for (const Mode& mode : modeTable())
        EXPECT_TRUE(help.out.contains(QLatin1String(mode.flag.data(), qsizetype(mode.flag.size()))))
            << mode.flag << " is listed";
    EXPECT_TRUE(help.out.contains(QStringLiteral("--version")));

    const auto version = run({QStringLiteral("--version")});
    ASSERT_TRUE(version.finished);
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, QStringLiteral("Zandrel ") + QStringLiteral(ZANDREL_VERSION) + QLatin1Char('\n'));

    // When both are given, --help wins over --version whatever their order, and a stray "x" before
    // them changes nothing.
    const auto both = run({QStringLiteral("x"), QStringLiteral("--version"), QStringLiteral("--help")});
    EXPECT_EQ(both.exitCode, 0);
    EXPECT_TRUE(both.out.startsWith(QStringLiteral("Usage: zandrel")));

    // A mode switch beats --help: the crop demo runs and fails for lack of displays, with exit
    // code 1 rather than 0.
    const auto mode = run({QStringLiteral("--help"), QStringLiteral("--crop-demo")});
    EXPECT_EQ(mode.exitCode, 1);
    EXPECT_EQ(mode.err, QStringLiteral("crop demo failed: no displays reported\n"));
}
