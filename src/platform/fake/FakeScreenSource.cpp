/*
 * Supplies test doubles for screen capture: a stream the test drives by hand, and a screen source
 * whose displays, windows, pixels and pointer live in one State. That State is guarded by its
 * mutex and shared with every stream the source makes. Grabs are built from a content filter and a
 * configuration under the lock, then run outside it, and each takes the lock only while it renders
 * a frame. makeStream() gives either a forwarding handle to a ManualFrameStream, which the test
 * reaches through lastManualStream(), or a ThreadedFrameStream that paces those grabs. Every grab
 * and stream request is recorded for captureRequests().
 */
#include "platform/fake/FakeScreenSource.h"

#include "base/Geometry.h"
#include "platform/ThreadedFrameStream.h"

#include <QPainter>

namespace zandrel::platform::fake {

Result<void> ManualFrameStream::addStreamOutput(StreamOutputType type, SampleHandler handler)
{
    std::lock_guard lock(m_mutex);
    // While an add-output error is set, every output is refused and nothing is recorded.
    if (m_addOutputError)
        return Result<void>(*m_addOutputError);
    m_handlers.emplace_back(type, std::move(handler));
    return {};
}

void ManualFrameStream::setStopHandler(StopHandler handler)
{
    std::lock_guard lock(m_mutex);
    m_stopHandler = std::move(handler);
}

// Runs the stop handler at most once, and not after stopCapture(). The handler is copied and
// called outside the lock, so it may call back into the stream.
void ManualFrameStream::die(const Error& error)
{
    StopHandler handler;
    {
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return;
        m_stopped = true;
        handler = m_stopHandler;
    }
    if (handler)
        handler(error);
}

void ManualFrameStream::startCapture(StartCompletion completion)
{
    std::lock_guard lock(m_mutex);
    // Nothing starts here: the completion is kept until the test calls finishStart().
    m_started = true;
    m_completion = std::move(completion);
}

void ManualFrameStream::stopCapture()
{
    std::lock_guard lock(m_mutex);
    m_stopped = true;
}

void ManualFrameStream::deliver(const StreamSample& sample)
{
    SampleHandler handler;
    {
        std::lock_guard lock(m_mutex);
        // With several handlers of one type, the one added last receives the sample; with none of
        // that type, the sample is dropped. The call happens outside the lock.
        for (const auto& [type, h] : m_handlers)
            if (type == sample.type)
                handler = h;
    }
    if (handler)
        handler(sample);
}

void ManualFrameStream::finishStart(std::optional<Error> error)
{
    StartCompletion completion;
    {
        std::lock_guard lock(m_mutex);
        // The completion is copied, not consumed, so each finishStart() call answers it again.
        completion = m_completion;
    }
    if (completion)
        completion(std::move(error));
}

bool ManualFrameStream::started() const
{
    std::lock_guard lock(m_mutex);
    return m_started;
}

bool ManualFrameStream::stopped() const
{
    std::lock_guard lock(m_mutex);
    return m_stopped;
}

void ManualFrameStream::setAudioFailure(std::optional<Error> error)
{
    std::lock_guard lock(m_mutex);
    m_audioFailure = std::move(error);
}

std::optional<Error> ManualFrameStream::audioFailure() const
{
    std::lock_guard lock(m_mutex);
    return m_audioFailure;
}

// Everything a grab reads, owned jointly by the source and the streams it made.
struct FakeScreenSource::State {
    std::mutex mutex;
    std::vector<FakeDisplay> displays;
    std::vector<FakeWindow> windows;
    bool denied = false;
    bool compositing = false;
    int warmUpRows = 0;
    bool manual = false;
    std::optional<QPoint> pointer;
    QImage frameBuffer;
    std::shared_ptr<ManualFrameStream> lastManual;
    std::vector<CaptureRequest> requests;
    int expectRepaintCalls = 0;
    LateRepaint lateRepaint = LateRepaint::noneAwaited;
    std::function<void()> lateRepaintHook;
    std::shared_ptr<AudioSource> audio;
    std::function<void()> afterGrab;

