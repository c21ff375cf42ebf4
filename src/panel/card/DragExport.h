// The drag-out export of a quick-access card: where its PNG goes, what it is called, when old
// exports are removed, and whether the card's caption still advertises the drag.
//
// Exports live in "ZandrelDragExports" inside the program's private per-user folder; without a
// safe folder a card has no drag file (no size in its caption, no drag). A file is named
// "Zandrel <yyyy-MM-dd 'at' HH.mm.ss>.png", then " 2", " 3" ... before ".png" while the name is
// taken, and it is created (empty, 0600, exclusively, never through a link) the moment its name
// is chosen, so two cards of the same second never share a file. Its content is written later
// through a temporary file and a rename. Each new card removes whatever in the folder is older
// than an hour (files, links, folders with their contents), except the files of cards still on
// screen, which may live far longer. A file that was never handed to a drag has no reader: it
// goes with its card, so the folder holds only the cards on screen and the last hour's drags.
//
// Main thread, except writeFile and the background side of FileClaim.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace zandrel::DragExport {

inline constexpr char folderName[] = "ZandrelDragExports";
inline constexpr int staleSeconds = 3600;

// The export folder in the private per-user folder, made when missing; nothing when no safe
// folder can be had.
std::optional<QString> exportFolder();

// The date part of a name, in local time.
QString dateText(const QDateTime& moment);

// The name with the given counter: 1 for none, else " <counter>" before the extension.
QString fileName(const QString& dateText, int counter);

// Cleans the folder, then reserves and returns the first free name of the moment: the file is
// created there, empty. Nothing when the folder cannot take a new file.
std::optional<QString> prepareDragExportURL(const QString& folder, const QDateTime& now);

// Removes the folder's entries last modified more than an hour before now (an entry whose date
// cannot be read counts as old), sparing the files of cards still listed. A folder goes with
// everything in it; links are removed as themselves and never followed. Failures are ignored.
void cleanStaleDragExports(const QString& folder, const QDateTime& now);

// The files of cards on screen, which the clean-up spares. A card registers its file while it
// exists.
void retainFile(const QString& path);
void releaseFile(const QString& path);

// Replaces the file's content with the PNG; false when it could not be written.
bool writeFile(const QString& path, const QByteArray& png);

// A card's hold on its file, shared by the card (main thread) and its background write. When the
// card goes without having handed the file to a drag, the file is removed, and a write still
// under way removes it when it ends rather than leave it behind.
class FileClaim {
public:
    explicit FileClaim(QString path) : m_path(std::move(path)) {}
    const QString& path() const { return m_path; }

    // Background: runs `write` unless the card has let the file go; false when it did not run or
    // failed.
    bool write(const std::function<bool()>& write);
    // Main thread: the file went to a drag; it stays after its card.
    void handedOut();
    // Main thread: the card goes.
    void release();

private:
    const QString m_path;
    std::mutex m_lock;
    bool m_released = false;
    bool m_writing = false;
    bool m_handedOut = false;
};

// The drag-hint gate: shown until 3 drag-outs were completed or it was seen on 25 cards.
bool shouldShowDragHint(std::int64_t completedDragOuts, std::int64_t hintExposures);

} // namespace zandrel::DragExport
