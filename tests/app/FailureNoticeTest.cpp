// Failures the user caused are shown to them once each, besides their log lines: a quick save
// that cannot be written, a capture the history cannot keep, an image on the clipboard that
// cannot be read. And the cursor setting reaches the captures the launch wires up.
#include "app/AppDelegate.h"
#include "app/PostCaptureRoad.h"
#include "app/QuickSave.h"
#include "app/StatusBarController.h"
#include "base/SystemLog.h"
#include "capture/ScreenCaptureManager.h"
#include "panel/history/CaptureHistory.h"
#include "platform/fake/FakeCaptureAccess.h"
#include "platform/fake/FakeScreenSource.h"
#include "settings/SettingsStore.h"
#include "support/TestSupport.h"

#include "../capture/CaptureTestSupport.h"
#include "app/DelegateParts.h"

#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

// Each test launches a delegate over a fake screen and fake capture access, with its settings file
// in a temporary folder. The callback handed to the delegate records every title and message told
// to the user, and the log sink gathers log lines, so a test can check what was shown against what
// was only logged.
class FailureNoticeTest : public ::testing::Test {
protected:
    // m_dir is declared before m_store, so the temporary folder exists when the store's path is
    // built from it.
    FailureNoticeTest() : m_store(m_dir.filePath(QStringLiteral("Zandrel.conf")))
    {
        // The sink captures this fixture, so the destructor empties it again; otherwise log lines
        // written after the test would reach a destroyed list.
        SystemLog::setSink([this](const QString& line) { m_log << line; });
    }
    ~FailureNoticeTest() override { SystemLog::setSink({}); }

