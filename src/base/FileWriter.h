// The one file writer for the images the program keeps or hands out: the bytes go into a new
// hidden temporary created exclusively beside the target (never through a link planted at its
// name), and only a complete file is renamed to the target's name. A reader never sees half a
// file, and a failure (an unwritable folder, a full disk, a folder at the name) leaves whatever
// stood at the name as it was and the temporary removed.
//
// Two kinds of file, by whose they are:
// - `Access::user`: what the user saves (the editor's save, the quick save) gets the permissions
//   the user's umask gives a new file; a file of theirs that is replaced keeps its permission
//   bits. A file that replaces another is synced to disk before it takes the name, so after a
//   power cut the name holds the old image or the new one, never an empty file.
// - `Access::owner`: the program's own copies of what was on screen (the history, drag-out files,
//   proof sheets, demo stills, work files) are 0600 whatever stood at the name before, in folders
//   of 0700 (see PrivateFolder). Not synced: they are copies, and a sync costs a capture tens of
//   milliseconds on a slow disk.
//
// Replacing by opening the name with O_NOFOLLOW and truncating was rejected: it would keep
// another user's file (and its permissions) whenever they had created the name first, and a full
// disk would leave it cut off.
//
// Any thread; a write blocks until the bytes are with the kernel (and the disk, for `user`).
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QString>

#include <functional>

namespace zandrel::FileWriter {

enum class Access { user, owner };

// Replaces the file at `path` with `bytes` as above. The error names the path and gives the
// system's reason.
Result<void> replace(const QString& path, const QByteArray& bytes, Access access);

// Writes `bytes` as a new file in `folder` under the first of `nameFor(1)` … `nameFor(most)` that
// is free when the finished file takes it; never replaces anything. The new file's path.
Result<QString> create(const QString& folder, const std::function<QString(int)>& nameFor, int most,
                       const QByteArray& bytes, Access access);

// Removes the temporaries that writes killed midway left in `folder`: only names as this program
// gives them, only regular files (never a link) of this process's user and none whose write is
// still under way. The number removed.
int removeStaleTemporaries(const QString& folder);

} // namespace zandrel::FileWriter