    // The frame of an area of the frame buffer. With the mutex held.
    Result<QImage> grabArea(const QRect& px, bool cursor, QSize output) const
    {
        // Pixels are filled one by one from the frame buffer, or from patternAt() while no frame
        // buffer is set. Pixels outside a set frame buffer come out black.
        QImage image(px.size(), QImage::Format_RGB32);
        if (image.isNull())
            return Result<QImage>::failure(QStringLiteral("cannot allocate the frame"));
        for (int y = 0; y < image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                const QPoint at(px.x() + x, px.y() + y);
                if (frameBuffer.isNull())
                    row[x] = patternAt(at.x(), at.y());
                else
                    row[x] = frameBuffer.rect().contains(at) ? frameBuffer.pixel(at) : qRgb(0, 0, 0);
            }
        }
        if (cursor && pointer) {
            QPainter p(&image);
            // The cursor is a 5x5 black square with a 3x3 white centre on the pointer, moved into
            // the image's coordinates. Example: with the pointer at (100,100) and the area
            // starting at (90,90), the black square starts at (8,8).
            p.fillRect(QRect(*pointer - QPoint(2, 2) - px.topLeft(), QSize(5, 5)), Qt::black);
            p.fillRect(QRect(*pointer - QPoint(1, 1) - px.topLeft(), QSize(3, 3)), Qt::white);
        }
        // An output size scales the area to that size, stretching it when the aspect ratios
        // differ.
        if (output.isValid() && output != image.size())
            image = image.scaled(output, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    }

    // The frame of one window. With the mutex held.
    Result<QImage> grabWindow(std::uint32_t id, QSize output) const
    {
        for (const FakeWindow& w : windows) {
            if (w.window.windowID != id)
                continue;
            // A window grab is a flat fill in the window's colour, at the output size or else the
            // window's frame size. An id that is not in the list fails.
            QImage image(output.isValid() ? output : w.window.frame.size().toSize(), QImage::Format_RGB32);
            image.fill(w.fill);
            return image;
        }
        return Result<QImage>::failure(QStringLiteral("window %1 is gone").arg(id));
    }

    // A grab for a stream: the frame is made under the lock and handed on outside it, so a
    // handler may change the screen for the next frame.
    template <typename Make>
    static ThreadedFrameStream::Grab grabber(std::shared_ptr<State> state, Make make)
    {
        return [state = std::move(state), make = std::move(make)](const std::function<void(const QImage&)>& use) {
            // The frame is made inside a lambda that runs at once, so the lock is released before
            // `use` runs.
            Result<QImage> frame = [&] {
                std::lock_guard lock(state->mutex);
                return make(*state);
            }();
            if (!frame)
                return Result<void>(frame.error());
            use(frame.value());
            return Result<void>();
        };
    }
};

FakeScreenSource::FakeScreenSource() : m_state(std::make_shared<State>())
{
    // The default is one main display with a 1920x1080 frame at pixel origin (0,0), so tests need
    // not set displays.
    FakeDisplay d;
    d.display.displayID = 1;
    d.display.frame = QRectF(0, 0, 1920, 1080);
    d.display.mode = DisplayMode{1920, 1920};
    d.display.isMain = true;
    d.display.name = QStringLiteral("fake");
    d.pixelRect = QRect(0, 0, 1920, 1080);
    m_state->displays.push_back(d);
}

QRgb FakeScreenSource::patternAt(int x, int y)
{
    // Each channel wraps into 0..255, even for negative coordinates. Example: (300, 600) gives red
    // 44, green 88 and blue 16*1 + 2 = 18, so every pixel in a 4096-pixel square gets a different
    // colour.
    const int r = ((x % 256) + 256) % 256;
    const int g = ((y % 256) + 256) % 256;
    const int b = 16 * (((x / 256) % 16 + 16) % 16) + (((y / 256) % 16 + 16) % 16);
    return qRgb(r, g, b);
}

void FakeScreenSource::setDisplays(std::vector<FakeDisplay> displays)
{
    std::lock_guard lock(m_state->mutex);
    m_state->displays = std::move(displays);
}

void FakeScreenSource::setWindows(std::vector<FakeWindow> windows)
{
    std::lock_guard lock(m_state->mutex);
    m_state->windows = std::move(windows);
}

void FakeScreenSource::setDenied(bool denied)
{
    std::lock_guard lock(m_state->mutex);
    m_state->denied = denied;
}

void FakeScreenSource::setCompositing(bool active)
{
    std::lock_guard lock(m_state->mutex);
    m_state->compositing = active;
}

void FakeScreenSource::setManualStreams(bool manual)
{
    std::lock_guard lock(m_state->mutex);
    m_state->manual = manual;
}

void FakeScreenSource::setFrameBuffer(QImage image)
{
    std::lock_guard lock(m_state->mutex);
    // The image is stored as RGB32, the format of the frames grabArea() builds.
    m_state->frameBuffer = image.convertToFormat(QImage::Format_RGB32);
}

void FakeScreenSource::setPointer(std::optional<QPoint> pixel)
{
    std::lock_guard lock(m_state->mutex);
    m_state->pointer = pixel;
}

std::shared_ptr<ManualFrameStream> FakeScreenSource::lastManualStream() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->lastManual;
}

