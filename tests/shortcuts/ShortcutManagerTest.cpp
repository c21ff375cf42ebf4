// The hot-key manager on the fake keyboard: registration with free, taken and unreachable
// combinations, the states it moves through, presses decoded to their rows and routed to the
// hook or to a capture started later, and the alert that lists taken combinations.
#include "shortcuts/ShortcutManager.h"

#include "capture/ScreenCaptureManager.h"
#include "platform/fake/FakeHotKeyService.h"
#include "platform/fake/FakeScreenSource.h"
#include "support/TestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

using platform::fake::FakeHotKeyService;

QKeyCombination ctrlShift(Qt::Key key) { return QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, key); }

// Lists the ids of the failed rows in the order they failed, so a test can compare which rows
// failed and in what order.
std::vector<std::uint32_t> ids(const std::vector<ShortcutManager::Failure>& failures)
{
    std::vector<std::uint32_t> out;
    for (const auto& f : failures)
        out.push_back(f.hotKey.id);
    return out;
}

// Presses reach `hook` alone: no capture starts.
template <typename Hook>
void intercept(ShortcutManager& manager, Hook hook)
{
    // The hook is connected before intercepting is turned on, so no press can reach the manager
    // between the two steps.
    QObject::connect(&manager, &ShortcutManager::hotKeyPressed, hook);
    manager.setIntercepting(true);
}

// The members are initialised in declaration order: screen must exist before captureManager, which
// takes it by reference. Each test's manager is a local built over captureManager and keyboard,
// and is destroyed before them.
class ShortcutManagerTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::fake::FakeScreenSource> owner = std::make_shared<platform::fake::FakeScreenSource>();
    platform::fake::FakeScreenSource& screen = *owner;
    ScreenCaptureManager captureManager{screen};
    FakeHotKeyService keyboard;
};

// Row order fixes ids 1, 2 and 3 to the keys 3, 4 and 5; the other tests rely on this mapping,
// such as id 2 for Ctrl+Shift+4.
TEST_F(ShortcutManagerTest, theTableIsCtrlShiftThreeFourFiveForDisplayAreaAndWindow)
{
    const auto& table = ShortcutManager::hotKeys();
    const struct {
        std::uint32_t id;
        Qt::Key key;
        const char* name;
        const char* purpose;
    } expected[] = {{1, Qt::Key_3, "Ctrl+Shift+3", "fullscreen capture"},
                    {2, Qt::Key_4, "Ctrl+Shift+4", "area capture"},
                    {3, Qt::Key_5, "Ctrl+Shift+5", "window capture"}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(table[i].id, expected[i].id);
        EXPECT_EQ(table[i].combination(), ctrlShift(expected[i].key));
        EXPECT_EQ(table[i].displayName, QString::fromLatin1(expected[i].name));
        EXPECT_EQ(table[i].purpose, QString::fromLatin1(expected[i].purpose));
    }
}

// Registration goes on past a refused combination: 4 fails with -9878 while 3 and 5 are
// registered, which leaves two refs and a handler. Pressing 5 and then 3 reaches the hook as ids 3
// and 1, in press order.
TEST_F(ShortcutManagerTest, aCombinationAnotherProgramOwnsFailsAloneAndTheOthersWork)
{
    keyboard.takeByAnotherProgram(ctrlShift(Qt::Key_4));
    ShortcutManager manager(captureManager, keyboard);
    EXPECT_EQ(manager.eventHandler(), nullptr) << "creating registers nothing";
    EXPECT_EQ(keyboard.openConnections(), 0);

    manager.registerHotKeys();
    ASSERT_EQ(manager.failures().size(), 1u);
    EXPECT_EQ(manager.failures()[0].hotKey.id, 2u);
    EXPECT_EQ(manager.failures()[0].status, -9878);
    EXPECT_EQ(manager.hotKeyRefs().size(), 2u);
    EXPECT_NE(manager.eventHandler(), nullptr);

    std::vector<std::uint32_t> hooked;
    intercept(manager, [&](const ShortcutManager::HotKey& k) { hooked.push_back(k.id); });
    EXPECT_TRUE(keyboard.press(ctrlShift(Qt::Key_5)));
    EXPECT_TRUE(keyboard.press(ctrlShift(Qt::Key_3)));
    EXPECT_EQ(hooked, (std::vector<std::uint32_t>{3, 1}));
}

// Once the manager holds a handler, a second registration does nothing: the refs and failures stay
// the same, and Ctrl+Shift+3 stays ungrabbed even though it is free.
TEST_F(ShortcutManagerTest, aSecondRegistrationChangesNothingNotEvenTheFailures)
{
    keyboard.takeByAnotherProgram(ctrlShift(Qt::Key_3));
    ShortcutManager manager(captureManager, keyboard);
    manager.registerHotKeys();
    const auto refs = manager.hotKeyRefs();
    // Free now, but a registered manager does not try again.
    keyboard.releaseByAnotherProgram(ctrlShift(Qt::Key_3));
    manager.registerHotKeys();
    EXPECT_EQ(manager.hotKeyRefs(), refs);
    EXPECT_EQ(ids(manager.failures()), (std::vector<std::uint32_t>{1}));
    EXPECT_FALSE(keyboard.isGrabbed(ctrlShift(Qt::Key_3)));
    EXPECT_EQ(keyboard.openConnections(), 1) << "one connection per manager, opened at the first registration";
}