    // A plain file where a folder should be: nobody, root included, can write below it.
    QString blocked(const QString& name)
    {
        // Opening for writing creates an empty file, and the test then hands its path on as a
        // folder, so any write below it fails.
        QFile file(m_dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        return file.fileName();
    }

    // Builds the quick save over the given pictures path, stamped with the current UTC time. The
    // history may be null, as most tests pass. The road is reached only through the launched
    // delegate, so its card step is emptied after applicationDidFinishLaunching, not before.
    std::unique_ptr<AppDelegate> launch(CaptureHistory* history, const QString& pictures)
    {
        auto quickSave = std::make_unique<QuickSave>(
            m_store, pictures, [] { return QDateTime::currentDateTimeUtc(); }, [] {});
        auto delegate =
            std::make_unique<AppDelegate>(AppDelegate::Platform{m_screen, m_access},
                                          m_parts.services(m_store, std::move(quickSave), history,
                                                           [this](const QString& title, const QString& message) {
                                                               m_told << title;
                                                               m_messages << message;
                                                           }));
        delegate->applicationDidFinishLaunching();
        delegate->road()->presentCard = {};
        return delegate;
    }

    QTemporaryDir m_dir;
    SettingsStore m_store;
    // m_owner is declared before m_screen, so the reference binds to an object that already exists
    // and lives as long as the fixture.
    std::shared_ptr<platform::fake::FakeScreenSource> m_owner = std::make_shared<platform::fake::FakeScreenSource>();
    platform::fake::FakeScreenSource& m_screen = *m_owner;
    platform::fake::FakeCaptureAccess m_access;
    DelegateParts m_parts;
    QStringList m_told;
    QStringList m_messages;
    QStringList m_log;
};

TEST_F(FailureNoticeTest, AFailedQuickSaveAndAFailedHistorySaveAreEachShownOnce)
{
    // With saving to a file chosen and both the history folder and the pictures folder being plain
    // files, one capture fails in two places.
    m_store.postCaptureAction.set(PostCaptureAction::saveToFile);
    CaptureHistory history(blocked(QStringLiteral("History")));
    auto delegate = launch(&history, blocked(QStringLiteral("Pictures")));
    QImage image(20, 10, QImage::Format_RGB32);
    image.fill(Qt::darkGreen);

    // The history's failure is checked on standard output rather than in m_log, so capturing must
    // start before the capture is set and end after the waits.
    testing::internal::CaptureStdout();
    delegate->captureManager()->capturedImage.set(makeImageRef(image));
    const bool bothTold = test::waitUntil([&] { return m_told.size() == 2; }, 5000);
    // The extra spin lets any repeated notice arrive before the exact two-item list is compared.
    test::spin(50);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(bothTold) << m_told.join(u',').toStdString();
    EXPECT_EQ(m_told,
              (QStringList{QStringLiteral("Capture Not Kept in History"), QStringLiteral("Capture Not Saved")}));
    EXPECT_NE(printed.find("Failed to save history: "), std::string::npos) << "the history's line stays";
    ASSERT_EQ(m_log.filter(QStringLiteral("[Zandrel] Quick save failed: ")).size(), 1) << "the log line stays";
    EXPECT_TRUE(QGuiApplication::clipboard()->mimeData()->hasImage()) << "the clipboard still has the capture";
}

// A setting changed where it cannot be saved (a folder in the file's place) is shown once, not
// at every click; the store outlives the delegate and hears nothing of it afterwards.
TEST_F(FailureNoticeTest, ASettingThatCannotBeSavedIsShownOnce)
{
    auto delegate = launch(nullptr, m_dir.filePath(QStringLiteral("Pictures")));
    // A folder made at the store's file path makes every later save fail; the two settings changed
    // after it must still give a single notice.
    ASSERT_TRUE(QDir().mkpath(m_store.fileName()));
    m_store.showCursor.set(false);
    m_store.saveFormat.set(ImageFormat::jpeg);
    EXPECT_EQ(m_told, QStringList{QStringLiteral("Settings Not Saved")});

    delegate.reset();
    int failures = 0;
    // Connected only after the first failure, so failures counts just what follows.
    QObject::connect(&m_store, &SettingsStore::saveFailed, [&] { ++failures; });
    ASSERT_TRUE(QDir(m_store.fileName()).removeRecursively());
    m_store.showCursor.set(true); // a save that works, so the next failure is told again
    // The successful save just wrote a file at this path, so it is removed before a folder can
    // take its place again.
    ASSERT_TRUE(QFile::remove(m_store.fileName()));
    ASSERT_TRUE(QDir().mkpath(m_store.fileName()));
    m_store.showCursor.set(false);
    ASSERT_EQ(failures, 1);
    EXPECT_EQ(m_told.size(), 1) << "the delegate is gone and hears nothing";
}

TEST_F(FailureNoticeTest, AnUnreadableClipboardImageIsShownAndTextAloneIsNot)
{
    auto delegate = launch(nullptr, QString());
    StatusBarController& controller = *delegate->statusBarController();

    // The clipboard takes ownership of the mime data it is given.
    auto* text = new QMimeData;
    text->setText(QStringLiteral("only text"));
    QGuiApplication::clipboard()->setMimeData(text);
    controller.perform(MenuAction::openFromClipboard);
    test::spin(100);
    EXPECT_TRUE(m_told.isEmpty()) << "no image: nothing to say";

    auto* broken = new QMimeData;
    // Data under image/png that cannot be read as an image, unlike the plain text above.
    broken->setData(QStringLiteral("image/png"), QByteArray("\x89PNG\r\n\x1a\n not really", 20));
    QGuiApplication::clipboard()->setMimeData(broken);
    // Each action fails on its own, so the same title is told twice and logged twice, and no
    // editor or pin opens.
    for (MenuAction action : {MenuAction::openFromClipboard, MenuAction::pinToScreen})
        controller.perform(action);
    ASSERT_TRUE(test::waitUntil([&] { return m_told.size() == 2; }, 5000));
    EXPECT_EQ(m_told, QStringList(2, QStringLiteral("Clipboard Image Unusable")));
    EXPECT_EQ(m_log.filter(QStringLiteral("[Zandrel] The clipboard's image could not be read")).size(), 2);
    EXPECT_TRUE(m_parts.editors.editors().isEmpty());
    EXPECT_TRUE(m_parts.pins.pinnedWindows().isEmpty());
}

// An image past the limit an image may take is refused with its size and the limit, as a
// history capture past it is, not only as unreadable.
TEST_F(FailureNoticeTest, AClipboardImageOverTheLimitSaysItIsTooLargeAndTheLimit)
{
    auto delegate = launch(nullptr, QString());
    auto* big = new QMimeData;
    // The expected 138 MB matches 6000 × 6000 pixels at four bytes each, which is 144,000,000
    // bytes or about 137.3 MiB, rounded up.
    big->setData(QStringLiteral("image/png"), test::blankPng(6000, 6000));
    QGuiApplication::clipboard()->setMimeData(big);
    for (MenuAction action : {MenuAction::openFromClipboard, MenuAction::pinToScreen})
        delegate->statusBarController()->perform(action);
    ASSERT_TRUE(test::waitUntil([&] { return m_told.size() == 2; }, 5000));
    EXPECT_EQ(m_told, QStringList(2, QStringLiteral("Clipboard Image Too Large")));
    EXPECT_EQ(m_messages,
              QStringList(2,
                          QStringLiteral("The image on the clipboard is too large to open: 6000 × 6000 "
                                         "pixels need 138 MB, more than the 128 MB an image may use.")));
    EXPECT_EQ(
        m_log.filter(QStringLiteral("[Zandrel] The clipboard's image is too large: image/png: 6000 × 6000")).size(), 2);
    EXPECT_TRUE(m_parts.editors.editors().isEmpty());
    EXPECT_TRUE(m_parts.pins.pinnedWindows().isEmpty());
}

TEST_F(FailureNoticeTest, DisplayCapturesFollowTheCursorSetting)
{
    // The pointer is placed before launching, so every capture in the loop sees it at the same
    // spot.
    m_screen.setPointer(QPoint(300, 200));
    auto delegate = launch(nullptr, QString());
    // The history step is emptied so that these captures write nothing to disk.
    delegate->road()->saveToHistory = {};
    ScreenCaptureManager& captures = *delegate->captureManager();
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        // The setting changes after launch, so the next capture must pick up the new value. The
        // expected result is that the pixel under the pointer is pure white exactly when the
        // cursor is shown.
        m_store.showCursor.set(shown);
        test::await(captures.captureFullscreen());
        ASSERT_TRUE(captures.capturedImage());
        EXPECT_EQ(captures.capturedImage()->pixel(300, 200) == qRgb(255, 255, 255), shown);
    }
}

} // namespace
} // namespace zandrel
