// Reads a movie file back, for the checks that prove a movie real: its tracks with every
// sample's presentation time, its duration, a decoded video frame and the decoded audio.
// Used by the self-test, the demo movies' verification and the tests; any thread.
#pragma once

#include "base/Result.h"

#include <QImage>
#include <QString>

#include <vector>

namespace zandrel {

class MovieReader {
public:
    struct Track {
        enum class Kind { video, audio, other };
        Kind kind = Kind::other;
        QString codec; // "h264", "aac"
        QString profile; // "High", "LC"
        QString pixelFormat; // "yuv420p"
        int width = 0, height = 0;
        int sampleRate = 0, channels = 0;
        // Every sample (packet) in file order, in seconds.
        std::vector<double> presentationTimes;
    };

    struct Movie {
        double durationSeconds = 0; // the longest track's
        std::vector<Track> tracks;
        int count(Track::Kind kind) const;
        const Track* first(Track::Kind kind) const;
    };

    // The tracks and their samples; an error when the file cannot be opened or parsed.
    static Result<Movie> read(const QString& path);

    // The first video frame presented at or after `seconds` (the last one when none is), as
    // an opaque RGB image at the movie's pixel size.
    static Result<QImage> videoFrame(const QString& path, double seconds = 0);

    struct Audio {
        double startSeconds = 0; // presentation time of samples[0]
        int sampleRate = 0;
        std::vector<float> samples; // mixed to one channel
    };
    // The first audio track decoded whole, priming removed.
    static Result<Audio> audio(const QString& path);
};

} // namespace zandrel
