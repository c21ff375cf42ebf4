#include "panel/card/DragExport.h"

#include "base/FileWriter.h"
#include "base/PrivateFolder.h"

#include <QFile>
#include <QLocale>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace zandrel::DragExport {

namespace {

// Enough for every card a person could make in one second.
constexpr int mostCounters = 10000;

std::multiset<QString>& retained()
{
    static std::multiset<QString> files;
    return files;
}

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Folders nested deeper than this inside the export folder are left alone.
constexpr int deepestFolder = 32;

// The names in a folder, read before anything is removed from it.
std::vector<QByteArray> entryNames(DIR* dir)
{
    std::vector<QByteArray> names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.push_back(name);
    }
    return names;
}

using Folder = std::unique_ptr<DIR, DirCloser>;

// The folder `name` (relative to `parent`, or absolute) opened for listing, never through a
// link; nothing when it is no folder of ours to read.
Folder openFolder(int parent, const char* name)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    Folder dir(::fdopendir(fd));
    if (!dir)
        ::close(fd);
    return dir;
}

// Removes the entry `name` of the folder open as `parent`, a folder with everything in it. Every
// step goes through descriptors opened without following links, so a link (or a folder swapped
// for one meanwhile) is unlinked as itself and nothing outside the export folder is touched.
// Failures are ignored.
void removeTree(int parent, const QByteArray& name, int depth)
{
    if (::unlinkat(parent, name.constData(), 0) == 0 || (errno != EISDIR && errno != EPERM))
        return;
    if (depth >= deepestFolder)
        return;
    const Folder dir = openFolder(parent, name.constData());
    if (!dir)
        return;
    for (const QByteArray& child : entryNames(dir.get()))
        removeTree(::dirfd(dir.get()), child, depth + 1);
    ::unlinkat(parent, name.constData(), AT_REMOVEDIR);
}

} // namespace

std::optional<QString> exportFolder()
{
    const std::optional<QString> base = privateFolder();
    if (!base)
        return std::nullopt;
    return privateSubfolder(*base, QString::fromLatin1(folderName));
}

QString dateText(const QDateTime& moment)
{
    // Only the pattern is fixed; the digits are plain ASCII whatever the locale.
    return QLocale::c().toString(moment.toLocalTime(), QStringLiteral("yyyy-MM-dd 'at' HH.mm.ss"));
}

QString fileName(const QString& date, int counter)
{
    const QString suffix = counter > 1 ? QStringLiteral(" ") + QString::number(counter) : QString();
    return QStringLiteral("Zandrel ") + date + suffix + QStringLiteral(".png");
}

std::optional<QString> prepareDragExportURL(const QString& folder, const QDateTime& now)
{
    cleanStaleDragExports(folder, now);
    const QString date = dateText(now);
    for (int counter = 1; counter <= mostCounters; ++counter) {
        const QString path = folder + QLatin1Char('/') + fileName(date, counter);
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

void cleanStaleDragExports(const QString& folder, const QDateTime& now)
{
    const Folder dir = openFolder(AT_FDCWD, QFile::encodeName(folder).constData());
    if (!dir)
        return;
    const int fd = ::dirfd(dir.get());
    const qint64 cutoffSeconds = now.toSecsSinceEpoch() - staleSeconds;
    for (const QByteArray& name : entryNames(dir.get())) {
        struct stat st {};
        // Not following links: a link is judged, and removed, as itself.
        const bool dated = ::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (dated && st.st_mtim.tv_sec >= cutoffSeconds)
            continue;
        if (retained().contains(folder + QLatin1Char('/') + QFile::decodeName(name)))
            continue;
        removeTree(fd, name, 0);
    }
}

void retainFile(const QString& path) { retained().insert(path); }

void releaseFile(const QString& path)
{
    const auto it = retained().find(path);
    if (it != retained().end())
        retained().erase(it);
}

bool writeFile(const QString& path, const QByteArray& png)
{
    return FileWriter::replace(path, png, FileWriter::Access::owner).ok();
}

bool FileClaim::write(const std::function<bool()>& write)
{
    {
        const std::lock_guard guard(m_lock);
        if (m_released)
            return false;
        m_writing = true;
    }
    const bool written = write();
    const std::lock_guard guard(m_lock);
    m_writing = false;
    // The card went while the file was being written, and nothing can still want it.
    if (m_released && !m_handedOut)
        ::unlink(QFile::encodeName(m_path).constData());
    return written;
}

void FileClaim::handedOut()
{
    const std::lock_guard guard(m_lock);
    m_handedOut = true;
}

void FileClaim::release()
{
    const std::lock_guard guard(m_lock);
    m_released = true;
    if (!m_writing && !m_handedOut)
        ::unlink(QFile::encodeName(m_path).constData());
}

bool shouldShowDragHint(std::int64_t completedDragOuts, std::int64_t hintExposures)
{
    return completedDragOuts < 3 && hintExposures < 25;
}

} // namespace zandrel::DragExport
