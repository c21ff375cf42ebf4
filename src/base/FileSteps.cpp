/*
 * Implements the two shared file steps with POSIX calls: a loop that keeps calling write until
 * every byte is taken, and a rename that removes the finished file when it cannot take the name.
 */
#include "base/FileSteps.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace zandrel {

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        // A short write advances p by n and loops for the rest; an interrupted call retries with
        // nothing consumed.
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

Result<void> moveIntoPlace(const QString& finished, const QString& path)
{
    const QByteArray from = QFile::encodeName(finished);
    if (::rename(from.constData(), QFile::encodeName(path).constData()) != 0) {
        // errno is saved before unlink, which may overwrite it, so the message gives the rename's
        // reason.
        const int error = errno;
        ::unlink(from.constData());
        return Error{QStringLiteral("cannot replace %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(error)))};
    }
    return {};
}

} // namespace zandrel
