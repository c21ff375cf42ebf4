// The movie writer: timed video frames and, optionally, audio buffers into an MP4 file with
// H.264 (High profile, 4:2:0) video and AAC (48 kHz stereo) audio. Its three users are screen
// recording, the self-test's recording check and the demo movies.
//
// One object writes one movie: create, setup, startWriting, appends, finish. All sample work
// happens on the writer's own serial queue ("writerQueue"): the start and the appends run
// there (callers use queue().sync, or the real-time hand-over below), and so does finishing,
// after every sample given before it, so a sample that arrives once finishing began is dropped
// there rather than racing the file's end.
//
// The movie's timeline starts at the first accepted video frame. Frames whose time is not
// later than the last appended one, audio stamped before that first frame and samples arriving
// while the writer is not writing are dropped, never waited for. Audio that arrives before the
// first frame is held (a few seconds at most) until that frame says which of it to keep: on a
// loaded machine the first frame can reach the queue after sound stamped later than it.
//
// The file is fragmented MP4 (a fragment about every second and at each key frame) and
// written through as it goes: a crash or kill leaves a movie that plays up to its last whole
// fragment, and a finished file reads back with every sample and its true duration.
#pragma once

#include "base/Result.h"
#include "base/SerialQueue.h"
#include "recording/LibavFiles.h"
#include "recording/MediaTime.h"
#include "recording/PixelBuffer.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <qcoro/qcorotask.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace zandrel {

class RecordingAssetWriter {
public:
    // The writer's status; the raw values are those the start-failure log line prints.
    enum class Status { unknown = 0, writing = 1, completed = 2, failed = 3, cancelled = 4 };

    struct VideoSample {
        PixelBuffer pixels;
        MediaTime presentationTime;
        // How long the frame stays on screen; nothing = one frame at 30 per second.
        std::optional<MediaTime> duration;
    };

    struct AudioSample {
        std::vector<float> interleaved; // frames × channels
        int channels = 2;
        int sampleRate = 48000;
        MediaTime presentationTime; // of the first frame
    };

    // Samples dropped so far, by reason; finishing logs them when there are any.
    struct Drops {
        int videoQueueFull = 0;
        int videoNotLater = 0; // time equal to or before the last appended frame's
        int videoRefused = 0; // not writing, no video input, or a frame of another size
        int audioQueueFull = 0;
        int audioBeforeSession = 0; // wholly before the first accepted frame
        int audioRefused = 0; // not writing, no audio input, or not 48 kHz stereo
    };

    RecordingAssetWriter();
    // A writer that opens FFmpeg from other files (a test asks for a missing one).
    explicit RecordingAssetWriter(LibavFiles libraries);
    // A movie still being written is finished first (nothing appended is lost); a cancelled
    // one is gone already. Waits for the queue.
    ~RecordingAssetWriter();
    RecordingAssetWriter(const RecordingAssetWriter&) = delete;
    RecordingAssetWriter& operator=(const RecordingAssetWriter&) = delete;

    SerialQueue& queue() { return m_queue; }

    // Opens FFmpeg's libraries on a background thread, so that the next setup does not wait for
    // the loader (a few hundred milliseconds: FFmpeg's encoders bring over a hundred shared
    // objects). For a recording about to be set up, never at launch. The libraries stay open
    // while the returned value is held (a writer set up meanwhile holds them itself) and are
    // closed once nothing holds them, as after the user gave up the selection. A failure is left
    // for setup to report.
    using Preloaded = std::shared_ptr<const void>;
    [[nodiscard]] static Preloaded preload();

    // Caller's thread, once. Opens FFmpeg on first use: without it (or with a library lacking a
    // function), fails with the loader's reason before any file is made. Creates the file
    // exclusively, with the permissions the umask gives (0666 masked): an existing file is an
    // error and stays untouched. The video is width × height pixels (fractions truncated; odd
    // sides padded to even) at a constant quality that keeps text sharp, at most
    // width · height · 6 bits per second (computed before truncation). On failure nothing is
    // kept and no file is left behind.
    Result<void> setup(const QString& path, bool includeAudio, double width, double height);
    // Before setup: the file is created 0600 whatever the umask, for a movie of the screen
    // written into a shared folder (the self-test's, the demos' work files).
    void setPrivateFile(bool isPrivate) { m_privateFile = isPrivate; }

