#include "recording/RecordingBridge.h"

#include "base/SystemLog.h"

#include <QMetaObject>

namespace zandrel {

RecordingBridge::RecordingBridge(std::shared_ptr<RecordingAssetWriter> writer) : m_writer(std::move(writer)) {}

void RecordingBridge::setStreamStoppedHandler(QObject* context, std::function<void(const Error&)> handler)
{
    std::lock_guard lock(m_mutex);
    m_context = context;
    m_stopped = std::move(handler);
}

void RecordingBridge::didOutputVideoSample(const platform::StreamSample& sample)
{
    if (!sample.imageBuffer)
        return;
    // The conversion runs here, on the capture thread, so the writer's thread only encodes.
    Result<PixelBuffer> pixels = m_writer->pixelBuffer(*sample.imageBuffer);
    if (!pixels)
        return;
    m_writer->enqueueVideo(
        {std::move(pixels.value()), MediaTime::fromNanoseconds(sample.presentationTime), std::nullopt});
}

void RecordingBridge::didOutputAudioSample(const platform::StreamSample& sample)
{
    if (!sample.audioBuffer)
        return;
    const platform::AudioBuffer& b = *sample.audioBuffer;
    m_writer->enqueueAudio(
        {b.interleaved, b.channels, b.sampleRate, MediaTime::fromNanoseconds(sample.presentationTime)});
}

void RecordingBridge::didStopWithError(const Error& error)
{
    SystemLog::write(QStringLiteral("[Zandrel] Recording engine error: ") + error.description);
    std::lock_guard lock(m_mutex);
    if (!m_context || !m_stopped)
        return;
    QMetaObject::invokeMethod(
        m_context.data(), [handler = m_stopped, error] { handler(error); }, Qt::QueuedConnection);
}

} // namespace zandrel
