/*
 * Each line goes either to the sink a test installed or to syslog, under one mutex, so writes from
 * different threads run one at a time and setSink() never swaps the sink during a write.
 */
#include "base/SystemLog.h"

#include <syslog.h>

#include <mutex>

namespace zandrel::SystemLog {

namespace {
std::mutex& mutex()
{
    static std::mutex m;
    return m;
}
std::function<void(const QString&)>& sink()
{
    static std::function<void(const QString&)> s;
    return s;
}
} // namespace

void write(const QString& line)
{
    std::lock_guard lock(mutex());
    if (sink()) {
        sink()(line);
        return;
    }
    // openlog runs once, on the first write that finds no sink.
    static const bool opened = [] {
        openlog("Zandrel", LOG_PID, LOG_USER);
        return true;
    }();
    (void)opened;
    syslog(LOG_ERR, "%s", line.toUtf8().constData());
}

void setSink(std::function<void(const QString&)> s)
{
    std::lock_guard lock(mutex());
    sink() = std::move(s);
}

} // namespace zandrel::SystemLog
