#include "panel/history/CaptureHistory.h"

#include "base/PngEncoder.h"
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

QString errorText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

void printLine(const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

struct FileDescriptor {
    int fd = -1;
    explicit FileDescriptor(int f) : fd(f) {}
    ~FileDescriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    // Closes now and reports the error a delayed write-back may only show here.
    int close()
    {
        const int status = ::close(fd);
        fd = -1;
        return status;
    }
};

Result<void> writeAll(int fd, const QByteArray& data)
{
    const char* at = data.constData();
    std::size_t left = static_cast<std::size_t>(data.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, at, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Result<void>::failure(errorText(n < 0 ? errno : ENOSPC));
        at += n;
        left -= static_cast<std::size_t>(n);
    }
    return {};
}

// Writes the bytes under a hidden name beside `path` and renames that into place, so `path`
// appears only once complete. No fsync: it guards against a power cut only, and costs a
// capture tens of milliseconds on a slow disk; a crash of this process cannot truncate what
// the kernel already holds.
Result<void> writeNewFile(const QString& path, const QByteArray& data)
{
    const QFileInfo target(path);
    const QByteArray finalPath = QFile::encodeName(path);
    const QByteArray temporary =
        QFile::encodeName(target.absolutePath() + QStringLiteral("/.") + target.fileName() + QStringLiteral(".part"));
    FileDescriptor file(::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.fd < 0)
        return Result<void>::failure(path + QStringLiteral(": ") + errorText(errno));
    Result<void> written = writeAll(file.fd, data);
    if (written && file.close() != 0)
        written = Result<void>::failure(errorText(errno));
    if (written && ::rename(temporary.constData(), finalPath.constData()) != 0)
        written = Result<void>::failure(errorText(errno));
    if (!written) {
        ::unlink(temporary.constData());
        return Result<void>::failure(path + QStringLiteral(": ") + written.description());
    }
    return {};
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
void removeEntry(const QString& path)
{
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), ignored);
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
    ::mkdir(QFile::encodeName(m_historyDirectory).constData(), 0700);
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
    std::optional<QByteArray> png = PngEncoder::encode(image);
    if (!png)
        return std::nullopt;
    if (const Result<void> written = writeNewFile(path, *png); !written) {
        printLine(QStringLiteral("Failed to save history: ") + written.description());
        if (saveFailed)
            saveFailed(written.description());
        return std::nullopt;
    }
    prune(path);
    return SavedCapture{path, std::move(*png)};
}

std::vector<CaptureHistory::Entry> CaptureHistory::entries() const
{
    std::vector<Entry> found;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(QFile::encodeName(m_historyDirectory).constData()),
                                                  ::closedir);
    if (!dir)
        return found;
    const int fd = ::dirfd(dir.get());
    // Directory order, kept for entries of equal date.
    while (const dirent* entry = ::readdir(dir.get())) {
        if (entry->d_name[0] == '.')
            continue;
        found.push_back(Entry{m_historyDirectory + QLatin1Char('/') + QFile::decodeName(entry->d_name),
                              creationDate(fd, entry->d_name)});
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

std::vector<QString> CaptureHistory::pruneVictims(const std::vector<Entry>& newestFirst, const QString& kept, int limit)
{
    std::vector<QString> victims;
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

QStringList CaptureHistory::list() const
{
    QStringList paths;
    for (const Entry& e : entries())
        paths.push_back(e.path);
    return paths;
}

std::vector<QString> CaptureHistory::expiredEntries(const std::vector<Entry>& entries, const QString& kept,
                                                    std::int64_t nowNanoseconds, std::int64_t days)
{
    constexpr std::int64_t nanosecondsPerDay = 86'400LL * 1'000'000'000LL;
    std::vector<QString> victims;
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

std::vector<QString> CaptureHistory::expired(const std::vector<Entry>& found, const QString& kept) const
{
    if (!m_retention.days)
        return {};
    const std::int64_t seconds = m_retention.nowSeconds();
    // Seconds past the year 2262 do not fit in nanoseconds: no date is old then.
    if (seconds > std::numeric_limits<std::int64_t>::max() / 1'000'000'000LL)
        return {};
    return expiredEntries(found, kept, seconds * 1'000'000'000LL, m_retention.days());
}

void CaptureHistory::prune(const QString& justWritten)
{
    const std::vector<Entry> found = entries();
    std::vector<QString> victims = pruneVictims(found, justWritten, maxHistoryItems);
    for (QString& old : expired(found, justWritten)) {
        if (std::find(victims.begin(), victims.end(), old) == victims.end())
            victims.push_back(std::move(old));
    }
    for (const QString& victim : victims)
        removeEntry(victim);
}

void CaptureHistory::removeExpired()
{
    for (const QString& victim : expired(entries(), QString()))
        removeEntry(victim);
}

void CaptureHistory::clearAll()
{
    removeEntry(m_historyDirectory);
    createDirectory();
}

} // namespace zandrel
