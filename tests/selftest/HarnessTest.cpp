// The self-test's harness and report: the one line per check, the reasons of every kind of
// failure, abandoning a hung check, the summary with its exit status, and the preflight notice.
#include "selftest/Harness.h"
#include "selftest/SelfTest.h"

#include "base/Result.h"
#include "support/TestSupport.h"

#include <qcoro/qcorotimer.h>

#include <gtest/gtest.h>

#include <stdexcept>

// GoogleTest prints a value with a `PrintTo` overload it finds for the value's type, so a failed
// expectation on a QString shows the text in quotes.
void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

using namespace zandrel;
using namespace zandrel::SelfTest;
using namespace std::chrono_literals;

namespace {

// Collects each printed line in order. The report's print callback holds `this`, so a copy of a
// Capture would still print into the original's `lines`.
struct Capture {
    std::vector<QString> lines;
    Report report{[this](const QString& text) { lines.push_back(text); }};
};

// Builds a Body whose coroutine finishes at once with `detail`. The string is captured by value,
// so the body may run after the caller's copy is gone.
Body passing(QString detail)
{
    return [detail]() -> QCoro::Task<QString> { co_return detail; };
}

} // namespace

// Each line is "  PASS  " or "  FAIL  ", then the name padded or cut to 36 columns, a blank, and
// the detail. For example, "Fullscreen capture" has 18 characters, so 18 spaces follow it before "
// 1920x1200".
TEST(SelfTestReport, OneLinePerCheckWithTheNameInThirtySixColumns)
{
    struct Case {
        const char* label;
        QString name;
        bool passed;
        QString detail;
        QString line;
    };
    // "Capture reaches the clipboard" has 29 characters, hence the 7 spaces. The 42- and
    // 38-character names lose everything after the 36th character.
    const Case cases[] = {
        {"short name is padded", QStringLiteral("Fullscreen capture"), true, QStringLiteral("1920x1200"),
         QStringLiteral("  PASS  Fullscreen capture") + QString(18, QLatin1Char(' ')) + QStringLiteral(" 1920x1200")},
        {"36 characters stay whole", QStringLiteral("Text renders upright at its position"), true, QStringLiteral("ok"),
         QStringLiteral("  PASS  Text renders upright at its position ok")},
        {"42 characters are cut after the 36th", QStringLiteral("Rapid captures do not overwrite each other"), false,
         QStringLiteral("one file"), QStringLiteral("  FAIL  Rapid captures do not overwrite each one file")},
        {"38 characters are cut too", QStringLiteral("Editor never magnifies a small capture"), true,
         QStringLiteral("1.0"), QStringLiteral("  PASS  Editor never magnifies a small captu 1.0")},
        {"an empty detail keeps the blank", QStringLiteral("Capture reaches the clipboard"), true, QString(),
         QStringLiteral("  PASS  Capture reaches the clipboard") + QString(7, QLatin1Char(' ')) + QStringLiteral(" ")},
        {"a failure prints its reason", QStringLiteral("Capture reaches the clipboard"), false,
         QStringLiteral("no image"),
         QStringLiteral("  FAIL  Capture reaches the clipboard") + QString(7, QLatin1Char(' ')) +
             QStringLiteral(" no image")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Capture out;
        std::size_t recordedWhenPrinted = 0;
        // A second report per case, whose callback reads the number of recorded outcomes at the
        // moment it prints. `out.report` is not used here.
        Report report([&](const QString& text) {
            recordedWhenPrinted = report.outcomes().size();
            out.lines.push_back(text);
        });
        if (c.passed)
            report.recordPass(c.name, c.detail);
        else
            report.recordFailure(c.name, c.detail);

        ASSERT_EQ(out.lines.size(), 1u);
        EXPECT_EQ(out.lines[0], c.line);
        // 8 for the status prefix, 36 for the name column and 1 for the blank, whatever the name's
        // length.
        EXPECT_EQ(out.lines[0].size(), 8 + 36 + 1 + c.detail.size());
        EXPECT_EQ(recordedWhenPrinted, 1u) << "the outcome is recorded before its line is printed";
        ASSERT_EQ(report.outcomes().size(), 1u);
        // Only the printed line is cut; the recorded outcome keeps a 42-character name intact.
        EXPECT_EQ(report.outcomes()[0].name, c.name) << "the outcome keeps the whole name";
        EXPECT_EQ(report.outcomes()[0].passed, c.passed);
        EXPECT_EQ(report.outcomes()[0].detail, c.detail);
    }
}

// A returned string passes. Failure, std::exception and Error each fail with their own text, and
// any other thrown value fails with a fixed text.
TEST(SelfTestHarness, EveryWayABodyEndsBecomesOneOutcome)
{
    struct Case {
        const char* label;
        Body body;
        bool passed;
        QString detail;
    };
    const Case cases[] = {
        {"detail returned", passing(QStringLiteral("1 display(s), 1920x1200")), true,
         QStringLiteral("1 display(s), 1920x1200")},
        {"failure thrown at once",
         []() -> QCoro::Task<QString> {
             throw Failure{QStringLiteral("no image")};
             // This `co_return` makes the lambda a coroutine, so the throw happens inside the
             // coroutine rather than when the lambda is called.
             co_return {};
         },
         false, QStringLiteral("no image")},
        {"failure thrown after a suspension",
         []() -> QCoro::Task<QString> {
             // The throw comes after a resumption, so it reaches the check through the awaited
             // task, not through the first call.
             co_await QCoro::sleepFor(5ms);
             throw Failure{QStringLiteral("zero-sized image")};
         },
         false, QStringLiteral("zero-sized image")},
        {"standard exception",
         []() -> QCoro::Task<QString> {
             co_await QCoro::sleepFor(1ms);
             throw std::runtime_error("stream did not start");
         },
         false, QStringLiteral("stream did not start")},
        {"error value",
         []() -> QCoro::Task<QString> {
             throw Error{QStringLiteral("streamStartFailed")};
             co_return {};
         },
         false, QStringLiteral("streamStartFailed")},
        {"something else entirely",
         []() -> QCoro::Task<QString> {
             // An int matches none of the known types and falls through to the catch-all text.
             throw 42;
             co_return {};
         },
         false, QStringLiteral("unexpected error of an unknown kind")},
        {"body that throws before it is a coroutine", []() -> QCoro::Task<QString> { throw std::logic_error("eager"); },
         false, QStringLiteral("eager")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Capture out;
        // waitFor runs an event loop until the check's task ends, which lets the bodies' timers
        // fire.
        QCoro::waitFor(check(out.report, QStringLiteral("Screen Recording granted"), c.body));
        ASSERT_EQ(out.report.outcomes().size(), 1u);
        EXPECT_EQ(out.report.outcomes()[0].passed, c.passed);
        EXPECT_EQ(out.report.outcomes()[0].detail, c.detail);
        ASSERT_EQ(out.lines.size(), 1u);
        EXPECT_TRUE(out.lines[0].startsWith(c.passed ? QStringLiteral("  PASS  ") : QStringLiteral("  FAIL  ")));
        // Matching the blank before the detail also covers an empty detail.
        EXPECT_TRUE(out.lines[0].endsWith(QLatin1Char(' ') + c.detail));
    }
}

TEST(SelfTestHarness, AHungBodyFailsAtItsTimeLimitAndIsNeverRecordedAgain)
{
    Capture out;
    bool bodyFinished = false;
    QCoro::waitFor(check(
        out.report, QStringLiteral("Recording writes a real movie"),
        [&]() -> QCoro::Task<QString> {
            // 400 ms against the 30 ms limit passed below.
            co_await QCoro::sleepFor(400ms);
            bodyFinished = true;
            co_return QStringLiteral("too late");
        },
        30ms));
    // Timers fire in the order of their deadlines, so on any machine the limit comes first.
    EXPECT_FALSE(bodyFinished) << "the check waited for the body instead of its limit";
    ASSERT_EQ(out.report.outcomes().size(), 1u);
    EXPECT_FALSE(out.report.outcomes()[0].passed);
    // The 30 ms limit is written in seconds, as 0.03.
    EXPECT_EQ(out.report.outcomes()[0].detail, QStringLiteral("timed out after 0.03 s"));

    // The abandoned body finishes later; nothing more may reach the report.
    EXPECT_TRUE(test::waitUntil([&] { return bodyFinished; }, 30'000));
    // A further 50 ms gives any late record from the body a chance to show up before the counts
    // are checked.
    QCoro::waitFor(QCoro::sleepFor(50ms));
    EXPECT_EQ(out.report.outcomes().size(), 1u);
    EXPECT_EQ(out.lines.size(), 1u);
}

TEST(SelfTestHarness, ChecksRunOneAfterAnotherAndTheSummaryGivesTheStatus)
{
    Capture out;
    // 99 is not a possible count, so if the second body never ran, the expectation below fails.
    std::size_t seenBySecond = 99;
    auto run = [&]() -> QCoro::Task<int> {
        co_await check(out.report, QStringLiteral("Fullscreen capture"), []() -> QCoro::Task<QString> {
            co_await QCoro::sleepFor(20ms);
            co_return QStringLiteral("1920x1200");
        });
        co_await check(out.report, QStringLiteral("Rapid captures do not overwrite each other"),
                       [&]() -> QCoro::Task<QString> {
                           // Read when the second body starts, this is 1 only if the first check
                           // was recorded before the next began.
                           seenBySecond = out.report.outcomes().size();
                           throw Failure{QStringLiteral("both captures went to one file")};
                           co_return {};
                       });
        co_await check(out.report, QStringLiteral("Capture is not a blank frame"),
                       passing(QStringLiteral("variance 41.2")));
        co_return out.report.summarize();
    };
    // The status is 1 because one of the three checks failed.
    const int status = QCoro::waitFor(run());

    EXPECT_EQ(seenBySecond, 1u) << "a check started before the previous one was recorded";
    EXPECT_EQ(status, 1);
    // Three check lines, the summary line, and one line for each failing check.
    ASSERT_EQ(out.lines.size(), 5u);
    // The leading newline puts a blank line between the check lines and the count.
    EXPECT_EQ(out.lines[3], QStringLiteral("\n2/3 passed"));
    // The failing line carries the whole name and the reason, joined by a dash.
    EXPECT_EQ(out.lines[4],
              QStringLiteral("  failing: Rapid captures do not overwrite each other — both captures went to one file"));
}

TEST(SelfTestReport, SummaryOfAllPassedOrOfNothingIsStatusZero)
{
    Capture none;
    // An empty report prints "0/0 passed" and returns status 0.
    EXPECT_EQ(none.report.summarize(), 0);
    EXPECT_EQ(none.lines, std::vector<QString>{QStringLiteral("\n0/0 passed")});

    Capture all;
    all.report.recordPass(QStringLiteral("Screen Recording granted"), QStringLiteral("1 display(s), 1920x1200"));
    all.report.recordPass(QStringLiteral("Fullscreen capture"), QStringLiteral("1920x1200"));
    // Drop the two check lines so that only what summarize prints is compared.
    all.lines.clear();
    EXPECT_EQ(all.report.summarize(), 0);
    EXPECT_EQ(all.lines, std::vector<QString>{QStringLiteral("\n2/2 passed")});
}

TEST(SelfTestPreflight, HeaderThenEitherTheNoDisplayNoticeOrNothing)
{
    const Identity full{QStringLiteral("io.quorvanta.zandrel"), QStringLiteral("0.1.0")};
    // No identifier and no version; the header then shows "NO BUNDLE ID ?".
    const Identity bare{QString(), std::nullopt};
    const QString notice[] = {
        QStringLiteral("NO DISPLAY ATTACHED OR THE DISPLAY IS ASLEEP."),
        QStringLiteral("Capture, panel and recording checks cannot run. Wake the display"),
        QStringLiteral("(`xset dpms force on`) and rerun. This is not a code failure."),
    };
    struct Case {
        const char* label;
        Identity identity;
        int displays;
        QString header;
        bool noticed;
    };
    const Case cases[] = {
        {"one display", full, 1, QStringLiteral("Zandrel self-test — io.quorvanta.zandrel 0.1.0\n"), false},
        {"two displays", full, 2, QStringLiteral("Zandrel self-test — io.quorvanta.zandrel 0.1.0\n"), false},
        {"no display", full, 0, QStringLiteral("Zandrel self-test — io.quorvanta.zandrel 0.1.0\n"), true},
        {"no identifier, no version", bare, 1, QStringLiteral("Zandrel self-test — NO BUNDLE ID ?\n"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Capture out;
        bool probedAfterHeader = false;
        // The display probe notes whether exactly the header had been printed when it was called,
        // which proves the header comes before the probe.
        const auto status = preflight(out.report, c.identity, [&] {
            probedAfterHeader = out.lines.size() == 1;
            return c.displays;
        });
        EXPECT_TRUE(probedAfterHeader);
        ASSERT_FALSE(out.lines.empty());
        EXPECT_EQ(out.lines[0], c.header);
        if (c.noticed) {
            // Zero displays yield status 2 and the three notice lines after the header. Any other
            // count yields nullopt and the header alone.
            EXPECT_EQ(status, std::optional<int>(2));
            EXPECT_EQ(out.lines, (std::vector<QString>{c.header, notice[0], notice[1], notice[2]}));
        } else {
            EXPECT_EQ(status, std::nullopt);
            EXPECT_EQ(out.lines.size(), 1u);
        }
    }
}
