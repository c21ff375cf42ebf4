// One still image from a short-lived frame stream: starts a stream of the given content, takes
// the first usable screen sample, stops the stream and hands the image (one point per pixel) or
// the first failure to the one waiting caller.
//
// One engine serves one capture. The stream's start completion and its samples arrive on other
// threads; a lock guards the stream and the pending continuation, so the caller is resumed
// exactly once, and always on the main thread. The wait is bounded (5 s by default): a stream
// that never delivers ends in an error of its own.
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
    explicit CaptureEngine(platform::ScreenSource& source, std::chrono::milliseconds timeout = std::chrono::seconds(5));
    ~CaptureEngine();
    CaptureEngine(const CaptureEngine&) = delete;
    CaptureEngine& operator=(const CaptureEngine&) = delete;

    // Main thread. The image made from the first usable screen sample, its size in points
    // equal to its pixel size; or noImageBuffer, imageCreationFailed, the stream's own error or
    // the time-out.
    QCoro::Task<Result<QImage>> capture(platform::ContentFilter filter, platform::StreamConfiguration configuration);

private:
    struct State;
    void begin(const platform::ContentFilter& filter, const platform::StreamConfiguration& configuration);

    platform::ScreenSource& m_source;
    std::chrono::milliseconds m_timeout;
    std::shared_ptr<State> m_state;
};

} // namespace zandrel
