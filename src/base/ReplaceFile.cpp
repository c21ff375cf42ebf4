/*
 * Helpers for writing files: writeAll pushes a buffer through a descriptor, replaceFile hands
 * whole-file replacement to FileWriter with owner-only access, and moveIntoPlace renames a
 * finished file over its target.
 */
#include "base/ReplaceFile.h"

#include "base/FileWriter.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zandrel {

namespace {

QString systemReason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

Error failure(const char* what, const QString& path, int error)
{
    // Gives messages of the form "cannot replace <path>: <system reason>".
    return Error{QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, systemReason(error))};
}

} // namespace

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A write may take fewer bytes than asked, so the loop advances by what it took.
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        p += n;
        left -= n;
    }
    return true;
}

Result<void> replaceFile(const QString& path, const QByteArray& bytes)
{
    return FileWriter::replace(path, bytes, FileWriter::Access::owner);
}

Result<void> moveIntoPlace(const QString& finished, const QString& path)
{
    const QByteArray from = QFile::encodeName(finished);
    if (::rename(from.constData(), QFile::encodeName(path).constData()) != 0) {
        // Saved first, since unlink may overwrite errno.
        const int error = errno;
        ::unlink(from.constData());
        return failure("cannot replace", path, error);
    }
    return {};
}

} // namespace zandrel
