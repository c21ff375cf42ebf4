/*
 * Runs the Shortcuts section's four checks in order, around one suite manager that ManagerMaker
 * builds at the start and throwaway managers it builds inside checks 3 and 4. Check 1 registers
 * the suite manager. Check 2 presses each combination and compares the ids that hotKeyPressed
 * delivers with the table's order. Check 3 registers a second manager while the suite manager
 * still holds the combinations and expects each one refused as taken. Check 4 unregisters the
 * suite manager and has a fresh manager register all of them. Each body holds the suite and the
 * maker through shared pointers, so whatever a body touches stays alive even after its check has
 * finished.
 */
#include "selftest/ShortcutSuite.h"

#include "capture/ScreenCaptureManager.h"
#include "selftest/Harness.h"
#include "shortcuts/ShortcutManager.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QTimer>

#include <qcoro/qcorotimer.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <vector>

namespace zandrel::SelfTest {

namespace {

using platform::HotKeyStatus;
using HotKey = ShortcutManager::HotKey;

// Both the registered-ref count of check 1 and the conflict count of check 3 are compared with
// this number.
constexpr int kExpectedCombinations = 3;

// A manager on a ScreenCaptureManager of its own; the manager goes first, its capture after it.
struct ManagerWithCapture {
    // Members are destroyed in reverse order of declaration, so the manager, built over
    // *captureManager, is torn down while its capture manager still exists.
    std::unique_ptr<ScreenCaptureManager> captureManager;
    std::unique_ptr<ShortcutManager> manager;
};

// Carries the screen, its error text and the hot-key service, so any check can build a manager or
// fail with the screen's reason.
class ManagerMaker {
public:
    ManagerMaker(platform::ScreenSource* screen, QString screenError, platform::HotKeyService& service)
        : m_screen(screen), m_screenError(std::move(screenError)), m_service(service)
    {
    }

    // A fresh ScreenCaptureManager and an unregistered manager on it; without a screen the check fails.
    ManagerWithCapture make() const
    {
        // A null screen becomes this check's failure, carrying the text that openMachine gave.
        if (!m_screen)
            throw Failure{m_screenError};
        ManagerWithCapture made;
        // The capture manager must exist first, because the shortcut manager is constructed over
        // it.
        made.captureManager = std::make_unique<ScreenCaptureManager>(*m_screen);
        made.manager = std::make_unique<ShortcutManager>(*made.captureManager, m_service);
        return made;
    }

    platform::HotKeyService& service() const { return m_service; }

