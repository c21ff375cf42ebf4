#include "platform/DesktopNotifications.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QStringList>
#include <QVariantMap>

namespace zandrel::platform {

namespace {

QDBusMessage notificationCall(const QString& method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.Notifications"),
                                                       QStringLiteral("/org/freedesktop/Notifications"),
                                                       QStringLiteral("org.freedesktop.Notifications"), method);
    // Only a service that runs: the bus answers at once that none owns the name, where it would
    // otherwise start one it can (and a session without one would wait for it).
    call.setAutoStartService(false);
    return call;
}

// Runs `answered` with the watcher once the call is answered, then lets the watcher go.
void whenAnswered(const QDBusMessage& call, std::function<void(QDBusPendingCallWatcher&)> answered)
{
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished,
                     [answered = std::move(answered)](QDBusPendingCallWatcher* w) {
                         answered(*w);
                         w->deleteLater();
                     });
}

} // namespace

void notifyDesktop(const QString& appName, const QString& title, const QString& message,
                   std::function<void()> undelivered)
{
    if (!QDBusConnection::sessionBus().isConnected()) {
        if (undelivered)
            undelivered();
        return;
    }
    // The capabilities first: whether the service runs, and whether it reads the body as markup,
    // where a path's "&" or "<" would otherwise be taken for some.
    whenAnswered(notificationCall(QStringLiteral("GetCapabilities")),
                 [appName, title, message, undelivered](QDBusPendingCallWatcher& capabilities) {
                     const QDBusPendingReply<QStringList> reply = capabilities;
                     if (reply.isError()) {
                         if (undelivered)
                             undelivered();
                         return;
                     }
                     const bool markup = reply.value().contains(QStringLiteral("body-markup"));
                     QDBusMessage notify = notificationCall(QStringLiteral("Notify"));
                     notify << appName << uint(0) << QStringLiteral("zandrel") << title
                            << (markup ? message.toHtmlEscaped() : message) << QStringList()
                            << QVariantMap{{QStringLiteral("desktop-entry"), QStringLiteral("zandrel")}} << -1;
                     whenAnswered(notify, [undelivered](QDBusPendingCallWatcher& shown) {
                         if (shown.isError() && undelivered)
                             undelivered();
                     });
                 });
}

} // namespace zandrel::platform