// With the connection refused, every row fails with the fake's refusal status, and no refs or
// handler remain. Because no handler was created, the next registration is attempted in full and
// replaces the failure list.
TEST_F(ShortcutManagerTest, withoutAConnectionAllThreeFailWithItsStatusAndTheNextRegistrationTriesAgain)
{
    keyboard.faults.refuseConnection = true;
    ShortcutManager manager(captureManager, keyboard);
    manager.registerHotKeys();
    EXPECT_EQ(ids(manager.failures()), (std::vector<std::uint32_t>{1, 2, 3}));
    for (const auto& f : manager.failures())
        EXPECT_EQ(f.status, -9868);
    EXPECT_TRUE(manager.hotKeyRefs().empty());
    EXPECT_EQ(manager.eventHandler(), nullptr);
    EXPECT_EQ(manager.dispatchHotKeyEvent(ctrlShift(Qt::Key_4)), -9874) << "no handler takes the event";

    keyboard.faults.refuseConnection = false;
    manager.registerHotKeys();
    EXPECT_TRUE(manager.failures().empty());
    EXPECT_EQ(manager.hotKeyRefs().size(), 3u);
}

// Unregistering releases the manager's own grabs but keeps its failure list. A second manager then
// fails only on id 3, which the other program still holds, and after both unregister the first
// gets its two combinations back.
TEST_F(ShortcutManagerTest, unregisterFreesEveryCombinationKeepsTheFailuresAndAllowsRegisteringAgain)
{
    keyboard.takeByAnotherProgram(ctrlShift(Qt::Key_5));
    ShortcutManager manager(captureManager, keyboard);
    manager.registerHotKeys();
    manager.unregisterHotKeys();
    EXPECT_TRUE(manager.hotKeyRefs().empty());
    EXPECT_EQ(manager.eventHandler(), nullptr);
    EXPECT_FALSE(keyboard.isGrabbed(ctrlShift(Qt::Key_3)));
    EXPECT_FALSE(keyboard.isGrabbed(ctrlShift(Qt::Key_4)));
    EXPECT_EQ(ids(manager.failures()), (std::vector<std::uint32_t>{3}));

    ShortcutManager second(captureManager, keyboard);
    second.registerHotKeys();
    EXPECT_EQ(ids(second.failures()), (std::vector<std::uint32_t>{3})) << "only the other program's stays taken";

    manager.unregisterHotKeys(); // twice is harmless
    second.unregisterHotKeys();
    manager.registerHotKeys();
    EXPECT_EQ(manager.hotKeyRefs().size(), 2u);
}

// After the destructor, the combination is free and a press returns false, which means nothing
// received it; the hook never runs.
TEST_F(ShortcutManagerTest, destroyingARegisteredManagerReleasesItsCombinationsAndLaterPressesGoNowhere)
{
    bool hooked = false;
    {
        ShortcutManager manager(captureManager, keyboard);
        manager.registerHotKeys();
        intercept(manager, [&](const ShortcutManager::HotKey&) { hooked = true; });
    }
    EXPECT_FALSE(keyboard.isGrabbed(ctrlShift(Qt::Key_4)));
    EXPECT_FALSE(keyboard.press(ctrlShift(Qt::Key_4)));
    EXPECT_FALSE(hooked);
}

// The handler answers 0 only for its own Ctrl+Shift combinations. A different key or a missing
// Shift gets -9874, and the ids 0 and 4, outside the table, reach no hook, so only id 2 is
// recorded.
TEST_F(ShortcutManagerTest, theHandlerDecodesOnlyItsOwnCombinationsAndUnknownIdsDoNothing)
{
    ShortcutManager manager(captureManager, keyboard);
    manager.registerHotKeys();
    std::vector<std::uint32_t> hooked;
    intercept(manager, [&](const ShortcutManager::HotKey& k) { hooked.push_back(k.id); });

    EXPECT_EQ(manager.hotKeyEventHandler(ctrlShift(Qt::Key_6)), -9874);
    EXPECT_EQ(manager.hotKeyEventHandler(QKeyCombination(Qt::ControlModifier, Qt::Key_4)), -9874);
    EXPECT_EQ(manager.hotKeyEventHandler(ctrlShift(Qt::Key_4)), 0);
    manager.handleHotKey(0);
    manager.handleHotKey(4);
    EXPECT_EQ(hooked, (std::vector<std::uint32_t>{2}));
}

