/*
 * Builds the fixed table of three Ctrl+Shift hot keys and turns their presses into capture tasks.
 * registerHotKeys opens the display connection once, installs a handler that routes each press
 * through hotKeyEventHandler to handleHotKey, then grabs each row, collecting failures instead of
 * stopping. handleHotKey emits hotKeyPressed and, unless intercepting, queues runCapture on
 * m_taskContext, so the capture starts on a later loop turn. unregisterHotKeys ungrabs, removes
 * the handler and syncs; the destructor calls it. reportRegistrationFailures lists the collected
 * failures in one non-modal alert.
 */
#include "shortcuts/ShortcutManager.h"

#include "base/SystemLog.h"
#include "capture/ScreenCaptureManager.h"
#include "capture/UnaskedMessage.h"
#include "platform/DesktopSettings.h"

#include <QKeySequence>
#include <QMessageBox>
#include <QObject>
#include <QPushButton>
#include <QStringList>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <exception>

namespace zandrel {

using platform::HotKeyStatus;

namespace {

// Shared by row and HotKey::combination, so the shown name and the grabbed combination always
// agree.
constexpr Qt::KeyboardModifiers kModifiers = Qt::ControlModifier | Qt::ShiftModifier;

ShortcutManager::HotKey row(std::uint32_t id, Qt::Key key, const char* purpose)
{
    const QKeyCombination combination(kModifiers, key);
    // keyCode holds the Qt::Key value itself; NativeText gives the platform's label, such as
    // Ctrl+Shift+4 for Key_4.
    return {id, std::uint32_t(key), QKeySequence(combination).toString(QKeySequence::NativeText),
            QString::fromLatin1(purpose)};
}

// The top of a detached task: an exception escaping it would end the tray process.
QCoro::Task<> runCapture(ScreenCaptureManager& captureManager, std::uint32_t id)
{
    try {
        // The ids match the table rows: 1 fullscreen, 2 area, 3 window; any other id starts
        // nothing.
        switch (id) {
        case 1:
            co_await captureManager.captureFullscreen();
            break;
        case 2:
            co_await captureManager.captureArea();
            break;
        case 3:
            co_await captureManager.captureWindow();
            break;
        default:
            break;
        }
    } catch (const std::exception& e) {
        SystemLog::write(QStringLiteral("[Zandrel] Hot-key capture stopped on an unexpected error: ") +
                         QString::fromLocal8Bit(e.what()));
    }
}

} // namespace

// Rebuilds the combination from keyCode and the shared modifiers, so it equals what row displayed
// and what is grabbed.
QKeyCombination ShortcutManager::HotKey::combination() const { return QKeyCombination(kModifiers, Qt::Key(keyCode)); }

const std::array<ShortcutManager::HotKey, 3>& ShortcutManager::hotKeys()
{
    // Built once at the first call and shared by every caller; its order is the order of grabs, of
    // hotKeyRefs and of failures.
    static const std::array<HotKey, 3> table{{
        row(1, Qt::Key_3, "fullscreen capture"),
        row(2, Qt::Key_4, "area capture"),
        row(3, Qt::Key_5, "window capture"),
    }};
    return table;
}

// The task context exists from construction, so handleHotKey always has a receiver; no connection
// opens until registerHotKeys.
ShortcutManager::ShortcutManager(ScreenCaptureManager& captureManager, platform::HotKeyService& service)
    : m_captureManager(captureManager), m_service(service), m_taskContext(std::make_unique<QObject>())
{
}

// The press handler refers to this manager: nothing may reach it once it is gone.
ShortcutManager::~ShortcutManager() { unregisterHotKeys(); }

void ShortcutManager::registerHotKeys()
{
    // An installed handler or any held grab counts as registered; returning here leaves the
    // earlier failures untouched.
    if (m_eventHandlerInstalled || !m_hotKeyRefs.empty())
        return;
    m_failures.clear();

    HotKeyStatus status = platform::kHotKeyOk;
    // The connection survives unregisterHotKeys, so a later registration reuses it; connect
    // reports its problem through status.
    if (!m_connection)
        m_connection = m_service.connect(status);
    if (m_connection)
        status = m_connection->installHandler([this](QKeyCombination pressed) { hotKeyEventHandler(pressed); });
    if (status != platform::kHotKeyOk) {
        // A connection that cannot take a handler is lost: the next registration opens another.
        m_connection.reset();
        // No row could be grabbed, so every row is listed with the same status.
        for (const HotKey& hotKey : hotKeys())
            m_failures.push_back({hotKey, status});
        return;
    }
    // Set before grabbing, so unregisterHotKeys removes the handler even when every grab fails.
    m_eventHandlerInstalled = true;

    for (const HotKey& hotKey : hotKeys()) {
        platform::HotKeyGrabber::Ref ref = 0;
        // A failed grab keeps no ref, so hotKeyRefs can be shorter than the table.
        const HotKeyStatus grabbed = m_connection->grab(hotKey.combination(), ref);
        if (grabbed == platform::kHotKeyOk)
            m_hotKeyRefs.push_back(ref);
        else
            m_failures.push_back({hotKey, grabbed});
    }
}

QString ShortcutManager::failureLines(const std::vector<Failure>& failures)
{
    QStringList lines;
    for (const Failure& failure : failures)
        lines << failure.hotKey.displayName + QStringLiteral(" (") + failure.hotKey.purpose +
                QStringLiteral(") - error ") + QString::number(failure.status);
    // One line per failure in their stored order, joined with no trailing newline.
    return lines.join(QLatin1Char('\n'));
}

QCoro::Task<> ShortcutManager::reportRegistrationFailures(std::function<void()> openSettings)
{
    // Nothing failed: the task ends without showing anything.
    if (m_failures.empty())
        co_return;
    // Everything the answer needs is taken now: the manager may be gone by then.
    auto alert = std::make_unique<QMessageBox>();
    alert->setIcon(QMessageBox::Warning);
    alert->setText(QStringLiteral("Some Shortcuts Are Taken"));
    alert->setInformativeText(
        QStringLiteral("Another app already owns these key combinations, so Zandrel could not register them:\n\n") +
        failureLines(m_failures) +
        QStringLiteral("\n\nAnother program, or another Zandrel, holds these keys. Free them in your desktop's "
                       "keyboard shortcut settings, then restart Zandrel."));
    QPushButton* open = alert->addButton(QStringLiteral("Open Keyboard Settings"), QMessageBox::AcceptRole);
    alert->addButton(QStringLiteral("Not Now"), QMessageBox::RejectRole);
    // The open button is the default, so Enter leads to the keyboard settings.
    alert->setDefaultButton(open);
    // Not modal: a modal box would hold up the hot keys and menu captures the user turns to. It
    // comes at launch, when the user may have opened the menu or gone back to typing elsewhere.
    prepareUnaskedMessage(*alert);
    alert->show();
    // The box is owned by this coroutine frame and deleted when the task ends, whichever way the
    // box was closed.
    co_await qCoro(alert.get(), &QMessageBox::finished);
    // Not Now, Escape or closing the window all skip the settings.
    if (alert->clickedButton() != open)
        co_return;
    // openSettings was taken by value into the coroutine frame, so it is still usable after the
    // manager is gone.
    if (openSettings)
        openSettings();
    else
        platform::openDesktopSettings(platform::DesktopSettingsPane::keyboardShortcuts);
}

void ShortcutManager::unregisterHotKeys()
{
    if (m_connection)
        for (platform::HotKeyGrabber::Ref ref : m_hotKeyRefs)
            m_connection->ungrab(ref);
    m_hotKeyRefs.clear();
    // The flag is set only after a connection took the handler, so m_connection is present here.
    if (m_eventHandlerInstalled) {
        m_connection->removeHandler();
        m_eventHandlerInstalled = false;
    }
    // sync makes the display process the ungrabs before this returns.
    if (m_connection)
        m_connection->sync();
}

void ShortcutManager::handleHotKey(std::uint32_t id)
{
    const auto& table = hotKeys();
    const auto hotKey = std::find_if(table.begin(), table.end(), [id](const HotKey& h) { return h.id == id; });
    if (hotKey == table.end())
        return;
    // Emitted even while intercepting, and before any capture is queued.
    emit hotKeyPressed(*hotKey);
    if (m_intercepting)
        return;
    // Captured by reference: the capture manager must outlive every capture a press started.
    ScreenCaptureManager& captureManager = m_captureManager;
    // Queued on m_taskContext, so this returns first, and a call still pending is dropped when the
    // context is destroyed with the manager; the task itself is not awaited.
    QMetaObject::invokeMethod(
        m_taskContext.get(), [&captureManager, id] { runCapture(captureManager, id); }, Qt::QueuedConnection);
}

HotKeyStatus ShortcutManager::hotKeyEventHandler(QKeyCombination combination)
{
    // Whole combinations are compared, so the same key with other modifiers is not handled.
    for (const HotKey& hotKey : hotKeys())
        if (hotKey.combination() == combination) {
            handleHotKey(hotKey.id);
            return platform::kHotKeyOk;
        }
    return platform::kHotKeyNotHandled;
}

HotKeyStatus ShortcutManager::dispatchHotKeyEvent(QKeyCombination combination)
{
    // Without an installed handler a press reaches nothing, as it would from the display.
    if (!eventHandler())
        return platform::kHotKeyNotHandled;
    return hotKeyEventHandler(combination);
}

} // namespace zandrel
