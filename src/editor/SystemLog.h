// Lines for the system log (syslog, ident "Zandrel"): failures of background flows that the
// user did not see happen, each with the prefix "[Zandrel] ".
#pragma once

#include <QString>

namespace zandrel::SystemLog {

void write(const QString& message);

} // namespace zandrel::SystemLog
