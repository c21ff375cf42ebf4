// Small file steps shared by the writers: all bytes to a descriptor, and a finished file renamed
// into place.
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QString>

namespace zandrel {

// All of the bytes to the descriptor, resumed after interruptions and short writes; false on an
// error (errno tells it).
bool writeAll(int fd, const QByteArray& bytes);

// Puts a finished file (beside `path`, on the same file system) at `path` by renaming it over
// whatever stands there; on failure the finished file is removed. The error names the path and
// gives the system's reason.
Result<void> moveIntoPlace(const QString& finished, const QString& path);

} // namespace zandrel