    // The suite's manager; without a screen the check fails.
    ShortcutManager& suiteManager(const ManagerWithCapture& suite) const
    {
        // The suite's manager is empty when runShortcutSuite had no screen, so every check that
        // uses it fails with the screen error.
        if (!suite.manager)
            throw Failure{m_screenError};
        return *suite.manager;
    }

private:
    platform::ScreenSource* m_screen;
    QString m_screenError;
    platform::HotKeyService& m_service;
};

// Gives "name: OSStatus n" for each failure, joined with ", ", or an empty string when there are
// none.
QString failureList(const std::vector<ShortcutManager::Failure>& failures)
{
    QStringList items;
    for (const auto& failure : failures)
        items << failure.hotKey.displayName + QStringLiteral(": OSStatus ") + QString::number(failure.status);
    return items.join(QStringLiteral(", "));
}

// Works on the vector of ids and on the set of statuses alike; {1, 2, 3} gives "[1, 2, 3]" and an
// empty container gives "[]".
template <typename Container>
QString bracketed(const Container& numbers)
{
    QStringList items;
    for (const auto n : numbers)
        items << QString::number(n);
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// The timer lives in the coroutine frame; while it runs the event loop keeps turning, so queued
// hotKeyPressed signals can arrive during the wait.
QCoro::Task<> pause(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(duration);
    co_await qCoro(&timer).waitForTimeout();
}

Body hotkeysRegisterWithoutAccessibility(std::shared_ptr<ManagerWithCapture> suite,
                                         std::shared_ptr<const ManagerMaker> maker)
{
    return [suite, maker]() -> QCoro::Task<QString> {
        ShortcutManager& manager = maker->suiteManager(*suite);
        // Leaves the suite manager registered, which checks 2 and 3 rely on.
        manager.registerHotKeys();
        if (!manager.failures().empty())
            throw Failure{QStringLiteral("registration failed - ") + failureList(manager.failures())};
        // A run with no failures can still come up short, so the refs are counted as well.
        const auto refs = manager.hotKeyRefs().size();
        if (refs != kExpectedCombinations)
            throw Failure{QStringLiteral("only %1 of %2 combinations registered").arg(refs).arg(kExpectedCombinations)};
        // Stands in for the accessibility trust query: made-up input is possible, and needed by
        // nothing here.
        const bool trusted = maker->service().canSynthesizeKeys();
        co_return QStringLiteral("3 combos, OSStatus 0 each; AXIsProcessTrusted == ") +
            (trusted ? QStringLiteral("true") : QStringLiteral("false")) + QStringLiteral(" (not required)");
    };
}

Body hotkeyEventReachesTheDispatcher(std::shared_ptr<ManagerWithCapture> suite,
                                     std::shared_ptr<const ManagerMaker> maker)
{
    return [suite, maker]() -> QCoro::Task<QString> {
        ShortcutManager& manager = maker->suiteManager(*suite);
        platform::HotKeyService& service = maker->service();
        // Shared with the signal hook, so the vector stays valid for as long as the connection can
        // still call it.
        auto received = std::make_shared<std::vector<HotKey>>();

        // On every way out: no key left down, and no later press reaches this check's hook.
        struct Cleanup {
            // The destructor runs however the body ends, whether it returns, a Failure is thrown,
            // or the coroutine is destroyed.
            ShortcutManager& manager;
            platform::HotKeyService& service;
            QMetaObject::Connection hook;
            std::vector<QKeyCombination> down;
            ~Cleanup()
            {
                // Releases keys in the reverse of the order they were pressed.
                for (auto it = down.rbegin(); it != down.rend(); ++it)
                    (void)service.releaseKeys(*it);
                QObject::disconnect(hook);
                manager.setIntercepting(false);
            }
        } cleanup{manager,
                  service,
                  QObject::connect(&manager, &ShortcutManager::hotKeyPressed,
                                   [received](const HotKey& hotKey) { received->push_back(hotKey); }),
                  {}};
        // Switched on only after the hook is connected, and switched back off by Cleanup.
        manager.setIntercepting(true);

        // One timer covers every row, so kHotKeyDeliveryBoundMs is the budget for all presses
        // together. Once it is spent, later rows are no longer waited for, and a missing delivery
        // shows up in the id comparison below.
        QElapsedTimer elapsed;
        elapsed.start();
        for (const HotKey& row : ShortcutManager::hotKeys()) {
            const std::size_t before = received->size();
            // A row counts as grabbed only when the manager has an event handler and no
            // registration failure carries this row's id.
            const bool grabbed = manager.eventHandler() &&
                std::none_of(manager.failures().begin(), manager.failures().end(),
                             [&](const ShortcutManager::Failure& f) { return f.hotKey.id == row.id; });
            HotKeyStatus status = platform::kHotKeyOk;
            if (grabbed) {
                status = service.pressKeys(row.combination());
                // Recorded before the status is checked, so a key that may still be down is
                // released by Cleanup. It is popped only after its release succeeds.
                cleanup.down.push_back(row.combination());
                if (status == platform::kHotKeyOk) {
                    status = service.releaseKeys(row.combination());
                    if (status == platform::kHotKeyOk)
                        cleanup.down.pop_back();
                }
            } else {
                // Pressing it would start the action of the program that owns it.
                status = manager.dispatchHotKeyEvent(row.combination());
            }
            // A bad press, release or dispatch status fails the check at once; Cleanup then lets
            // go of any key still down.
            if (status != platform::kHotKeyOk)
                throw Failure{
                    QStringLiteral("SendEventToEventTarget for id %1 -> OSStatus %2").arg(row.id).arg(status)};
            // Each press is awaited before the next, so the hook sees them in the order pressed.
            while (received->size() == before && elapsed.elapsed() < kHotKeyDeliveryBoundMs)
                co_await pause(std::chrono::milliseconds(2));
        }

        // Order and count both matter. If the rows had ids 1, 2, 3 and only two presses arrived,
        // got [1, 2] differs from expected [1, 2, 3] and the check fails; a duplicate delivery
        // fails the same way.
        std::vector<std::uint32_t> got, expected;
        QStringList names;
        for (const HotKey& hotKey : *received) {
            got.push_back(hotKey.id);
            names << hotKey.displayName;
        }
        for (const HotKey& row : ShortcutManager::hotKeys())
            expected.push_back(row.id);
        if (got != expected)
            throw Failure{QStringLiteral("dispatched ids ") + bracketed(got) + QStringLiteral(", expected ") +
                          bracketed(expected) +
                          QStringLiteral(" - the handler is not decoding EventHotKeyID correctly")};
        co_return names.join(QStringLiteral(", ")) + QStringLiteral(" each routed to its action");
    };
}

Body registrationConflictIsReported(std::shared_ptr<const ManagerMaker> maker)
{
    return [maker]() -> QCoro::Task<QString> {
        // A connection of its own: the display lets one connection grab its own combination
        // again without a word, so only a second client can collide.
        ManagerWithCapture second = maker->make();
        // Declared after `second`, so it is destroyed first and unregisters while the second
        // manager still exists, on every way out.
        struct Unregister {
            ShortcutManager& manager;
            ~Unregister() { manager.unregisterHotKeys(); }
        } unregister{*second.manager};
        second.manager->registerHotKeys();

        const auto& failures = second.manager->failures();
        // The suite manager must still hold every combination from check 1, or there is nothing to
        // collide with.
        if (failures.size() != kExpectedCombinations)
            throw Failure{QStringLiteral("expected %1 conflicts, got %2 - collisions are being swallowed")
                              .arg(kExpectedCombinations)
                              .arg(failures.size())};
        // The set collapses repeats; it equals {kHotKeyTaken} only if all three failures had that
        // status.
        std::set<HotKeyStatus> statuses;
        for (const auto& failure : failures)
            statuses.insert(failure.status);
        if (statuses != std::set<HotKeyStatus>{platform::kHotKeyTaken})
            throw Failure{QStringLiteral("conflict statuses were ") + bracketed(statuses) +
                          QStringLiteral(", expected [%1] (eventHotKeyExistsErr)").arg(platform::kHotKeyTaken)};
        // Besides being reported, a refused combination must leave no ref behind.
        if (!second.manager->hotKeyRefs().empty())
            throw Failure{QStringLiteral("%1 combinations registered despite the conflict")
                              .arg(second.manager->hotKeyRefs().size())};
        co_return QStringLiteral("3 conflicts, each OSStatus %1 (eventHotKeyExistsErr)").arg(platform::kHotKeyTaken);
    };
}

Body unregisterFreesTheCombinations(std::shared_ptr<ManagerWithCapture> suite,
                                    std::shared_ptr<const ManagerMaker> maker)
{
    return [suite, maker]() -> QCoro::Task<QString> {
        ShortcutManager& manager = maker->suiteManager(*suite);
        // Undoes check 1, which is why this check must come last.
        manager.unregisterHotKeys();
        if (!manager.hotKeyRefs().empty())
            throw Failure{QStringLiteral("%1 refs left after unregister").arg(manager.hotKeyRefs().size())};

        // A fresh manager on a new capture manager; any failure on re-registering means the
        // combinations are still held.
        ManagerWithCapture fresh = maker->make();
        struct Unregister {
            ShortcutManager& manager;
            ~Unregister() { manager.unregisterHotKeys(); }
        } unregister{*fresh.manager};
        fresh.manager->registerHotKeys();
        if (!fresh.manager->failures().empty())
            throw Failure{QStringLiteral("re-registration failed - ") + failureList(fresh.manager->failures()) +
                          QStringLiteral(" - unregister leaked")};
        co_return QStringLiteral("re-registration after unregister: OSStatus 0 for all 3");
    };
}

} // namespace

// The checks are awaited one after another; their order matters, because checks 2 to 4 rely on
// what check 1 registered.
QCoro::Task<> runShortcutSuite(Report& report, platform::ScreenSource* screen, const QString& screenError,
                               platform::HotKeyService& service)
{
    report.print(QStringLiteral("\nShortcuts"));
    // Shared with the bodies: a body outlives its check when the harness abandons it.
    const auto maker = std::make_shared<const ManagerMaker>(screen, screenError, service);
    // The suite's manager, registered by check 1, pressed by check 2, collided with by check 3
    // and unregistered by check 4; released when the suite ends.
    auto suite = std::make_shared<ManagerWithCapture>();
    // Without a screen the suite stays empty, and each check then fails through suiteManager or
    // make.
    if (screen)
        *suite = maker->make();

    co_await check(report, QStringLiteral("Hotkeys register without Accessibility"),
                   hotkeysRegisterWithoutAccessibility(suite, maker));
    co_await check(report, QStringLiteral("Hotkey event reaches the dispatcher"),
                   hotkeyEventReachesTheDispatcher(suite, maker));
    co_await check(report, QStringLiteral("Registration conflict is reported"), registrationConflictIsReported(maker));
    co_await check(report, QStringLiteral("Unregister frees the combinations"),
                   unregisterFreesTheCombinations(suite, maker));
}

} // namespace zandrel::SelfTest
