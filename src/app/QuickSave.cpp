#include "app/QuickSave.h"

#include "base/PngEncoder.h"
#include "base/SystemLog.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImageWriter>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zandrel {

namespace {

constexpr int kMaxSuffix = 10000;

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// "…quick save <16 hex digits>.tmp": the temporaries of writeTemporary, and nothing else.
const QRegularExpression& temporaryName()
{
    static const QRegularExpression name(QStringLiteral("^\\.Zandrel quick save [0-9a-f]{16}\\.tmp$"));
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
// name: a start that clears stale temporaries leaves a locked one alone.
struct Temporary {
    QByteArray path;
    OwnedFd lock;
};

// A fresh hidden file beside the final one, created exclusively (a planted link or file of the
// same name is never followed or reused), holding all the bytes or removed again.
Result<Temporary> writeTemporary(const QString& folder, const QByteArray& bytes)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral(".Zandrel quick save %1.tmp")
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Result<Temporary>::failure(errnoText(errno));
        }
        // Locked before anything is written; a clean-up that got in first has unlinked it.
        struct stat st {};
        if (::flock(fd, LOCK_EX) != 0 || ::fstat(fd, &st) != 0 || st.st_nlink == 0) {
            ::close(fd);
            continue;
        }
        // The lock lives on in the copy, past the close that reports a late write error.
        OwnedFd lock(::dup(fd));
        const char* data = bytes.constData();
        auto left = static_cast<std::size_t>(bytes.size());
        int error = lock.fd < 0 ? errno : 0;
        while (error == 0 && left > 0) {
            const ssize_t n = ::write(fd, data, left);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                error = n < 0 ? errno : ENOSPC;
                break;
            }
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        if (::close(fd) != 0 && error == 0)
            error = errno;
        if (error != 0) {
            ::unlink(path.constData());
            return Result<Temporary>::failure(errnoText(error));
        }
        return Temporary{path, std::move(lock)};
    }
    return Result<Temporary>::failure(QStringLiteral("no free temporary name"));
}

// Gives the temporary the name only while that name is free; false when it is taken.
Result<bool> claimName(const QByteArray& temporary, const QByteArray& target)
{
    if (::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return false;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return Result<bool>::failure(errnoText(errno));
    // A file system without the no-replace rename: a hard link fails just as well on a taken name.
    if (::link(temporary.constData(), target.constData()) == 0) {
        ::unlink(temporary.constData());
        return true;
    }
    if (errno == EEXIST)
        return false;
    return Result<bool>::failure(errnoText(errno));
}

Result<QString> writeUnderFreeName(const QString& folder, const QString& base, const QString& extension,
                                   const QByteArray& bytes)
{
    auto written = writeTemporary(folder, bytes);
    if (!written)
        return written.error();
    const QByteArray& temporary = written.value().path;
    for (int n = 1; n <= kMaxSuffix; ++n) {
        const QString name =
            n == 1 ? base + QLatin1Char('.') + extension : QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(extension);
        const QString path = QDir(folder).filePath(name);
        const auto claimed = claimName(temporary, QFile::encodeName(path));
        if (!claimed) {
            ::unlink(temporary.constData());
            return claimed.error();
        }
        if (*claimed)
            return path;
    }
    ::unlink(temporary.constData());
    return Result<QString>::failure(QStringLiteral("every name for %1 is taken").arg(base));
}

Result<QByteArray> encodeJpeg(const QImage& image, double quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(QuickSave::jpegWriterQuality(quality));
    if (!writer.write(image))
        return Result<QByteArray>::failure(QStringLiteral("JPEG encoding failed: ") + writer.errorString());
    return bytes;
}

} // namespace

QuickSave::QuickSave(SettingsStore& settings, QString picturesFolder, Clock now, std::function<void()> beep)
    : m_settings(settings), m_picturesFolder(std::move(picturesFolder)), m_now(std::move(now)), m_beep(std::move(beep))
{
}

QuickSave::QuickSave(SettingsStore& settings)
    : QuickSave(settings, QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                &QDateTime::currentDateTimeUtc, &QApplication::beep)
{
}

QString QuickSave::baseName(const QDateTime& moment)
{
    const QDateTime utc = moment.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    return QString::asprintf("Zandrel %04d-%02d-%02dT%02d.%02d.%02d", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second());
}

int QuickSave::jpegWriterQuality(double storedQuality)
{
    if (!std::isfinite(storedQuality))
        return 85;
    return static_cast<int>(std::lround(std::clamp(storedQuality * 100.0, 0.0, 100.0)));
}

std::optional<QString> QuickSave::saveImageToPictures(const QImage& image, const std::optional<QByteArray>& png)
{
    if (m_picturesFolder.isEmpty())
        return std::nullopt;
    auto saved = save(image, png);
    if (saved)
        return saved.value();
    m_beep();
    SystemLog::write(QStringLiteral("[Zandrel] Quick save failed: ") + saved.description());
    if (failed)
        failed(folder(), saved.description());
    return std::nullopt;
}

int QuickSave::removeStaleTemporaries(const QString& folder)
{
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(QFile::encodeName(folder).constData()), ::closedir);
    if (!dir)
        return 0;
    const int dirFd = ::dirfd(dir.get());
    int removed = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (!temporaryName().match(QString::fromLocal8Bit(entry->d_name)).hasMatch())
            continue;
        // Only a regular file of ours, never a link; one whose writer still runs is locked.
        const OwnedFd file(::openat(dirFd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
        struct stat opened {};
        struct stat named {};
        if (file.fd < 0 || ::fstat(file.fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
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

QString QuickSave::folder() const
{
    return m_picturesFolder.isEmpty() ? QString() : QDir(m_picturesFolder).filePath(QStringLiteral("Zandrel"));
}

Result<QString> QuickSave::save(const QImage& image, const std::optional<QByteArray>& png)
{
    const QString folder = this->folder();
    if (!QDir().mkpath(folder))
        return Result<QString>::failure(QStringLiteral("cannot create the folder ") + folder);
    if (image.isNull())
        return Result<QString>::failure(QStringLiteral("the capture holds no image"));

    const bool jpeg = m_settings.saveFormat() == ImageFormat::jpeg;
    QByteArray bytes;
    if (jpeg) {
        auto encoded = encodeJpeg(image, m_settings.jpegQuality());
        if (!encoded)
            return encoded.error();
        bytes = std::move(encoded.value());
    } else if (png) {
        bytes = *png;
    } else if (auto encoded = PngEncoder::encode(image)) {
        bytes = std::move(*encoded);
    } else {
        return Result<QString>::failure(QStringLiteral("PNG encoding failed"));
    }
    return writeUnderFreeName(folder, baseName(m_now()), jpeg ? QStringLiteral("jpg") : QStringLiteral("png"), bytes);
}

} // namespace zandrel
