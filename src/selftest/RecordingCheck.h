// "Recording writes a real movie", the last check of the Features section: records the first
// display for a few seconds through the real recording stream and movie writer, without sound
// and without opening the audio server, then reads the file back and insists on a real movie:
// present, more than 10 000 bytes, a video track, longer than half a second, and a decoded
// picture that is not all black or all one colour (a movie of garbage passes the size and
// duration tests). The temporary file never outlives the check.
#pragma once

#include "selftest/Harness.h"

#include <QImage>
#include <QString>

#include <chrono>
#include <cstdint>

namespace zandrel::platform {
class ScreenSource;
}

namespace zandrel::SelfTest {

// What the check learns of a finished movie file, in the order it tests it.
struct MovieFacts {
    bool exists = false;
    std::int64_t bytes = 0;
    int videoTracks = 0;
    double durationSeconds = 0;
};

// The pass detail ("2.5s, 812 KB, 1 track") of a movie with these facts, or a Failure with the
// first reason it is not a real movie.
QString judgeMovie(const MovieFacts& facts);

// Throws a Failure when a decoded frame is all black or all one colour: what a broken capture
// or encoder writes, and big enough at screen size to pass the size test.
void judgePicture(const QImage& frame);

// Records `length` of the first display into "zandrel-selftest-<uuid>.mp4" inside `folder`
// and judges the result.
Body recordingWritesARealMovie(platform::ScreenSource& screen, QString folder = {},
                               std::chrono::milliseconds length = std::chrono::milliseconds(2500));

} // namespace zandrel::SelfTest
