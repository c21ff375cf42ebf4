// The capture history: every capture kept as a PNG file in a folder of its own, the newest 100
// of them. The folder is the only state; every list() reads it again. The shell saves each
// capture here before its post-capture action, the history window lists and clears it, and the
// self-test saves and lists through it.
//
// Main thread only; save() encodes, writes, lists and prunes synchronously. A file is written
// under a hidden temporary name and renamed into place, so a crash or a full disk never leaves a
// truncated file that would count as a capture; the temporary a killed save leaves (hidden, so
// never counted, but megabytes of a screen) is removed at the program's next start. Hidden
// entries (a leading full stop) are never listed, counted or pruned; every other entry counts,
// whatever its kind or name.
//
// Names are bytes to the file system, and anything may put one in the folder: another program,
// or this one under another locale. A name that is not UTF-8 has no QString that names the file
// again (the invalid bytes decode to U+FFFD), so the store works on each entry's path as the
// file system spells it, and hands it out as such (files()); list() is that path as text.
//
// Besides the newest-100 rule the store drops captures older than the user's "Keep history for
// N days" (read at every prune): a setting shown in the settings window that did nothing would
// be a control that lies. A retention under one day, possible only from a hand-edited settings
// file, removes nothing by age; an entry without a readable date is never old.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace zandrel {

class SettingsStore;

class CaptureHistory : public QObject {
    Q_OBJECT
public:
    static constexpr int maxHistoryItems = 100;

    // GenericDataLocation + "/Zandrel/History": the same folder in every process shape.
    // (AppDataLocation would add the application name a second time.)
    static QString defaultDirectory();

    // How long captures are kept by age. Left empty: no limit by age, on the system clock.
    struct Retention {
        // Days, asked at every prune.
        std::function<std::int64_t()> days;
        // Seconds since 1970.
        std::function<std::int64_t()> nowSeconds;
    };

    // The user's "Keep history for N days", read from `settings` at every prune; the store must
    // outlive the history.
    static Retention retentionOf(SettingsStore& settings);

    // A store of that folder; creates it (0700, with missing parents) and ignores a failure. The
    // composition root makes the one over the user's folder (defaultDirectory()).
    explicit CaptureHistory(QString directory, Retention retention = {});

    const QString& historyDirectory() const { return m_historyDirectory; }

    struct SavedCapture {
        QString path; // the new history file
        QByteArray png; // its bytes, for a caller that also needs the PNG (the clipboard)
    };

    // Writes the image as a new history file (0600) and prunes the folder to the newest 100; a
    // folder removed meanwhile is made again first.
    // Nothing for an image that cannot be encoded (nothing written, nothing pruned) or when the
    // write fails, which prints "Failed to save history: " and the error on standard output.
    std::optional<SavedCapture> save(const QImage& image);

    // Every non-hidden entry of the folder, newest first, as the file system spells its path;
    // empty when the folder cannot be read. What opens or removes an entry takes this path.
    QList<QByteArray> files() const;
    // The same entries as text. A name that is not UTF-8 reads with U+FFFD in it, and that path
    // names no file: it is for showing and for the store's own names, which are ASCII.
    QStringList list() const;

    // An entry's file name as one line of text for the user: bytes that are not UTF-8 show as
    // U+FFFD, and each line break as a return symbol, so a name never shows only its first line.
    static QString displayName(const QByteArray& path);

    // Removes the hidden temporaries that saves killed mid-write left in the folder: only names
    // this program gives them, only regular files (never a link), and none whose save is still
    // under way (another Zandrel's, on another display). The number removed.
    int removeStaleTemporaries() const;

    // Deletes the entries older than the retention (the history window does so before it lists).
    void removeExpired();

    // Removes the folder with everything in it, hidden entries included, and creates it again;
    // the re-creation runs even when the removal failed. A link named History is unlinked, its
    // target left alone. Then `cleared`.
    void clearAll();

    // "capture_<seconds>_<UUID in upper case>.png".
    static QString fileName(std::int64_t unixSeconds, const QUuid& uuid);

    // One folder entry and its creation date (birth time where the file system keeps one, else
    // the modification time) in nanoseconds since 1970; nothing when it cannot be read.
    struct Entry {
        QByteArray path; // as the file system spells it
        std::optional<std::int64_t> created;
    };
    // Newest first; undated entries after every dated one; equal dates keep their order.
    static void sortNewestFirst(std::vector<Entry>& entries);
    // The entries a prune deletes from a newest-first list so that `limit` remain, never `kept`
    // (the file just written, which a clock set back would date oldest).
    static std::vector<QByteArray> pruneVictims(const std::vector<Entry>& newestFirst, const QByteArray& kept,
                                                int limit);
    // The entries created more than `days` days before `nowNanoseconds`, never `kept` and never
    // an undated one; none when `days` is under 1.
    static std::vector<QByteArray> expiredEntries(const std::vector<Entry>& entries, const QByteArray& kept,
                                                  std::int64_t nowNanoseconds, std::int64_t days);

signals:
    // The error of every save whose write failed, after its line is printed (the shell shows it
    // to the user).
    void saveFailed(const QString& error);
    // The history was emptied (whichever window asked): a list shown of it is gone with it.
    void cleared();

private:
    std::vector<Entry> entries() const;
    void prune(const QByteArray& justWritten);
    std::vector<QByteArray> expired(const std::vector<Entry>& entries, const QByteArray& kept) const;
    void createDirectory() const;

    QString m_historyDirectory;
    Retention m_retention;
};

} // namespace zandrel
