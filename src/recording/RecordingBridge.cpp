/*
 * Samples reach the bridge through the weak connections made by attach, and each is handed to the
 * writer's queue without waiting. Writer failures and engine stops both go through one shared
 * Report. The Report logs each one and then posts it to the stopped handler's context on that
 * context's thread. setStoppedHandler may run while stream or writer threads post, so the mutex
 * guards the context and handler.
 */
#include "recording/RecordingBridge.h"

#include "base/SystemLog.h"

#include <QMetaObject>
#include <QPointer>

#include <mutex>

namespace zandrel {

// Held by shared pointer so that the writer's failure handler can still post after the bridge is
// destroyed.
struct RecordingBridge::Report {
    std::mutex mutex;
    QPointer<QObject> context;
    std::function<void(const Error&)> handler;

    void post(const QString& logPrefix, const Error& error)
    {
        // Logged outside the lock and before the check, so an error is logged even when no handler
        // is set yet.
        SystemLog::write(logPrefix + error.description);
        std::lock_guard lock(mutex);
        if (!context || !handler)
            return;
        // The handler is copied into the queued call, so a later setStoppedHandler does not change
        // an error already posted.
        QMetaObject::invokeMethod(
            context.data(), [h = handler, error] { h(error); }, Qt::QueuedConnection);
    }
};

RecordingBridge::RecordingBridge(std::shared_ptr<RecordingAssetWriter> writer)
    : m_writer(std::move(writer)), m_report(std::make_shared<Report>())
{
    // Captures the Report rather than `this`, so a failure after the bridge is gone never touches
    // freed memory.
    m_writer->setFailureHandler([report = m_report](const Error& error) {
        report->post(QStringLiteral("[Zandrel] Recording write failed: "), error);
    });
}

void RecordingBridge::attach(RecordingEngine& engine, const std::shared_ptr<RecordingBridge>& bridge)
{
    // Each call takes a strong reference for its own length: the owner may let the bridge go on
    // another thread at any moment.
    std::weak_ptr<RecordingBridge> weak = bridge;
    QObject::connect(
        &engine, &RecordingEngine::didOutputVideoSample, &engine,
        [weak](const platform::StreamSample& sample) {
            if (auto b = weak.lock())
                b->didOutputVideoSample(sample);
        },
        Qt::DirectConnection);
    QObject::connect(
        &engine, &RecordingEngine::didOutputAudioSample, &engine,
        [weak](const platform::StreamSample& sample) {
            if (auto b = weak.lock())
                b->didOutputAudioSample(sample);
        },
        Qt::DirectConnection);
    QObject::connect(
        &engine, &RecordingEngine::didStopWithError, &engine,
        [weak](const Error& error) {
            if (auto b = weak.lock())
                b->didStopWithError(error);
        },
        Qt::DirectConnection);
}

void RecordingBridge::setStoppedHandler(QObject* context, std::function<void(const Error&)> handler)
{
    std::lock_guard lock(m_report->mutex);
    m_report->context = context;
    m_report->handler = std::move(handler);
}

void RecordingBridge::didOutputVideoSample(const platform::StreamSample& sample)
{
    if (!sample.imageBuffer)
        return;
    // The conversion runs here, on the capture thread, so the writer's thread only encodes.
    m_writer->enqueueVideo(*sample.imageBuffer, MediaTime::fromNanoseconds(sample.presentationTime));
}

void RecordingBridge::didOutputAudioSample(const platform::StreamSample& sample)
{
    if (!sample.audioBuffer)
        return;
    const platform::AudioBuffer& b = *sample.audioBuffer;
    // A refused buffer is not reported here; the writer counts it in its drops.
    m_writer->enqueueAudio(
        {b.interleaved, b.channels, b.sampleRate, MediaTime::fromNanoseconds(sample.presentationTime)});
}

void RecordingBridge::didStopWithError(const Error& error)
{
    m_report->post(QStringLiteral("[Zandrel] Recording engine error: "), error);
}

} // namespace zandrel
