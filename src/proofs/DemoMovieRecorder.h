// Writes the demo movies: rendered frames, each held for a number of ticks of a 1/30 s clock,
// into an MP4 through the movie writer that screen recording uses, then proves that the file
// holds what was appended (one video track, every frame, a span of presentation times that
// matches the clock) and describes it in one line: "%.1fs, %d frames, %d KB".
//
// The movie goes to its fixed name in a shared folder (/tmp). It is written under a fresh,
// unguessable name beside it (created exclusively, mode 0600) and renamed over the fixed name
// only once verified, so a link planted at the name is replaced, never followed, and a failed
// run leaves the earlier movie (or nothing) rather than half a file.
//
// Main thread. The writer's start and each frame run synchronously on the writer's queue; each
// append then pauses 3 ms, so frames are never queued up.
#pragma once

#include "base/Result.h"
#include "recording/RecordingAssetWriter.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace zandrel::proofs {

class DemoMovieRecorder {
public:
    // Sets the writer up for a movie of `size` pixels without audio and starts it. The
    // writer's own errors pass on; "AVAssetWriter refused to start" when it does not start.
    static Result<std::unique_ptr<DemoMovieRecorder>> make(const QString& path, QSize size);

    // An unfinished movie is abandoned: its file is removed and the fixed name left alone.
    ~DemoMovieRecorder();
    DemoMovieRecorder(const DemoMovieRecorder&) = delete;
    DemoMovieRecorder& operator=(const DemoMovieRecorder&) = delete;

    // One frame, presented at the clock's tick and held for `frames` ticks (the clock moves on
    // by as many). "frame is <w>x<h>, movie is <W>x<H>" for a frame of another pixel size,
    // before anything reaches the writer. The writer may drop the frame silently (a time not
    // later than the last frame's); finish() finds that out.
    Result<void> append(const QImage& image, int frames);
    // A frame that could not be drawn: its failure passes on and nothing is appended.
    Result<void> append(const Result<QImage>& image, int frames);

    // Closes the movie, verifies it, puts it at its name and returns the summary. A last frame
    // held for 3 ticks or more is appended twice more at the end of its hold, so that the
    // movie's last sample lies one tick before the clock's end.
    QCoro::Task<Result<QString>> finish();

    int appended() const { return m_appended; }
    std::int64_t frameIndex() const { return m_frameIndex; }
    QSize size() const { return m_size; }

private:
    DemoMovieRecorder(QString path, QString workPath, QSize size);
    QCoro::Task<Result<QString>> finishAndVerify();

    QString m_path; // the fixed name
    QString m_workPath; // where the movie is written until verified
    QSize m_size;
    int m_appended = 0;
    std::int64_t m_frameIndex = 1; // the tick at which the next frame is presented
    std::optional<QImage> m_lastImage;
    int m_trailingHold = 0;
    bool m_finished = false; // the writer closed the file
    bool m_placed = false; // the file lies at its fixed name
    RecordingAssetWriter m_writer;
};

} // namespace zandrel::proofs
