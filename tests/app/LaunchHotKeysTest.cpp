// The hot keys in the tray application's launch, on the fake keyboard: registered at launch, a
// taken combination listed in the alert, captures pressed while the alert waits going the usual
// road, and every combination released at termination.
#include "app/AppDelegate.h"
#include "app/PostCaptureRoad.h"
#include "app/QuickSave.h"
#include "platform/fake/FakeCaptureAccess.h"
#include "platform/fake/FakeHotKeyService.h"
#include "platform/fake/FakeScreenSource.h"
#include "settings/SettingsStore.h"
#include "shortcuts/ShortcutManager.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include "app/DelegateParts.h"

#include <QApplication>
#include <QDateTime>
#include <QMessageBox>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

QKeyCombination ctrlShift(Qt::Key key) { return QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, key); }

// Saves nowhere: the road's copy step is all these captures take.
std::unique_ptr<QuickSave> noQuickSave(SettingsStore& store)
{
    return std::make_unique<QuickSave>(
        store, QString(), [] { return QDateTime::currentDateTimeUtc(); }, [] {});
}

TEST(LaunchHotKeys, takenCombinationsAreReportedCapturesWorkMeanwhileAndTerminationFreesTheRest)
{
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("Zandrel.conf")));
    store.postCaptureAction.set(PostCaptureAction::copyToClipboard);
    auto owner = std::make_shared<platform::fake::FakeScreenSource>();
    platform::fake::FakeScreenSource& screen = *owner;
    platform::fake::FakeCaptureAccess access;
    platform::fake::FakeHotKeyService keyboard;
    keyboard.takeByAnotherProgram(ctrlShift(Qt::Key_5));
    DelegateParts parts;
    AppDelegate delegate({screen, access, nullptr, nullptr, &keyboard}, parts.services(store, noQuickSave(store)));
    delegate.applicationDidFinishLaunching();
    int captures = 0;
    delegate.road()->saveToHistory = [&](const QImage&) {
        ++captures;
        return std::optional<QByteArray>();
    };

    ASSERT_NE(delegate.shortcuts(), nullptr);
    EXPECT_EQ(delegate.shortcuts()->hotKeyRefs().size(), 2u);
    QMessageBox* alert = nullptr;
    ASSERT_TRUE(test::waitUntil([&] { return (alert = test::x11::visibleTopLevel<QMessageBox>()) != nullptr; }));
    EXPECT_TRUE(
        alert->informativeText().contains(QStringLiteral("\n\nCtrl+Shift+5 (window capture) - error -9878\n\n")))
        << alert->informativeText().toStdString();

    // The alert waits for its answer; a hot key pressed meanwhile captures as ever.
    EXPECT_TRUE(keyboard.press(ctrlShift(Qt::Key_3)));
    EXPECT_TRUE(test::waitUntil([&] { return captures == 1; }, 5000));

    delegate.applicationWillTerminate();
    EXPECT_FALSE(keyboard.isGrabbed(ctrlShift(Qt::Key_3)));
    EXPECT_FALSE(keyboard.isGrabbed(ctrlShift(Qt::Key_4)));
    EXPECT_TRUE(keyboard.isGrabbed(ctrlShift(Qt::Key_5))) << "the other program's stays";
    alert->reject();
}

TEST(LaunchHotKeys, withoutAKeyboardServiceTheLaunchMakesNoManager)
{
    QTemporaryDir dir;
    SettingsStore store(dir.filePath(QStringLiteral("Zandrel.conf")));
    auto owner = std::make_shared<platform::fake::FakeScreenSource>();
    platform::fake::FakeScreenSource& screen = *owner;
    platform::fake::FakeCaptureAccess access;
    DelegateParts parts;
    AppDelegate delegate({screen, access, nullptr, nullptr}, parts.services(store, noQuickSave(store)));
    delegate.applicationDidFinishLaunching();
    EXPECT_EQ(delegate.shortcuts(), nullptr);
    delegate.applicationWillTerminate();
}

} // namespace
} // namespace zandrel
