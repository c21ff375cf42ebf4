// Lines for the system log (syslog, ident "Zandrel"): failures of background flows, each given
// whole with its "[Zandrel] " prefix (the line is data, never a format). Tests
// redirect them to a sink of their own.
#pragma once

#include <QString>

#include <functional>

namespace zandrel::SystemLog {

void write(const QString& line);

// Replaces the system log for tests; an empty function restores it.
void setSink(std::function<void(const QString&)> sink);

} // namespace zandrel::SystemLog
