// The mode switch: which argument lists select which mode, and what the executable does with them.
#include "app/ModeSwitch.h"

#include "selftest/ProcessRun.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zandrel;

namespace {

int started(int&, char**) { return 0; }

// Every switch of the real table, each with a runner, in the real order.
std::vector<Mode> everyModeBuilt()
{
    std::vector<Mode> table;
    for (const Mode& m : modeTable())
        table.push_back({m.flag, &started});
    return table;
}

std::string selected(std::span<const Mode> table, std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    const Mode* mode = selectMode(table, argv);
    return mode ? std::string(mode->flag) : std::string("normal start");
}

} // namespace

TEST(ModeSwitch, TheNineSwitchesInTheirOrder)
{
    const std::vector<std::string_view> expected{"--self-test",  "--panel-preview",   "--editor-proof",
                                                 "--crop-proof", "--editor-ui-proof", "--ocr-ui-proof",
                                                 "--hero-demo",  "--blur-demo",       "--crop-demo"};
    std::vector<std::string_view> flags;
    for (const Mode& m : modeTable())
        flags.push_back(m.flag);
    EXPECT_EQ(flags, expected);
    EXPECT_NE(modeTable()[0].start, nullptr) << "the self-test is built";
}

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
        SCOPED_TRACE(joined);
        EXPECT_EQ(selected(all, c.args), c.mode);
    }
}

TEST(ModeSwitch, AModeNotInThisBuildIsPassedOver)
{
    std::vector<Mode> table = everyModeBuilt();
    table[0].start = nullptr; // the self-test row without a runner
    EXPECT_EQ(selected(table, {"zandrel", "--self-test"}), "normal start");
    EXPECT_EQ(selected(table, {"zandrel", "--self-test", "--crop-demo"}), "--crop-demo");
}

TEST(ModeSwitchProcess, DispatchesTheSelfTestAndOtherwiseStartsNormally)
{
    const QString header = QStringLiteral("Zandrel self-test — ");
    struct Case {
        QStringList args;
        bool selfTest;
        bool cropDemo = false;
    };
    const Case cases[] = {
        {{}, false},
        {{QStringLiteral("-v"), QStringLiteral("/tmp/shot.png")}, false},
        {{QStringLiteral("--Self-Test")}, false},
        {{QStringLiteral("--self-test=1")}, false},
        {{QStringLiteral("--crop-demo")}, false, true},
        {{QStringLiteral("--crop-demo"), QStringLiteral("--self-test")}, true},
        {{QStringLiteral("--self-test"), QStringLiteral("--crop-demo")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        // Without a display the self-test ends at once with its notice, which is enough to see
        // that it ran.
        const auto run =
            test::runProgram(QStringLiteral(ZANDREL_EXECUTABLE), c.args, test::environmentWithoutDisplay());
        ASSERT_TRUE(run.finished);
        if (c.selfTest) {
            EXPECT_TRUE(run.out.startsWith(header)) << run.out.toStdString();
            EXPECT_EQ(run.exitCode, 2);
        } else if (c.cropDemo) {
            EXPECT_EQ(run.out, QString());
            EXPECT_EQ(run.exitCode, 1);
            EXPECT_EQ(run.err, QStringLiteral("crop demo failed: no displays reported\n"));
        } else {
            EXPECT_EQ(run.out, QString());
            EXPECT_EQ(run.exitCode, 0);
            EXPECT_TRUE(run.err.contains(QStringLiteral("tray application"))) << run.err.toStdString();
        }
    }
}