    // On the queue. Writes the file's header; false (and one log line) when it cannot, or
    // false without a word when setup never succeeded.
    bool startWriting();
    // On the queue. See the drop rules above; a dropped sample changes nothing.
    void appendVideo(const VideoSample& sample);
    void appendAudio(const AudioSample& sample);

    // Any thread, O(1): hands the sample to the queue without waiting for the encoder. False,
    // with the drop counted, when the queue holds its limit already (the input is not ready): a
    // second of video frames (up to 4K; fewer for larger movies, at most 400 MB of them), 256
    // audio buffers.
    bool enqueueVideo(VideoSample sample);
    bool enqueueAudio(AudioSample sample);
    // The same for a frame still to be converted (see pixelBuffer): a frame the full queue would
    // refuse is dropped before it costs a conversion and a buffer. One producer thread.
    bool enqueueVideo(const QImage& image, MediaTime presentationTime);

    // Main thread, after setup and before the first frame: readies the frame pool and the
    // encoder on the queue, resuming the caller when done. Otherwise a recording's first frames
    // meet fresh memory at every step (the pool's frames, the encoder's own frames and reference
    // planes: tens of megabytes at 4K) and wait for the system to page it in, hundreds of
    // milliseconds, while the frames behind them are dropped: the movie began with its first
    // frame held. A few black frames go through the encoder and never reach the file, which
    // still starts with a key frame. An error when the encoder refuses them.
    QCoro::Task<Result<void>> warmUp();

    // A frame of this movie's size made from an image (scaled when its size differs), from the
    // writer's pool. Any thread, after setup.
    Result<PixelBuffer> pixelBuffer(const QImage& image) const;

    // Main thread: finishes the movie on the queue after every sample given before, then
    // resumes the caller with the file's path, or the error: writerNotConfigured without a
    // setup, the writer's own error, or why nothing playable was written. Never "finished"
    // unless the file was completed.
    QCoro::Task<Result<QString>> finish();
    // The same, waiting on the calling thread (not the queue's): for quitting and destruction.
    Result<QString> finishAndWait();

    // Abandons the movie: nothing more is written and the file is removed. Waits for the queue.
    void cancel();

    // Called once, on the writer's queue, when writing fails after the start (a full disk, a
    // write refused, the encoder failing): the file is cut back to its last whole fragment and
    // closed, and later samples are dropped. Before the first sample.
    void setFailureHandler(std::function<void(const Error&)> handler);

    Status status() const { return m_status.load(); }
    QString path() const { return m_path; }
    QSize videoSize() const; // the encoded size (even)
    std::int64_t videoBitRate() const; // the ceiling
    Drops drops() const;
    // On the queue: the session, for tests and measurements. The movie's time 0 is
    // sessionStart (valid once hasStartedSession).
    bool hasStartedSession() const;
    MediaTime sessionStart() const;
    MediaTime lastVideoTime() const;
    // How far the audio track reaches from the session start, silence filled in included.
    MediaTime audioEnd() const;

private:
    struct Impl;
    Result<QString> finishOnQueue();
    Result<void> warmUpOnQueue();
    // On the queue: writing failed while the movie was being written.
    void failWriting();
    // On the queue: one buffer of sound at its place in the track (a long hole before it is
    // only noted, with the buffer held); one second of a hole's silence, then the held sound
    // once the hole is filled, true while silence is left; the next second of it, as a job.
    void takeAudio(const AudioSample& sample);
    void placeAudio(const AudioSample& sample);
    bool fillSome();
    void fillLater();
    // O(1) on the producer's thread: queues `append` unless `limit` samples wait already.
    bool handOver(std::atomic<int>& pending, int limit, std::atomic<int>& dropped, std::function<void()> append);

    LibavFiles m_libraries;
    QString m_path;
    std::atomic<Status> m_status{Status::unknown};
    std::unique_ptr<Impl> m_impl; // touched on the queue only, once stored
    std::shared_ptr<PixelBuffer::Pool> m_pool;
    QSize m_contentSize;
    std::int64_t m_bitRate = 0;
    std::atomic<int> m_pendingVideo{0}, m_pendingAudio{0};
    struct DropCounters;
    std::unique_ptr<DropCounters> m_drops;
    int m_videoLimit = 3, m_audioLimit = 256;
    int m_pooledFrames = 3;
    bool m_privateFile = false;
    std::function<void(const Error&)> m_onFailure; // the queue's

    SerialQueue m_queue; // last: its thread stops before anything above goes
};

} // namespace zandrel
