// The desktop's notification service (the freedesktop Notifications interface on the session
// bus), which shows a program's messages the way the desktop shows its own: above every window,
// a full-screen one too, and kept in its list where it keeps one.
#pragma once

#include <QString>

#include <functional>

namespace zandrel::platform {

// Shows `message` under the summary `title` as a notification of the application `appName`, when
// a notification service owns its name on the session bus (none is started for it); otherwise, or
// when the service refuses it, calls `undelivered`, so that the caller can show the message its
// own way. Main thread; returns at once, the service is asked in the background.
void notifyDesktop(const QString& appName, const QString& title, const QString& message,
                   std::function<void()> undelivered);

} // namespace zandrel::platform
