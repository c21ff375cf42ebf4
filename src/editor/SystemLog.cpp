#include "editor/SystemLog.h"

#include <syslog.h>

#include <mutex>

namespace zandrel::SystemLog {

void write(const QString& message)
{
    static std::once_flag opened;
    std::call_once(opened, [] { openlog("Zandrel", LOG_PID, LOG_USER); });
    const QByteArray line = (QStringLiteral("[Zandrel] ") + message).toUtf8();
    // The message is data, never the format.
    syslog(LOG_WARNING, "%s", line.constData());
}

} // namespace zandrel::SystemLog