std::vector<FakeScreenSource::CaptureRequest> FakeScreenSource::captureRequests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

int FakeScreenSource::expectRepaintCalls() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->expectRepaintCalls;
}

Result<ShareableContent> FakeScreenSource::shareableContent()
{
    std::lock_guard lock(m_state->mutex);
    if (m_state->denied)
        return Result<ShareableContent>::failure(QStringLiteral("The user declined screen capture access"));
    ShareableContent content;
    for (const FakeDisplay& d : m_state->displays)
        content.displays.push_back(d.display);
    for (const FakeWindow& w : m_state->windows)
        content.windows.push_back(w.window);
    return content;
}

// With the mutex held.
ThreadedFrameStream::Grab FakeScreenSource::grabFunction(const ContentFilter& filter,
                                                         const StreamConfiguration& configuration) const
{
    // An output size applies only when both sides are positive; otherwise frames keep the captured
    // size.
    const QSize output = configuration.width > 0 && configuration.height > 0
        ? QSize(configuration.width, configuration.height)
        : QSize();
    // A display id that is not in the list, or another kind of filter, keeps this grab, which
    // fails on every call.
    ThreadedFrameStream::Grab grab = [](const std::function<void(const QImage&)>&) {
        return Result<void>::failure(QStringLiteral("nothing to capture"));
    };
    if (const auto* content = std::get_if<DisplayContent>(&filter)) {
        for (const FakeDisplay& d : m_state->displays) {
            if (d.display.displayID != content->displayID)
                continue;
            const QRectF src = configuration.sourceRect.value_or(QRectF(QPointF(0, 0), d.display.frame.size()));
            // The source rectangle is in display points. It becomes frame-buffer pixels through
            // the display's scale, rounded half away from zero and offset by the display's pixel
            // origin. Example: scale 2, source (10,20,100x50) and origin (1920,0) give
            // (1940,40,200x100). The area is fixed now, so later setDisplays() calls do not move a
            // running stream.
            const QRect px(d.pixelRect.x() + int(Geometry::roundHalfAway(src.x() * d.scale)),
                           d.pixelRect.y() + int(Geometry::roundHalfAway(src.y() * d.scale)),
                           int(Geometry::roundHalfAway(src.width() * d.scale)),
                           int(Geometry::roundHalfAway(src.height() * d.scale)));
            const bool cursor = configuration.showsCursor;
            grab = State::grabber(m_state,
                                  [px, cursor, output](const State& s) { return s.grabArea(px, cursor, output); });
        }
    } else if (const auto* window = std::get_if<WindowContent>(&filter)) {
        grab = State::grabber(m_state,
                              [id = window->windowID, output](const State& s) { return s.grabWindow(id, output); });
    }
    return grab;
}

