/*
 * Checks screen capture access by asking the source for its shareable content. When that fails, it
 * shows an alert, or the caller's replacement for it, and answers false, leaving any retry to the
 * caller. The alert's Open Settings button leads to the desktop's privacy settings, or to the
 * caller's own action.
 */
#include "capture/ScreenCapturePermission.h"

#include "platform/DesktopSettings.h"

#include <QMessageBox>
#include <QPushButton>

namespace zandrel {

QCoro::Task<bool> ensureScreenCapturePermission(platform::ScreenSource& source, std::function<void()> showAlert)
{
    // Any successful content listing counts as permission; the error itself is not inspected.
    if (source.shareableContent())
        co_return true;
    if (showAlert)
        showAlert();
    else
        showScreenRecordingPermissionAlert();
    co_return false;
}

void showScreenRecordingPermissionAlert(const std::function<void()>& openSettings)
{
    QMessageBox alert;
    alert.setIcon(QMessageBox::Warning);
    alert.setText(QStringLiteral("Screen Recording Permission Required"));
    alert.setInformativeText(
        QStringLiteral("Zandrel needs screen recording permission. Please allow it in your desktop's privacy "
                       "settings, then relaunch the app."));
    QPushButton* open = alert.addButton(QStringLiteral("Open Settings"), QMessageBox::AcceptRole);
    alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(open);
    alert.exec();
    // Cancel, or closing the dialog without a button, leaves the settings unopened.
    if (alert.clickedButton() != open)
        return;
    if (openSettings)
        openSettings();
    else
        openScreenRecordingSettings();
}

void openScreenRecordingSettings() { platform::openDesktopSettings(platform::DesktopSettingsPane::privacy); }

} // namespace zandrel
