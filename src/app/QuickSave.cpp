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
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zandrel {

namespace {

constexpr int kMaxSuffix = 10000;

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// A fresh hidden file beside the final one, created exclusively (a planted link or file of the
// same name is never followed or reused), holding all the bytes or removed again.
Result<QByteArray> writeTemporary(const QString& folder, const QByteArray& bytes)
{
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral(".Zandrel quick save %1.tmp")
                                 .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
        const QByteArray path = QFile::encodeName(QDir(folder).filePath(name));
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return Result<QByteArray>::failure(errnoText(errno));
        }
        const char* data = bytes.constData();
        auto left = static_cast<std::size_t>(bytes.size());
        int error = 0;
        while (left > 0) {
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
            return Result<QByteArray>::failure(errnoText(error));
        }
        return path;
    }
    return Result<QByteArray>::failure(QStringLiteral("no free temporary name"));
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
    auto temporary = writeTemporary(folder, bytes);
    if (!temporary)
        return temporary.error();
    for (int n = 1; n <= kMaxSuffix; ++n) {
        const QString name =
            n == 1 ? base + QLatin1Char('.') + extension : QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(extension);
        const QString path = QDir(folder).filePath(name);
        const auto claimed = claimName(*temporary, QFile::encodeName(path));
        if (!claimed) {
            ::unlink(temporary->constData());
            return claimed.error();
        }
        if (*claimed)
            return path;
    }
    ::unlink(temporary->constData());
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
