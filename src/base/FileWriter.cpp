#include "base/FileWriter.h"

#include "base/FileSteps.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zandrel::FileWriter {

namespace {

QString reason(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

Error failure(const char* what, const QString& path, int error)
{
    return Error{QStringLiteral("%1 %2: %3").arg(QLatin1String(what), path, reason(error))};
}

// "…<16 hex digits>.tmp", and the quick save's temporaries of earlier versions.
const QRegularExpression& temporaryName()
{
    static const QRegularExpression name(QStringLiteral("^\\.Zandrel (quick save )?[0-9a-f]{16}\\.tmp$"));
    return name;
}

// A descriptor closed when it goes.
struct OwnedFd {
    int fd = -1;
    explicit OwnedFd(int f = -1) : fd(f) {}
    OwnedFd(OwnedFd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
    OwnedFd& operator=(OwnedFd&&) = delete;
    ~OwnedFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// A temporary written whole, and the descriptor whose lock marks it as in use until it has its
// name: a clean-up of stale temporaries leaves a locked one alone.
struct Temporary {
    QByteArray path;
    OwnedFd lock;
};

// The permission bits a user's file replacing `target` keeps: those of the file there when it is
// a regular file of this user; none otherwise (the umask's then stand).
std::optional<mode_t> keptPermissions(const QString& target)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(target).constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
        return std::nullopt;
    return st.st_mode & 0777;
}

Result<Temporary> writeTemporary(const QString& folder, const QByteArray& bytes, Access access, bool sync,
                                 std::optional<mode_t> permissions, const QString& target)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name =
            QStringLiteral(".Zandrel %1.tmp").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        // 0666 lets the umask decide for the user's files; the program's own are 0600 from the start.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              access == Access::user ? 0666 : 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return failure("cannot create a file beside", target, errno);
        }
        // Locked before anything is written; a clean-up that got in first has unlinked it.
        struct stat st {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        // The lock lives on in the copy, past the close that reports a late write error.
        OwnedFd lock(::dup(fd));
        int error = lock.fd < 0 ? errno : 0;
        if (error == 0 && permissions && ::fchmod(fd, *permissions) != 0)
            error = errno;
        if (error == 0 && !writeAll(fd, bytes))
            error = errno;
        if (error == 0 && sync && ::fsync(fd) != 0)
            error = errno;
        if (::close(fd) != 0 && error == 0)
            error = errno;
        if (error != 0) {
            ::unlink(path.constData());
            return failure("cannot write", target, error);
        }
        return Temporary{path, std::move(lock)};
    }
    return failure("cannot create a file beside", target, EEXIST);
}

// Gives the temporary the name only while that name is free; false when it is taken.
Result<bool> claimName(const QByteArray& temporary, const QByteArray& target)
{
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return Result<bool>::failure(reason(errno));
    // A file system without the no-replace rename: a hard link fails just as well on a taken name.
    if (::link(temporary.constData(), target.constData()) == 0) {
        ::unlink(temporary.constData());
        return true;
    }
    if (errno == EEXIST)
        return false;
    return Result<bool>::failure(reason(errno));
}

} // namespace

Result<void> replace(const QString& path, const QByteArray& bytes, Access access)
{
    const QFileInfo target(path);
    const std::optional<mode_t> permissions = access == Access::user ? keptPermissions(path) : std::nullopt;
    Result<Temporary> written =
        writeTemporary(target.absolutePath(), bytes, access, access == Access::user, permissions, path);
    if (!written)
        return written.error();
    return moveIntoPlace(QFile::decodeName(written.value().path), path);
}

Result<QString> create(const QString& folder, const std::function<QString(int)>& nameFor, int most,
                       const QByteArray& bytes, Access access)
{
    const QString first = QDir(folder).filePath(nameFor(1));
    Result<Temporary> written = writeTemporary(folder, bytes, access, false, std::nullopt, first);
    if (!written)
        return written.error();
    const QByteArray& temporary = written.value().path;
    for (int n = 1; n <= most; ++n) {
        const QString path = QDir(folder).filePath(nameFor(n));
        const Result<bool> claimed = claimName(temporary, QFile::encodeName(path));
        if (!claimed) {
            ::unlink(temporary.constData());
            return Result<QString>::failure(QStringLiteral("cannot name %1: %2").arg(path, claimed.description()));
        }
        if (*claimed)
            return path;
    }
    ::unlink(temporary.constData());
    return Result<QString>::failure(QStringLiteral("every name like %1 is taken").arg(first));
}

int removeStaleTemporaries(const QString& folder)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(QFile::encodeName(folder).constData()), ::closedir);
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir.get());
    int removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!temporaryName().match(QString::fromLocal8Bit(entry->d_name)).hasMatch())
            continue;
        // Only a regular file of ours (this user's: run as root, the program could remove anyone's),
        // never a link; one whose writer still runs is locked.
        const OwnedFd file(::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        struct stat named {};
        if (file.fd < 0 || ::fstat(file.fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_uid != ::geteuid() ||
            ::flock(file.fd, LOCK_EX | LOCK_NB) != 0)
            continue;
        // Still the file that was opened and locked under that name.
        if (::fstatat(dirFd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_dev != opened.st_dev ||
            named.st_ino != opened.st_ino)
            continue;
        if (::unlinkat(dirFd, entry->d_name, 0) == 0)
            ++removed;
    }
    return removed;
}

} // namespace zandrel::FileWriter
