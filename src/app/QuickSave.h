// The quick save of a capture: one PNG or JPEG file in the program's folder under the user's
// pictures folder, named "Zandrel " and the moment in UTC with its colons turned into full
// stops ("Zandrel 2026-12-13T23.24.31.png"), by the store's format and JPEG quality.
//
// A quick save never overwrites: a name already taken (two saves in one second, or a file of
// the user's) gets " 2", " 3"… before its extension. The file is written under a hidden
// temporary name beside it and then given its name only if that name is still free, so a full
// disk or a crash never leaves a cut-off image under a capture's name; a temporary left by a
// crash is removed at the next start. Every failure beeps (the X bell is often silent), logs
// "[Zandrel] Quick save failed: " with the reason and emits `failed` (the shell shows it to the
// user), except a missing pictures folder, which does nothing.
//
// Main thread (the encoding and the write are synchronous).
#pragma once

#include "base/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace zandrel {

class SettingsStore;

class QuickSave : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // `picturesFolder` empty: there is none, and a save does nothing. `now` gives the moment of
    // a save; `beep` sounds a failure.
    QuickSave(SettingsStore& settings, QString picturesFolder, Clock now, std::function<void()> beep);
    // The user's pictures folder, the wall clock and the desktop's bell.
    explicit QuickSave(SettingsStore& settings);

    // The folder saves go to ("…/Pictures/Zandrel"); empty without a pictures folder.
    QString folder() const;

    // Saves the image by the current settings. `png`, when given, is the image already encoded
    // as PNG and is written as it is for a PNG save. The file's path, or nothing after the
    // failure was reported.
    std::optional<QString> saveImageToPictures(const QImage& image, const std::optional<QByteArray>& png = {});

    // Removes the hidden temporaries that saves killed mid-write left in `folder`: only files
    // named as this program names them, only regular files (never a link), and none whose save
    // is still under way. The number removed.
    static int removeStaleTemporaries(const QString& folder);

    // "Zandrel 2026-12-13T23.24.31": the name before any " 2" and the extension.
    static QString baseName(const QDateTime& moment);

    // The JPEG quality Qt's writer takes (0 to 100) for a stored quality: the store keeps any
    // finite value, the writer gets it clamped.
    static int jpegWriterQuality(double storedQuality);

signals:
    // A save failed: the folder it aimed at and why.
    void failed(const QString& folder, const QString& reason);

private:
    Result<QString> save(const QImage& image, const std::optional<QByteArray>& png);

    SettingsStore& m_settings;
    QString m_picturesFolder;
    Clock m_now;
    std::function<void()> m_beep;
};

} // namespace zandrel
