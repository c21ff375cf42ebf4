#include "panel/history/CaptureHistory.h"

#include "base/FileWriter.h"
#include "base/ImageEncoder.h"
#include "base/Result.h"
#include "settings/SettingsStore.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zandrel {

namespace {

void printLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

std::optional<std::int64_t> creationDate(int directoryFd, const char* name)
{
    struct statx st {};
    if (::statx(directoryFd, name, AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &st) != 0)
        return std::nullopt;
    const auto nanoseconds = [](const struct statx_timestamp& t) {
        return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
    };
    if (st.stx_mask & STATX_BTIME)
        return nanoseconds(st.stx_btime);
    if (st.stx_mask & STATX_MTIME)
        return nanoseconds(st.stx_mtime);
    return std::nullopt;
}

// Removes one entry as it is: a link is unlinked, never followed, and a folder goes with its
// contents without following the links inside it. Failures are ignored.
void removeEntry(const QByteArray& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(path.toStdString()), ignored);
}

} // namespace

CaptureHistory::Retention CaptureHistory::retentionOf(SettingsStore& settings)
{
    return Retention{[&settings] { return settings.historyRetentionDays(); }, {}};
}

QString CaptureHistory::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Zandrel/History");
}

// Cleaned so that a trailing slash never makes the removal follow a link named History.
CaptureHistory::CaptureHistory(QString directory, Retention retention)
    : m_historyDirectory(QDir::cleanPath(directory)), m_retention(std::move(retention))
{
    if (!m_retention.nowSeconds)
        m_retention.nowSeconds = [] { return QDateTime::currentSecsSinceEpoch(); };
    createDirectory();
}

void CaptureHistory::createDirectory() const
{
    // Only the History folder itself is private: captures hold whatever was on screen.
    QDir().mkpath(QFileInfo(m_historyDirectory).absolutePath());
    const QByteArray path = QFile::encodeName(m_historyDirectory);
    ::mkdir(path.constData(), 0700);
    // A folder made open by an earlier version or by hand is closed too; through a descriptor
    // opened without following links, so a link named History is left as it is.
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0077) != 0)
        ::fchmod(fd, 0700);
    ::close(fd);
}

QString CaptureHistory::fileName(std::int64_t unixSeconds, const QUuid& uuid)
{
    return QStringLiteral("capture_") + QString::number(unixSeconds) + QLatin1Char('_') +
        uuid.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".png");
}

std::optional<CaptureHistory::SavedCapture> CaptureHistory::save(const QImage& image)
{
    const std::int64_t seconds = QDateTime::currentSecsSinceEpoch();
    const QString path = m_historyDirectory + QLatin1Char('/') + fileName(seconds, QUuid::createUuid());
    Result<QByteArray> png = ImageEncoder::encode(image, ImageEncoder::Format::png);
    if (!png)
        return std::nullopt;
    // The folder may have gone since the start (the user cleaning up their data folder); without
    // it every later capture would miss the history until the program restarts.
    createDirectory();
    // A private copy of the screen, under a name no other file has (its UUID is new), taken only
    // once complete: a crash or a full disk never leaves a truncated file that would count as a
    // capture. Not synced: it guards against a power cut only, and costs a capture tens of
    // milliseconds on a slow disk.
    const QString name = QFileInfo(path).fileName();
    if (const Result<QString> written = FileWriter::create(
            m_historyDirectory, [&name](int) { return name; }, 1, *png, FileWriter::Access::owner);
        !written) {
        printLine(QStringLiteral("Failed to save history: ") + written.description());
        emit saveFailed(written.description());
        return std::nullopt;
    }
    prune(QFile::encodeName(path));
    return SavedCapture{path, std::move(png.value())};
}

std::vector<CaptureHistory::Entry> CaptureHistory::entries() const
{
    std::vector<Entry> found;
    const QByteArray folder = QFile::encodeName(m_historyDirectory);
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.constData()), ::closedir);
    if (!dir)
        return found;
    const int fd = ::dirfd(dir.get());
    // Directory order, kept for entries of equal date.
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        found.push_back(Entry{folder + '/' + entry->d_name, creationDate(fd, entry->d_name)});
    }
    sortNewestFirst(found);
    return found;
}

