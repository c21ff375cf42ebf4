#include "settings/SettingsStore.h"

#include "base/SystemLog.h"

#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QStandardPaths>
#include <QVariant>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zandrel {

namespace {

const QString kSaveFormat = QStringLiteral("saveFormat");
const QString kJpegQuality = QStringLiteral("jpegQuality");
const QString kPostCaptureAction = QStringLiteral("postCaptureAction");
const QString kPanelAutoClose = QStringLiteral("panelAutoClose");
const QString kShowCursor = QStringLiteral("showCursor");
const QString kCaptureSystemAudio = QStringLiteral("captureSystemAudio");
const QString kHistoryRetentionDays = QStringLiteral("historyRetentionDays");

const QString& tallyKey(SettingsStore::Tally tally)
{
    static const QString keys[] = {QStringLiteral("panelCompletedDragOuts"), QStringLiteral("panelDragHintExposures")};
    return keys[static_cast<int>(tally)];
}

// A stored value as the text it was written as. QSettings types the values it wrote itself in
// this run and hands back text for everything read from the file; a list (an unquoted comma in
// the file) or any other kind is no usable text.
std::optional<QString> storedText(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return value.toString();
    default:
        return std::nullopt;
    }
}

// The whole text as one number of type T, with nothing before or after it.
template <typename T>
std::optional<T> wholeNumber(const QString& text)
{
    const QByteArray bytes = text.toLatin1();
    if (text.isEmpty() || bytes.size() != text.size())
        return std::nullopt;
    T value{};
    const char* end = bytes.constData() + bytes.size();
    const auto [ptr, ec] = std::from_chars(bytes.constData(), end, value);
    if (ec != std::errc() || ptr != end)
        return std::nullopt;
    return value;
}

std::optional<double> finiteDouble(const QString& text)
{
    const auto value = wholeNumber<double>(text);
    if (!value || !std::isfinite(*value))
        return std::nullopt;
    return value;
}

std::optional<bool> strictBool(const QString& text)
{
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

// The shortest text that reads back as the same double, always with a full stop.
QString doubleText(double value) { return QString::number(value, 'g', QLocale::FloatingPointShortest); }

QString boolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Whether the settings can be read from `path`: nothing there yet, or a regular file. Opened
// without blocking, since opening a FIFO for reading waits for a writer that may never come;
// QSettings would open it so and hang the start (and every write, which reads the file first).
bool regularFileOrNothing(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st {};
    if (fd >= 0) {
        const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        ::close(fd);
        return regular;
    }
    if (errno == ENOENT || errno == ENOTDIR)
        return true;
    // Unreadable: QSettings reports that itself, as long as it is no FIFO or device.
    return ::stat(native.constData(), &st) == 0 && S_ISREG(st.st_mode);
}

// What the file at `path` is: a written settings file is always a new one renamed over the old.
std::optional<std::pair<dev_t, ino_t>> fileIdentity(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return std::pair{st.st_dev, st.st_ino};
}

} // namespace

QString SettingsStore::userFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
        QStringLiteral("/Zandrel/Zandrel.conf");
}

SettingsStore::SettingsStore(const QString& path) : m_path(path)
{
    if (regularFileOrNothing(path)) {
        m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
    } else {
        SystemLog::write(
            QStringLiteral("[Zandrel] Settings file %1 is not a regular file; the defaults are used").arg(path));
    }
    load();
    persistOnAssignment();
}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::fileName() const { return m_settings ? m_settings->fileName() : m_path; }

void SettingsStore::load()
{
    const auto text = [this](const QString& key) -> std::optional<QString> {
        if (!m_settings)
            return std::nullopt;
        return storedText(m_settings->value(key));
    };
    const auto enumeration = [&]<typename E>(const QString& key, E fallback) {
        const auto t = text(key);
        return t ? fromRawValue<E>(*t).value_or(fallback) : fallback;
    };
    const auto number = [&]<typename T>(const QString& key, std::optional<T> (*parse)(const QString&), T fallback) {
        const auto t = text(key);
        return t ? parse(*t).value_or(fallback) : fallback;
    };

    saveFormat.set(enumeration(kSaveFormat, ImageFormat::png));
    jpegQuality.set(number(kJpegQuality, &finiteDouble, defaultJpegQuality));
    postCaptureAction.set(enumeration(kPostCaptureAction, PostCaptureAction::openEditor));
    panelAutoClose.set(enumeration(kPanelAutoClose, PanelAutoClose::fifteenSeconds));
    showCursor.set(number(kShowCursor, &strictBool, true));
    captureSystemAudio.set(number(kCaptureSystemAudio, &strictBool, true));
    historyRetentionDays.set(number(kHistoryRetentionDays, &wholeNumber<std::int64_t>, defaultHistoryRetentionDays));
    for (const Tally t : {Tally::panelCompletedDragOuts, Tally::panelDragHintExposures})
        m_tallies[static_cast<int>(t)] = number(tallyKey(t), &wholeNumber<std::int64_t>, std::int64_t{0});
}

std::int64_t SettingsStore::tally(Tally tally) const { return m_tallies[static_cast<int>(tally)]; }

void SettingsStore::raise(Tally tally)
{
    std::int64_t& count = m_tallies[static_cast<int>(tally)];
    if (count < std::numeric_limits<std::int64_t>::max())
        ++count;
    write(tallyKey(tally), QString::number(count), false);
}

void SettingsStore::persistOnAssignment()
{
    // Installed after loading, so that loading writes nothing. Each hook reads the value just
    // stored, after its notice has been queued.
    saveFormat.setDidSet([this](const ImageFormat&) { write(kSaveFormat, rawValue(saveFormat())); });
    jpegQuality.setDidSet([this](const double&) { write(kJpegQuality, doubleText(jpegQuality())); });
    postCaptureAction.setDidSet(
        [this](const PostCaptureAction&) { write(kPostCaptureAction, rawValue(postCaptureAction())); });
    panelAutoClose.setDidSet([this](const PanelAutoClose&) { write(kPanelAutoClose, rawValue(panelAutoClose())); });
    showCursor.setDidSet([this](const bool&) { write(kShowCursor, boolText(showCursor())); });
    captureSystemAudio.setDidSet([this](const bool&) { write(kCaptureSystemAudio, boolText(captureSystemAudio())); });
    historyRetentionDays.setDidSet(
        [this](const std::int64_t&) { write(kHistoryRetentionDays, QString::number(historyRetentionDays())); });
}

void SettingsStore::write(const QString& key, const QString& text, bool userChange)
{
    const auto failed = [this, userChange](const QString& why) {
        SystemLog::write(QStringLiteral("[Zandrel] Settings could not be saved to %1: %2").arg(m_path, why));
        // Otherwise a change looks kept and is gone at the next start; told once, not at every
        // click of a control while the folder stays full or unwritable.
        if (userChange && !std::exchange(m_failing, true))
            emit saveFailed(m_path, why);
    };
    // Checked again at every write: something may have been put in the file's place since.
    if (!m_settings || !regularFileOrNothing(m_path)) {
        failed(QStringLiteral("not a regular file"));
        return;
    }
    const auto before = fileIdentity(m_path);
    m_settings->setValue(key, text);
    m_settings->sync();
    // QSettings keeps the first error it met for good, also one of reading (a byte-order mark
    // before the section header of a file edited elsewhere), so its status cannot tell how this
    // write went. Every sync writes a new file and renames it over the old one: a file that is
    // still the same one, or none, was not written.
    const auto after = fileIdentity(m_path);
    if (!after || after == before)
        failed(QStringLiteral("not writable"));
    else
        m_failing = false;
}

} // namespace zandrel
