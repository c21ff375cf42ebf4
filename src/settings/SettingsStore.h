// The user's seven persisted preferences: the quick-save format and JPEG quality, what follows a
// capture, when a quick-access card closes itself, and three more that the settings window edits
// (pointer in captures, system audio, and the days the capture history keeps a capture).
//
// Loaded once, when the store is made, from the INI file ~/.config/Zandrel/Zandrel.conf; a value
// changed there later by another process is not seen until the next start. Every assignment,
// also of the value already held, notifies (each property and the store-wide `changes`), then
// writes that key and syncs the file at once. Loading writes nothing: an absent or unusable value
// gives the default and stays in the file untouched until the user sets that preference.
//
// Only a regular file is read or written: anything else in its place (a FIFO, a device) is
// never opened, so it cannot hang the start; the defaults are used and every write is logged as
// failed.
//
// INI hands every value back as text, so values are parsed strictly: an enumeration only from
// its exact raw string, the quality only from a finite number in C-locale form, the booleans only
// from "true" or "false", the retention only from a whole number. Nothing is clamped: a stored
// quality of 5.0 or a retention of 1000 is used as it stands.
//
// Beside the preferences the file keeps two tallies of the quick-access cards (drag-outs that
// another program accepted, and cards on which the drag hint was seen), read and raised through
// this store like everything else in the file: the program opens its settings file nowhere else.
//
// Main thread only.
#pragma once

#include "base/Observable.h"
#include "settings/ImageFormat.h"
#include "settings/PanelAutoClose.h"
#include "settings/PostCaptureAction.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>

class QSettings;

namespace zandrel {

// A QObject only for its outward event, so its users connect to it as to any other model's
// signal (a connection ends with its receiver); the properties notify through `changes`.
class SettingsStore : public QObject {
    Q_OBJECT
public:
    static constexpr double defaultJpegQuality = 0.85;
    static constexpr std::int64_t defaultHistoryRetentionDays = 30;

    // The user's settings file, over which the composition root makes the process's one store.
    static QString userFilePath();

    // A store over the INI file at `path`.
    explicit SettingsStore(const QString& path);
    ~SettingsStore() override;

    // Hears every assignment of every property below (the settings window redraws from it).
    ChangeNotifier changes;

    Published<ImageFormat> saveFormat{ImageFormat::png, &changes};
    Published<double> jpegQuality{defaultJpegQuality, &changes};
    Published<PostCaptureAction> postCaptureAction{PostCaptureAction::openEditor, &changes};
    Published<PanelAutoClose> panelAutoClose{PanelAutoClose::fifteenSeconds, &changes};
    Published<bool> showCursor{true, &changes};
    Published<bool> captureSystemAudio{true, &changes};
    Published<std::int64_t> historyRetentionDays{defaultHistoryRetentionDays, &changes};

    // The file the store reads and writes.
    QString fileName() const;

    // The cards' tallies; loaded with the preferences (absent or unusable: 0).
    enum class Tally { panelCompletedDragOuts, panelDragHintExposures };
    std::int64_t tally(Tally tally) const;
    // Adds one and writes it at once. No notice: the settings window shows no tally, and a write
    // that fails is only logged, as the user changed nothing.
    void raise(Tally tally);

signals:
    // A change could not be saved, with the file and the reason: emitted once when saving starts
    // to fail, and again only after a save has succeeded since. The value is held all the same,
    // until the program quits.
    void saveFailed(const QString& path, const QString& reason);

private:
    void load();
    void persistOnAssignment();
    // `userChange`: a failure is told to the user (saveFailed), not only logged.
    void write(const QString& key, const QString& text, bool userChange = true);

    QString m_path;
    // Nothing when the path is taken by something other than a regular file (a FIFO, a device):
    // the store then holds its values in memory only.
    std::unique_ptr<QSettings> m_settings;
    // The last write failed; the failure has been told.
    bool m_failing = false;
    std::int64_t m_tallies[2] = {0, 0};
};

} // namespace zandrel
