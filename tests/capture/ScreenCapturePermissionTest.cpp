// ensureScreenCapturePermission and the alert it shows when the screen cannot be read.
#include "capture/ScreenCapturePermission.h"

#include "platform/fake/FakeScreenSource.h"

#include "CaptureTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace zandrel {
namespace {

// These fields hold what the answered message box showed. defaultButton holds the button's title,
// or is empty when there is no default.
struct SeenAlert {
    QString text, informativeText, defaultButton;
    QStringList buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

// Answers the next alert with the button titled `answer`, recording what it showed.
void answerNextAlert(const QString& answer, SeenAlert& seen)
{
    // The timer has no parent and polls every 10 ms for an active modal QMessageBox. It deletes
    // itself only after it has answered one, so it keeps trying until the alert appears inside the
    // awaited call's event loop.
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, answer, &seen] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen.text = box->text();
        seen.informativeText = box->informativeText();
        seen.icon = box->icon();
        seen.defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
        // All the titles are recorded before any button is clicked.
        for (QAbstractButton* b : box->buttons())
            seen.buttons << b->text();
        // Each button whose title matches is clicked.
        for (QAbstractButton* b : box->buttons())
            if (b->text() == answer)
                b->click();
        timer->deleteLater();
    });
    timer->start(10);
}

// Asked twice with access granted, the permission check answers true both times and never calls
// the alert callback.
TEST(PermissionProbe, grantedAnswersTrueAndShowsNothing)
{
    platform::fake::FakeScreenSource source;
    int alerts = 0;
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(test::await(ensureScreenCapturePermission(source, [&] { ++alerts; })), std::optional<bool>(true));
    EXPECT_EQ(alerts, 0);
}

// The callback shows the real alert, and `opened` counts calls to its open-settings action. Either
// answer leaves the result false, and only "Open Settings" calls the action, once.
TEST(PermissionProbe, deniedShowsTheAlertAndOnlyTheFirstButtonOpensTheSettings)
{
    platform::fake::FakeScreenSource source;
    source.setDenied(true);
    for (const QString& answer : {QStringLiteral("Cancel"), QStringLiteral("Open Settings")}) {
        SCOPED_TRACE(answer.toStdString());
        int opened = 0;
        SeenAlert seen;
        answerNextAlert(answer, seen);
        const auto granted = test::await(
            ensureScreenCapturePermission(source, [&] { showScreenRecordingPermissionAlert([&] { ++opened; }); }));
        EXPECT_EQ(granted, std::optional<bool>(false));
        EXPECT_EQ(seen.text, QStringLiteral("Screen Recording Permission Required"));
        EXPECT_EQ(seen.informativeText,
                  QStringLiteral("Zandrel needs screen recording permission. Please allow it in your desktop's privacy "
                                 "settings, then relaunch the app."));
        EXPECT_EQ(seen.icon, QMessageBox::Warning);
        EXPECT_EQ(seen.defaultButton, QStringLiteral("Open Settings"));
        EXPECT_EQ(seen.buttons.size(), 2);
        EXPECT_TRUE(seen.buttons.contains(QStringLiteral("Cancel")));
        EXPECT_EQ(opened, answer == QStringLiteral("Open Settings") ? 1 : 0);
    }
}

} // namespace
} // namespace zandrel
