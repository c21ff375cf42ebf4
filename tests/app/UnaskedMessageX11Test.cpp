// Messages the program puts up on its own (a recording saved or stopped, hot keys another
// program holds) come while the user types elsewhere: into the tray menu (a quick "Record
// Screen" from the keyboard) or another window. Under a real window manager each message shows
// and the keys go on where they went: the open menu stays open and takes them, and once it has
// gone the window the user typed into still has them. A click still answers the message.
#include "capture/ScreenCaptureManager.h"
#include "platform/fake/FakeHotKeyService.h"
#include "platform/fake/FakeScreenSource.h"
#include "recording/RecorderViewModel.h"
#include "shortcuts/ShortcutManager.h"
#include "support/TestSupport.h"
#include "support/X11TestSupport.h"

#include "../recording/RecordingTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

namespace x11 = test::x11;

constexpr int kBoundMs = 60'000;
constexpr int kDown = 0xff54, kReturn = 0xff0d;

void tap(int keysym)
{
    x11::fakeKey(keysym, true);
    x11::fakeKey(keysym, false);
}

// The message's window as the window manager shows it: exposed and framed.
QMessageBox* framedMessage()
{
    QMessageBox* box = x11::shownTopLevel<QMessageBox>();
    return box && box->frameGeometry() != box->geometry() ? box : nullptr;
}

class UnaskedMessageX11Test : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb") || !x11::trayWindow())
            GTEST_SKIP() << "needs an X display with a window manager (run under scripts/x-session)";
    }

    // A message a failed case left up would be the next case's.
    void TearDown() override
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<QMessageBox*>(w))
                w->close();
        test::spin();
    }

    // The user types into a window of their own, then opens the menu over it and waits there
    // while `show` puts the message up.
    void expectTheKeysStayWithTheUser(const std::function<void()>& show, const QString& headline)
    {
        QLineEdit typing;
        typing.setWindowTitle(QStringLiteral("typing"));
        const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
        typing.setGeometry(QRect(available.topLeft() + QPoint(40, 60), QSize(320, 40)));
        typing.show();
        ASSERT_TRUE(test::waitUntil([&] { return typing.isActiveWindow(); }, kBoundMs))
            << "the window manager gave the user's window no keyboard";

        QMenu menu;
        int recordScreen = 0;
        QObject::connect(menu.addAction(QStringLiteral("Record Screen")), &QAction::triggered, [&] { ++recordScreen; });
        menu.addAction(QStringLiteral("Quit"));
        menu.popup(available.center());
        ASSERT_TRUE(test::waitUntil([&] { return menu.windowHandle() && menu.windowHandle()->isExposed(); }, kBoundMs));

        show();
        QMessageBox* box = nullptr;
        ASSERT_TRUE(test::waitUntil([&] { return (box = framedMessage()) != nullptr; }, kBoundMs))
            << "no message came up";
        EXPECT_EQ(box->text().toStdString(), headline.toStdString());
        ASSERT_TRUE(menu.isVisible()) << "the message closed the menu";

        tap(kDown);
        tap(kReturn);
        ASSERT_TRUE(test::waitUntil([&] { return recordScreen == 1; }, kBoundMs))
            << "the menu's item did not get the keys typed into the menu";
        EXPECT_FALSE(menu.isVisible());

        tap('x');
        ASSERT_TRUE(test::waitUntil([&] { return typing.text() == QStringLiteral("x"); }, kBoundMs))
            << "the key typed after the menu went elsewhere: '" << typing.text().toStdString() << "'";
        ASSERT_EQ(framedMessage(), box) << "the keys dismissed the message";

        // Its default button, clicked where the server shows it.
        QPushButton* answer = box->defaultButton() ? box->defaultButton() : box->findChild<QPushButton*>();
        ASSERT_NE(answer, nullptr);
        const double scale = x11::screenScale();
        const QPoint centre = answer->mapToGlobal(answer->rect().center());
        x11::fakeMotion(QPoint(int(centre.x() * scale), int(centre.y() * scale)));
        x11::fakeButton(1, true);
        x11::fakeButton(1, false);
        const QPointer<QMessageBox> answered(box);
        EXPECT_TRUE(test::waitUntil([&] { return !answered || !answered->isVisible(); }, kBoundMs))
            << "a click does not answer it";
    }

    platform::fake::FakeScreenSource screen;
};

TEST_F(UnaskedMessageX11Test, RecordingSavedWhereNoFileManagerShowsTheMovie)
{
    const test::WithoutFileManager noFileManager;
    const RecorderViewModel::Services services = RecorderViewModel::defaultServices(screen);
    expectTheKeysStayWithTheUser(
        [&] { services.reveal(QStringLiteral("/home/someone/Videos/Zandrel/recording_1700000000.mp4")); },
        QStringLiteral("Recording saved"));
}

TEST_F(UnaskedMessageX11Test, ARecordingThatStoppedByItself)
{
    const RecorderViewModel::Services services = RecorderViewModel::defaultServices(screen);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    const QRect recorded(available.topLeft(), QSize(available.width() / 2, available.height()));
    expectTheKeysStayWithTheUser(
        [&] { services.notify(QStringLiteral("The recording stopped"), QStringLiteral("the disk is full"), recorded); },
        QStringLiteral("The recording stopped"));
}

TEST_F(UnaskedMessageX11Test, HotKeysThatAnotherProgramHolds)
{
    platform::fake::FakeHotKeyService keyboard;
    keyboard.takeByAnotherProgram(QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_5));
    ScreenCaptureManager captureManager(screen);
    ShortcutManager manager(captureManager, keyboard);
    manager.registerHotKeys();
    std::optional<QCoro::Task<>> alert;
    expectTheKeysStayWithTheUser([&] { alert.emplace(manager.reportRegistrationFailures([] {})); },
                                 QStringLiteral("Some Shortcuts Are Taken"));
}

} // namespace
} // namespace zandrel