Result<QImage> FakeScreenSource::grab(const ContentFilter& filter, const StreamConfiguration& configuration)
{
    ThreadedFrameStream::Grab grabOnce;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->requests.push_back(CaptureRequest{filter, configuration});
        grabOnce = grabFunction(filter, configuration);
    }
    QImage image;
    // The grab takes the lock itself and the mutex is not recursive, so the grab runs only after
    // the block above has released the lock.
    Result<void> grabbed = grabOnce([&image](const QImage& frame) { image = frame; });
    std::function<void()> after;
    {
        std::lock_guard lock(m_state->mutex);
        after = m_state->afterGrab;
    }
    // The after-grab hook runs outside the lock after every grab, failed ones included, before the
    // result is returned.
    if (after)
        after();
    if (!grabbed)
        return Result<QImage>(grabbed.error());
    return image;
}

void FakeScreenSource::setAfterGrab(std::function<void()> hook)
{
    std::lock_guard lock(m_state->mutex);
    m_state->afterGrab = std::move(hook);
}

std::unique_ptr<FrameStream> FakeScreenSource::makeStream(const ContentFilter& filter,
                                                          const StreamConfiguration& configuration)
{
    std::lock_guard lock(m_state->mutex);
    m_state->requests.push_back(CaptureRequest{filter, configuration});
    if (m_state->manual) {
        auto stream = std::make_shared<ManualFrameStream>();
        m_state->lastManual = stream;
        // The test keeps the stream through lastManualStream(); the owner gets a forwarding handle.
        struct Handle final : FrameStream {
            std::shared_ptr<ManualFrameStream> s;
            Result<void> addStreamOutput(StreamOutputType t, SampleHandler h) override
            {
                return s->addStreamOutput(t, std::move(h));
            }
            void setStopHandler(StopHandler h) override { s->setStopHandler(std::move(h)); }
            void startCapture(StartCompletion c) override { s->startCapture(std::move(c)); }
            void stopCapture() override { s->stopCapture(); }
            std::optional<Error> audioFailure() const override { return s->audioFailure(); }
        };
        auto handle = std::make_unique<Handle>();
        handle->s = stream;
        return handle;
    }

    // grabFunction() runs here with the lock held, as it requires. Audio is added only when the
    // configuration asks for it and a source was set.
    auto stream = std::make_unique<ThreadedFrameStream>(
        grabFunction(filter, configuration), configuration.minimumFrameInterval, configuration.sampleThreadName);
    if (configuration.capturesAudio && m_state->audio)
        stream->setAudioSource(m_state->audio, configuration.audioThreadName);
    return stream;
}

void FakeScreenSource::setAudioSource(std::shared_ptr<AudioSource> source)
{
    std::lock_guard lock(m_state->mutex);
    m_state->audio = std::move(source);
}

void FakeScreenSource::setStillWarmUpRows(int rows)
{
    std::lock_guard lock(m_state->mutex);
    m_state->warmUpRows = rows;
}

// The argument is ignored: every call returns the rows last set.
int FakeScreenSource::stillWarmUpRows(int)
{
    std::lock_guard lock(m_state->mutex);
    return m_state->warmUpRows;
}

bool FakeScreenSource::compositingActive()
{
    std::lock_guard lock(m_state->mutex);
    return m_state->compositing;
}

void FakeScreenSource::expectRepaint(quintptr, std::chrono::milliseconds, const QImage&)
{
    std::lock_guard lock(m_state->mutex);
    // Only the calls are counted; the window and the image passed in are not kept.
    ++m_state->expectRepaintCalls;
}

void FakeScreenSource::setLateRepaint(LateRepaint answer, std::function<void()> hook)
{
    std::lock_guard lock(m_state->mutex);
    m_state->lateRepaint = answer;
    m_state->lateRepaintHook = std::move(hook);
}

ScreenSource::LateRepaint FakeScreenSource::awaitLateRepaint(std::chrono::milliseconds)
{
    LateRepaint answer;
    std::function<void()> hook;
    {
        std::lock_guard lock(m_state->mutex);
        // Each answer and hook serves one wait: both are reset, so the next call returns
        // noneAwaited unless setLateRepaint() is called again. The hook runs outside the lock, so
        // it may call back into the source.
        answer = std::exchange(m_state->lateRepaint, LateRepaint::noneAwaited);
        hook = std::exchange(m_state->lateRepaintHook, {});
    }
    if (hook)
        hook();
    return answer;
}

} // namespace zandrel::platform::fake