// Every press emits hotKeyPressed. Only a press made while not intercepting queues a capture, and
// that capture runs after the handler has returned, so the image appears only once the loop has
// turned.
TEST_F(ShortcutManagerTest, anInterceptedPressCapturesNothingOtherwiseACaptureStartsAfterTheHandlerReturned)
{
    ShortcutManager manager(captureManager, keyboard);
    manager.registerHotKeys();
    EXPECT_FALSE(manager.isIntercepting());
    int told = 0;
    QObject::connect(&manager, &ShortcutManager::hotKeyPressed, [&](const ShortcutManager::HotKey&) { ++told; });
    manager.setIntercepting(true);
    keyboard.press(ctrlShift(Qt::Key_3));
    EXPECT_EQ(told, 1);

    manager.setIntercepting(false);
    keyboard.press(ctrlShift(Qt::Key_3));
    EXPECT_EQ(told, 2) << "every press is told";
    EXPECT_FALSE(captureManager.capturedImage()) << "the handler returns before the capture starts";
    // The wait is capped at five seconds for the queued capture to finish.
    ASSERT_TRUE(test::waitUntil([&] { return bool(captureManager.capturedImage()); }, 5000));
    EXPECT_EQ(captureManager.capturedImage()->size(), QSize(1920, 1080)) << "the first display, whole";
    // A capture the intercepted press had queued would have started first and grabbed first.
    EXPECT_EQ(screen.captureRequests().size(), 1u) << "the intercepted press captured too";
}

// handleHotKey queues a capture and the manager is destroyed before the loop runs; the spin then
// gives that queued work its turn, and no capture may start.
TEST_F(ShortcutManagerTest, aCaptureQueuedByAManagerThatIsGoneNeverStarts)
{
    {
        ShortcutManager manager(captureManager, keyboard);
        manager.handleHotKey(1);
    }
    test::spin(100);
    EXPECT_FALSE(captureManager.capturedImage());
}

// Returns the first visible message box among the top-level widgets, or null. Hidden boxes from
// earlier rounds are skipped.
QMessageBox* shownAlert()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    return nullptr;
}

// Finds a button by its exact text, or returns null.
QAbstractButton* buttonTitled(QMessageBox& box, const QString& title)
{
    for (QAbstractButton* b : box.buttons())
        if (b->text() == title)
            return b;
    return nullptr;
}

// Two rounds on the same manager, answering Not Now and then Open Keyboard Settings; only the
// second runs the callback. The alert is non-modal, lists the failed rows in table order with
// their status, and the report stays pending until a button is clicked.
TEST_F(ShortcutManagerTest, theAlertListsEachTakenCombinationBlocksNothingAndOpensSettingsOnlyWhenAsked)
{
    keyboard.takeByAnotherProgram(ctrlShift(Qt::Key_3));
    keyboard.takeByAnotherProgram(ctrlShift(Qt::Key_5));
    ShortcutManager manager(captureManager, keyboard);
    manager.registerHotKeys();

    for (const bool openIt : {false, true}) {
        SCOPED_TRACE(openIt);
        int opened = 0;
        bool answered = false;
        auto report = [&]() -> QCoro::Task<> {
            co_await manager.reportRegistrationFailures([&] { ++opened; });
            answered = true;
        };
        // task holds the coroutine for the round, while the alert waits for an answer.
        auto task = report();
        QMessageBox* box = nullptr;
        // The predicate stores the box it finds, for the checks that follow.
        ASSERT_TRUE(test::waitUntil([&] { return (box = shownAlert()) != nullptr; }));
        EXPECT_EQ(box->windowModality(), Qt::NonModal);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        EXPECT_EQ(box->text(), QStringLiteral("Some Shortcuts Are Taken"));
        EXPECT_EQ(box->informativeText(),
                  QStringLiteral("Another app already owns these key combinations, so Zandrel could not register "
                                 "them:\n\nCtrl+Shift+3 (fullscreen capture) - error -9878\nCtrl+Shift+5 (window "
                                 "capture) - error -9878\n\nAnother program, or another Zandrel, holds these "
                                 "keys. Free them in your desktop's keyboard shortcut settings, then restart "
                                 "Zandrel."));
        ASSERT_EQ(box->buttons().size(), 2);
        EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()),
                  buttonTitled(*box, QStringLiteral("Open Keyboard Settings")));
        test::spin(20);
        // Twenty milliseconds of loop without a click must leave the report still waiting.
        EXPECT_FALSE(answered) << "waits for the answer";

        QAbstractButton* answer =
            buttonTitled(*box, openIt ? QStringLiteral("Open Keyboard Settings") : QStringLiteral("Not Now"));
        ASSERT_NE(answer, nullptr);
        answer->click();
        // The report may resume on a later turn after the click, so the test waits for it.
        ASSERT_TRUE(test::waitUntil([&] { return answered; }));
        EXPECT_EQ(opened, openIt ? 1 : 0);
    }
}

// With no failures the report completes on its own within a short spin and never shows an alert.
TEST_F(ShortcutManagerTest, withNothingTakenTheReportShowsNoAlert)
{
    ShortcutManager manager(captureManager, keyboard);
    manager.registerHotKeys();
    bool answered = false;
    auto report = [&]() -> QCoro::Task<> {
        co_await manager.reportRegistrationFailures([] {});
        answered = true;
    };
    auto task = report();
    test::spin(20);
    EXPECT_TRUE(answered);
    EXPECT_EQ(shownAlert(), nullptr);
}

} // namespace
} // namespace zandrel
