#include "base/ReplaceFile.h"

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
    return Error{QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, systemReason(error))};
}

} // namespace

bool writeAll(int fd, const QByteArray& bytes)
{
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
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
    const QFileInfo target(path);
    // A dot name beside the target: same folder, so the rename cannot cross file systems.
    QByteArray temporary =
        QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return failure("cannot create a file beside", path, errno);

    const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
    const int writeError = errno;
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        const int error = written ? errno : writeError;
        ::unlink(temporary.constData());
        return failure("cannot write", path, error);
    }
    return moveIntoPlace(QFile::decodeName(temporary), path);
}

Result<void> moveIntoPlace(const QString& finished, const QString& path)
{
    const QByteArray from = QFile::encodeName(finished);
    if (::rename(from.constData(), QFile::encodeName(path).constData()) != 0) {
        const int error = errno;
        ::unlink(from.constData());
        return failure("cannot replace", path, error);
    }
    return {};
}

} // namespace zandrel
