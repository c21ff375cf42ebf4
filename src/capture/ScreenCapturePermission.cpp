#include "capture/ScreenCapturePermission.h"

#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>

namespace zandrel {

QCoro::Task<bool> ensureScreenCapturePermission(platform::ScreenSource& source, std::function<void()> showAlert)
{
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
        QStringLiteral("Zandrel needs screen recording permission. Please enable it in System Settings > "
                       "Privacy & Security > Screen Recording, then relaunch the app."));
    QPushButton* open = alert.addButton(QStringLiteral("Open Settings"), QMessageBox::AcceptRole);
    alert.addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    alert.setDefaultButton(open);
    alert.exec();
    if (alert.clickedButton() != open)
        return;
    if (openSettings)
        openSettings();
    else
        openScreenRecordingSettings();
}

void openScreenRecordingSettings()
{
    // Fixed programs and arguments, started without a shell; nothing from outside reaches them.
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toUpper();
    QString program;
    QStringList arguments;
    if (desktop.contains(QLatin1String("GNOME"))) {
        program = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
        arguments = {QStringLiteral("privacy")};
    } else if (desktop.contains(QLatin1String("KDE"))) {
        program = QStandardPaths::findExecutable(QStringLiteral("systemsettings"));
    }
    if (!program.isEmpty())
        QProcess::startDetached(program, arguments);
}

} // namespace zandrel
