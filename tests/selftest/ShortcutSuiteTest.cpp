// The Shortcuts section on the fake keyboard: its heading and four checks pass on a free
// keyboard, and each fault the checks exist for (a combination another program owns, a
// registration that swallows collisions, an unregister that keeps the grabs, no connection,
// presses that cannot be made) fails the right check with its own reason. Whatever happens, no
// key stays down and the combinations end free.
#include "selftest/ShortcutSuite.h"

#include "platform/fake/FakeHotKeyService.h"
#include "platform/fake/FakeScreenSource.h"

#include <qcoro/qcorotask.h>

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace zandrel {
namespace {

using platform::fake::FakeHotKeyService;

// Builds the Ctrl+Shift chord on a digit key, the one modifier pair that all three combinations in
// the suite share.
QKeyCombination ctrlShift(Qt::Key key) { return QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, key); }

// Names of the four checks in the order the report must list them; the test compares outcome i
// with entry i, so this order and the order in each Case's outcomes must agree.
const char* const kNames[] = {"Hotkeys register without Accessibility", "Hotkey event reaches the dispatcher",
                              "Registration conflict is reported", "Unregister frees the combinations"};

// One keyboard setup: arrange runs on a fresh fake before the suite starts, and outcomes holds,
// for each check in kNames order, whether it passes and its exact detail text.
struct Case {
    const char* title;
    std::function<void(FakeHotKeyService&)> arrange;
    std::array<std::pair<bool, const char*>, 4> outcomes;
};

// freeKeyboard is the baseline, and each other row turns on one fault of the fake and expects only
// the checks that fault touches to fail. In anotherProgramOwnsCtrlShift4, for example, the first
// registration and the re-registration both fail on Ctrl+Shift+4 alone, because the other program
// still owns it, while dispatch and the conflict check still pass. noConnection fails all four.
const Case kCases[] = {
    {"freeKeyboard",
     [](FakeHotKeyService&) {},
     {{{true, "3 combos, OSStatus 0 each; AXIsProcessTrusted == true (not required)"},
       {true, "Ctrl+Shift+3, Ctrl+Shift+4, Ctrl+Shift+5 each routed to its action"},
       {true, "3 conflicts, each OSStatus -9878 (eventHotKeyExistsErr)"},
       {true, "re-registration after unregister: OSStatus 0 for all 3"}}}},
    {"anotherProgramOwnsCtrlShift4",
     [](FakeHotKeyService& k) { k.takeByAnotherProgram(ctrlShift(Qt::Key_4)); },
     {{{false, "registration failed - Ctrl+Shift+4: OSStatus -9878"},
       {true, "Ctrl+Shift+3, Ctrl+Shift+4, Ctrl+Shift+5 each routed to its action"},
       {true, "3 conflicts, each OSStatus -9878 (eventHotKeyExistsErr)"},
       {false, "re-registration failed - Ctrl+Shift+4: OSStatus -9878 - unregister leaked"}}}},
    {"registrationSwallowsCollisions",
     [](FakeHotKeyService& k) { k.faults.swallowTaken = true; },
     {{{true, "3 combos, OSStatus 0 each; AXIsProcessTrusted == true (not required)"},
       {true, "Ctrl+Shift+3, Ctrl+Shift+4, Ctrl+Shift+5 each routed to its action"},
       {false, "expected 3 conflicts, got 0 - collisions are being swallowed"},
       {true, "re-registration after unregister: OSStatus 0 for all 3"}}}},
    {"unregisterKeepsTheGrabs",
     [](FakeHotKeyService& k) { k.faults.ungrabKeepsGrab = true; },
     {{{true, "3 combos, OSStatus 0 each; AXIsProcessTrusted == true (not required)"},
       {true, "Ctrl+Shift+3, Ctrl+Shift+4, Ctrl+Shift+5 each routed to its action"},
       {true, "3 conflicts, each OSStatus -9878 (eventHotKeyExistsErr)"},
       {false,
        "re-registration failed - Ctrl+Shift+3: OSStatus -9878, Ctrl+Shift+4: OSStatus -9878, "
        "Ctrl+Shift+5: OSStatus -9878 - unregister leaked"}}}},
    {"noConnection",
     [](FakeHotKeyService& k) { k.faults.refuseConnection = true; },
     {{{false,
        "registration failed - Ctrl+Shift+3: OSStatus -9868, Ctrl+Shift+4: OSStatus -9868, "
        "Ctrl+Shift+5: OSStatus -9868"},
       {false, "SendEventToEventTarget for id 1 -> OSStatus -9874"},
       {false, "conflict statuses were [-9868], expected [-9878] (eventHotKeyExistsErr)"},
       {false,
        "re-registration failed - Ctrl+Shift+3: OSStatus -9868, Ctrl+Shift+4: OSStatus -9868, "
        "Ctrl+Shift+5: OSStatus -9868 - unregister leaked"}}}},
    {"pressesCannotBeMade",
     [](FakeHotKeyService& k) { k.faults.pressStatus = -9879; },
     {{{true, "3 combos, OSStatus 0 each; AXIsProcessTrusted == true (not required)"},
       {false, "SendEventToEventTarget for id 1 -> OSStatus -9879"},
       {true, "3 conflicts, each OSStatus -9878 (eventHotKeyExistsErr)"},
       {true, "re-registration after unregister: OSStatus 0 for all 3"}}}},
};

class ShortcutSuiteTest : public ::testing::TestWithParam<Case> {};

TEST_P(ShortcutSuiteTest, headingFourChecksAndTheirReasons)
{
    // The suite is handed a plain pointer to this screen; the shared_ptr keeps the object alive
    // for the whole test.
    std::shared_ptr<platform::fake::FakeScreenSource> owner = std::make_shared<platform::fake::FakeScreenSource>();
    platform::fake::FakeScreenSource& screen = *owner;
    FakeHotKeyService keyboard;
    // The fault goes in before the suite runs, so it is already in place at the first
    // registration.
    GetParam().arrange(keyboard);
    QStringList printed;
    // Every text the report prints is collected, so the heading can be checked afterwards.
    SelfTest::Report report([&](const QString& text) { printed << text; });

    // waitFor drives the suite's coroutine to its end before any expectation runs.
    QCoro::waitFor(SelfTest::runShortcutSuite(report, &screen, {}, keyboard));

    // This is asserted first so that front() is never called on an empty list.
    ASSERT_FALSE(printed.isEmpty());
    // The heading is the first text printed and begins with a newline that separates it from any
    // earlier section.
    EXPECT_EQ(printed.front(), QStringLiteral("\nShortcuts"));
    // Exactly four outcomes are asserted, which keeps the indexing in the loop below within range.
    ASSERT_EQ(report.outcomes().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        // On a failure, the trace names the check it belongs to.
        SCOPED_TRACE(kNames[i]);
        EXPECT_EQ(report.outcomes()[i].name, QString::fromLatin1(kNames[i]));
        EXPECT_EQ(report.outcomes()[i].passed, GetParam().outcomes[i].first);
        EXPECT_EQ(report.outcomes()[i].detail, QString::fromLatin1(GetParam().outcomes[i].second));
    }
    // The suite leaves nothing behind that a later press could reach.
    keyboard.faults = {};
    // Ctrl+Shift+4 is left out because, in one case, another program still owns it after the suite
    // has run.
    for (Qt::Key key : {Qt::Key_3, Qt::Key_5})
        EXPECT_FALSE(keyboard.press(ctrlShift(key)));
    EXPECT_EQ(keyboard.openConnections(), 0);
}

// Each instance is named after its Case title, which must therefore be a valid gtest name (letters
// and digits only).
INSTANTIATE_TEST_SUITE_P(Faults, ShortcutSuiteTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& c) { return std::string(c.param.title); });

// With a null screen, each of the four checks must fail and carry the given reason, word for word,
// as its detail.
TEST(ShortcutSuite, withoutAScreenEveryCheckFailsWithTheScreensReason)
{
    FakeHotKeyService keyboard;
    SelfTest::Report report([](const QString&) {});
    QCoro::waitFor(SelfTest::runShortcutSuite(report, nullptr, QStringLiteral("no X display"), keyboard));
    ASSERT_EQ(report.outcomes().size(), 4u);
    for (const auto& outcome : report.outcomes()) {
        EXPECT_FALSE(outcome.passed);
        EXPECT_EQ(outcome.detail, QStringLiteral("no X display"));
    }
}

} // namespace
} // namespace zandrel
