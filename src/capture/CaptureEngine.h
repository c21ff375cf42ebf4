// One still image of a display area or a window: the screen source's grab, run on a still-capture
// thread, its image (one point per pixel) or its failure handed to the waiting caller on the main
// thread.
//
// The grab runs off the main thread because it may wait for the screen to be repainted after one
// of our windows went away, and some of what lies beneath may be ours, repainted by the main
// thread. The threads are shared by every engine and kept between captures, so a still costs no
// thread start. The wait is bounded (5 s by default): a grab that never returns ends the capture
// in an error of its own, and its late image is dropped. The grab shares the ownership of the
// screen source, so a grab that outlived its time-out (or one begun late) never reads a source
// its owner has since let go; waiting for it instead would hang the caller on a hung grab.
#pragma once

#include "base/Result.h"
#include "platform/ScreenSource.h"

#include <QImage>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <memory>

namespace zandrel {

class CaptureEngine {
public:
    // `source` empty (a source no std::shared_ptr owns) ends every capture in an error.
    explicit CaptureEngine(std::shared_ptr<platform::ScreenSource> source,
                           std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~CaptureEngine();
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    // Main thread. The grabbed image, its size in points equal to its pixel size; or
    // imageCreationFailed, the grab's own error or the time-out.
    QCoro::Task<Result<QImage>> capture(platform::ContentFilter filter, platform::StreamConfiguration configuration);

private:
    struct State;

    std::shared_ptr<platform::ScreenSource> m_source;
    std::chrono::milliseconds m_timeout;
    std::shared_ptr<State> m_state;
};

} // namespace zandrel
