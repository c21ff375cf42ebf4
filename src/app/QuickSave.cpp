/*
 * Writes one capture as a file into the Zandrel folder under the pictures folder.
 * saveImageToPictures is the entry point: it does nothing without a pictures folder, calls save,
 * and on failure beeps, logs and emits failed. save creates the folder, picks PNG or JPEG from the
 * settings store, reuses the given PNG bytes or encodes, and leaves FileWriter::create to find a
 * free name from baseName plus a numeric suffix. The clock and the beep are injected; the
 * one-argument constructor supplies the UTC wall clock and the application bell.
 */
#include "app/QuickSave.h"

#include "base/FileWriter.h"
#include "base/ImageEncoder.h"
#include "base/SystemLog.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>

namespace zandrel {

namespace {

// Passed to FileWriter::create as the bound on the suffix numbers n it may try for one base name.
constexpr int kMaxSuffix = 10000;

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
    // Converting first makes the name the same whatever time zone the given QDateTime carries;
    // %04d pads a year such as 987 to 0987.
    const QDateTime utc = moment.toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    return QString::asprintf("Zandrel %04d-%02d-%02dT%02d.%02d.%02d", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second());
}

int QuickSave::jpegWriterQuality(double storedQuality)
{
    // Non-finite values get a fixed 85 instead of going through clamp and lround.
    if (!std::isfinite(storedQuality))
        return 85;
    // 0.853 gives 85.3, rounded to 85; 5.0 clamps to 100 and -0.2 to 0.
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
    // folder() is computed again here so that the signal names the folder the save aimed at, even
    // when mkpath failed to create it.
    emit failed(folder(), saved.description());
    return std::nullopt;
}

int QuickSave::removeStaleTemporaries(const QString& folder) { return FileWriter::removeStaleTemporaries(folder); }

QString QuickSave::folder() const
{
    return m_picturesFolder.isEmpty() ? QString() : QDir(m_picturesFolder).filePath(QStringLiteral("Zandrel"));
}

Result<QString> QuickSave::save(const QImage& image, const std::optional<QByteArray>& png)
{
    const QString folder = this->folder();
    // mkpath also succeeds when the folder already exists, so only a real failure to create it
    // ends the save here.
    if (!QDir().mkpath(folder))
        return Result<QString>::failure(QStringLiteral("cannot create the folder ") + folder);
    if (image.isNull())
        return Result<QString>::failure(QStringLiteral("the capture holds no image"));

    const bool jpeg = m_settings.saveFormat() == ImageFormat::jpeg;
    QByteArray bytes;
    // The given bytes are used only for a PNG save; a JPEG save, or a PNG save without bytes,
    // encodes here with the clamped stored quality.
    if (!jpeg && png) {
        bytes = *png;
    } else {
        Result<QByteArray> encoded =
            ImageEncoder::encode(image, jpeg ? ImageEncoder::Format::jpeg : ImageEncoder::Format::png,
                                 jpegWriterQuality(m_settings.jpegQuality()));
        if (!encoded)
            return encoded.error();
        bytes = std::move(encoded.value());
    }
    const QString base = baseName(m_now());
    const QString extension = jpeg ? QStringLiteral("jpg") : QStringLiteral("png");
    // A name already taken gets " 2", " 3"… before its extension.
    return FileWriter::create(
        folder,
        [&](int n) {
            // With base B and extension jpg, attempt 1 is "B.jpg" and attempt 2 is "B 2.jpg".
            return n == 1 ? base + QLatin1Char('.') + extension
                          : QStringLiteral("%1 %2.%3").arg(base).arg(n).arg(extension);
        },
        kMaxSuffix, bytes, FileWriter::Access::user);
}

} // namespace zandrel
