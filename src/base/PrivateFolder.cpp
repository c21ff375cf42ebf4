/*
 * Makes or reuses a per-user folder that only this user can enter: privateFolder builds the
 * candidate name from $XDG_RUNTIME_DIR, else the temporary folder, plus the effective uid, and
 * every candidate goes through ensurePrivate, which creates it and then checks what is actually
 * there before handing out its path.
 */
#include "base/PrivateFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace zandrel {

namespace {

// A real folder (lstat: a link is not followed), ours, and closed to group and others.
bool isPrivateFolder(const QByteArray& path)
{
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 0077) == 0;
}

std::optional<QString> ensurePrivate(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // An existing name is not trusted here: the check below decides whether it may be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return std::nullopt;
    if (!isPrivateFolder(native))
        return std::nullopt;
    return path;
}

} // namespace

std::optional<QString> privateFolderUnder(const QString& base)
{
    // An unset $XDG_RUNTIME_DIR arrives empty and is refused, so privateFolder falls back to the
    // temporary folder.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        return std::nullopt;
    return ensurePrivate(QDir::cleanPath(base) + QStringLiteral("/zandrel-") + QString::number(::geteuid()));
}

std::optional<QString> privateSubfolder(const QString& parent, const QString& name)
{
    // A slash would let the name reach outside the parent.
    if (name.isEmpty() || name.contains(QLatin1Char('/')))
        return std::nullopt;
    return ensurePrivate(parent + QLatin1Char('/') + name);
}

std::optional<QString> privateFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (auto folder = privateFolderUnder(runtime))
        return folder;
    return privateFolderUnder(QDir::tempPath());
}

} // namespace zandrel
