/*
 * Opens the desktop's settings program on a pane, picking the program by the desktop named in
 * XDG_CURRENT_DESKTOP, upper-cased so the match ignores case.
 */
#include "platform/DesktopSettings.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

namespace zandrel::platform {

void openDesktopSettings(DesktopSettingsPane pane)
{
    // Fixed programs and arguments, started without a shell; nothing from outside reaches them.
    const QString desktop = qEnvironmentVariable("XDG_CURRENT_DESKTOP").toUpper();
    QString program;
    QStringList arguments;
    if (desktop.contains(QLatin1String("GNOME"))) {
        program = QStandardPaths::findExecutable(QStringLiteral("gnome-control-center"));
        // Any pane but privacy opens the keyboard panel.
        arguments = {pane == DesktopSettingsPane::privacy ? QStringLiteral("privacy") : QStringLiteral("keyboard")};
    } else if (desktop.contains(QLatin1String("KDE"))) {
        program = QStandardPaths::findExecutable(QStringLiteral("systemsettings"));
        // For privacy no argument is passed, so systemsettings opens without a pane.
        if (pane == DesktopSettingsPane::keyboardShortcuts)
            arguments = {QStringLiteral("kcm_keys")};
    }
    // Empty when the desktop is neither GNOME nor KDE or its program is not on the PATH; nothing
    // starts then.
    if (!program.isEmpty())
        QProcess::startDetached(program, arguments);
}

} // namespace zandrel::platform
