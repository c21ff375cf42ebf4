// Replacing a file's contents whole: the bytes go into a new file created exclusively (mode 0600,
// so no one else can read a desktop screenshot) beside the target, which is then renamed over the
// target's name. A reader never sees half a file, and whatever stood at the name (a link, an older
// file) is replaced as a directory entry, never opened or written through; a folder standing
// there makes the rename fail, and that is reported. Opening the name with O_NOFOLLOW and
// truncating it was rejected: it would keep another user's file (and its permissions) whenever
// they had created the name first.
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QString>

namespace zandrel {

// All of the bytes to the descriptor, resumed after interruptions and short writes; false on an
// error (errno tells it).
bool writeAll(int fd, const QByteArray& bytes);

// Replaces the file at `path` with `bytes` as above. The error names the path and gives the
// system's reason (an unwritable folder, a full disk, a folder at the name).
Result<void> replaceFile(const QString& path, const QByteArray& bytes);

// Puts a finished file (beside `path`, on the same file system) at `path` by renaming it over
// whatever stands there; on failure the finished file is removed. The error names the path and
// gives the system's reason.
Result<void> moveIntoPlace(const QString& finished, const QString& path);

} // namespace zandrel