void CaptureHistory::sortNewestFirst(std::vector<Entry>& entries)
{
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (!a.created || !b.created)
            return a.created.has_value() && !b.created.has_value();
        return *a.created > *b.created;
    });
}

std::vector<QByteArray> CaptureHistory::pruneVictims(const std::vector<Entry>& newestFirst, const QByteArray& kept,
                                                     int limit)
{
    std::vector<QByteArray> victims;
    if (newestFirst.size() <= static_cast<std::size_t>(std::max(limit, 0)))
        return victims;
    const bool keptListed =
        std::any_of(newestFirst.begin(), newestFirst.end(), [&](const Entry& e) { return e.path == kept; });
    // The places left for the others once the kept file has its own.
    std::size_t room = static_cast<std::size_t>(std::max(limit - (keptListed ? 1 : 0), 0));
    for (const Entry& e : newestFirst) {
        if (e.path == kept)
            continue;
        if (room > 0)
            --room;
        else
            victims.push_back(e.path);
    }
    return victims;
}

QList<QByteArray> CaptureHistory::files() const
{
    QList<QByteArray> paths;
    for (Entry& e : entries())
        paths.push_back(std::move(e.path));
    return paths;
}

QStringList CaptureHistory::list() const
{
    QStringList paths;
    for (const Entry& e : entries())
        paths.push_back(QFile::decodeName(e.path));
    return paths;
}

QString CaptureHistory::displayName(const QByteArray& path)
{
    QString name = QFile::decodeName(path.mid(path.lastIndexOf('/') + 1));
    // Every kind of line break as a symbol of its own: the name stays one line, and the break
    // still shows where it was.
    for (QChar& c : name) {
        switch (c.unicode()) {
        case u'\n':
        case u'\r':
        case u'\v':
        case u'\f':
        case 0x85: // NEXT LINE
        case 0x2028: // LINE SEPARATOR
        case 0x2029: // PARAGRAPH SEPARATOR
            c = QChar(0x23CE); // RETURN SYMBOL
            break;
        default:
            break;
        }
    }
    return name;
}

std::vector<QByteArray> CaptureHistory::expiredEntries(const std::vector<Entry>& entries, const QByteArray& kept,
                                                       std::int64_t nowNanoseconds, std::int64_t days)
{
    constexpr std::int64_t nanosecondsPerDay = 86'400LL * 1'000'000'000LL;
    std::vector<QByteArray> victims;
    // Under a day is no retention; more days than the clock has run since 1970 keeps everything
    // (and keeps the cut-off from overflowing).
    if (days < 1 || nowNanoseconds < 0 || days > nowNanoseconds / nanosecondsPerDay)
        return victims;
    const std::int64_t cutoff = nowNanoseconds - days * nanosecondsPerDay;
    for (const Entry& e : entries) {
        if (e.path != kept && e.created && *e.created < cutoff)
            victims.push_back(e.path);
    }
    return victims;
}

std::vector<QByteArray> CaptureHistory::expired(const std::vector<Entry>& found, const QByteArray& kept) const
{
    if (!m_retention.days)
        return {};
    const std::int64_t seconds = m_retention.nowSeconds();
    // Seconds past the year 2262 do not fit in nanoseconds: no date is old then.
    if (seconds > std::numeric_limits<std::int64_t>::max() / 1'000'000'000LL)
        return {};
    return expiredEntries(found, kept, seconds * 1'000'000'000LL, m_retention.days());
}

void CaptureHistory::prune(const QByteArray& justWritten)
{
    const std::vector<Entry> found = entries();
    std::vector<QByteArray> victims = pruneVictims(found, justWritten, maxHistoryItems);
    for (QByteArray& old : expired(found, justWritten)) {
        if (std::find(victims.begin(), victims.end(), old) == victims.end())
            victims.push_back(std::move(old));
    }
    for (const QByteArray& victim : victims)
        removeEntry(victim);
}

int CaptureHistory::removeStaleTemporaries() const { return FileWriter::removeStaleTemporaries(m_historyDirectory); }

void CaptureHistory::removeExpired()
{
    for (const QByteArray& victim : expired(entries(), QByteArray()))
        removeEntry(victim);
}

void CaptureHistory::clearAll()
{
    removeEntry(QFile::encodeName(m_historyDirectory));
    createDirectory();
    emit cleared();
}

} // namespace zandrel
