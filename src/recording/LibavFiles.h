// The file names of the three FFmpeg libraries the movie writer and reader open on first use.
// By default the sonames of the major versions this tree was compiled against: another major
// version has another ABI, and recording/Libav types its table with this tree's headers. Apart
// from recording/Libav so that the writer's header can name them without FFmpeg's headers.
#pragma once

#include <QString>

namespace zandrel {

struct LibavFiles {
    QString avutil;
    QString avcodec;
    QString avformat;

    // The sonames of the FFmpeg the tree was built against ("libavcodec.so.59" for 5.1).
    static LibavFiles built();
};

} // namespace zandrel
