/*
 * Reveals a file in the desktop's file manager over the session bus, falls back to opening its
 * folder, and tells the caller when neither works.
 */
#include "platform/Workspace.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace zandrel::platform {

void revealInFileManager(const QString& path, std::function<void()> unrevealed)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    const auto openFolder = [folder, unrevealed = std::move(unrevealed)] {
        if (!QDesktopServices::openUrl(folder) && unrevealed)
            unrevealed();
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus there is nothing to ask, so the folder opens at once, before this
    // function returns.
    if (!bus.isConnected()) {
        openFolder();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URIs and a startup id, which is passed empty here.
    call << QStringList{QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString()} << QString();
    // Where no file manager owns the name, the bus answers with an error (and would start
    // none): the folder is opened instead.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    // A call that times out after 5000 ms also finishes with an error, so a silent file manager
    // leads to the folder as well. The watcher deletes itself once it has answered.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [openFolder](QDBusPendingCallWatcher* w) {
        if (w->isError())
            openFolder();
        w->deleteLater();
    });
}

} // namespace zandrel::platform
