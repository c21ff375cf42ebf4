#include "ocr/OCRCapture.h"

#include "base/SystemLog.h"
#include "capture/AreaSelectionOverlay.h"
#include "capture/ScreenCaptureManager.h"
#include "capture/ScreenCapturePermission.h"
#include "capture/ScreenSpace.h"
#include "ocr/DataDetector.h"
#include "ocr/OCRResultPanelController.h"
#include "ocr/TextRecognizer.h"
#include "platform/CaptureAccess.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>

#include <set>

namespace zandrel {

namespace {

// A rectangle in global points with a bottom-left origin, in Qt's global coordinates.
std::optional<QRectF> toQtGlobal(const std::optional<QRectF>& anchor)
{
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!anchor || !primary)
        return std::nullopt;
    const QRectF geometry = primary->geometry();
    return ScreenSpace::toQtGlobal(*anchor, geometry);
}

} // namespace

OCRCapture::OCRCapture(platform::ScreenSource& source, platform::CaptureAccess& access)
    : m_source(source), m_access(access)
{
}

void OCRCapture::startEngine() { TextRecognizer::shared().start(); }

QCoro::Task<> OCRCapture::start()
{
    try {
        if (!m_access.preflight()) {
            showScreenRecordingPermissionAlert();
            co_return;
        }
        // The recogniser and its helper engines load on their own threads while the user
        // selects, which takes longer than loading them; the helpers are held only around text
        // captures (see TextRecognizer).
        TextRecognizer::shared().startHelpers();
        std::optional<QRectF> selection;
        {
            AreaSelectionOverlay overlay(m_source);
            selection = co_await overlay.selectArea();
            // Gone before anything is captured, so the overlay never shows in the capture.
            overlay.dismiss();
        }
        if (!selection || selection->width() <= 0 || selection->height() <= 0)
            co_return;
        co_await captureAndDeliver(*selection);
    } catch (const std::exception& error) {
        SystemLog::write(QStringLiteral("[Zandrel] OCR capture failed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        // The menu's task awaits this; nothing may escape to it.
        SystemLog::write(QStringLiteral("[Zandrel] OCR capture failed: an unexpected error"));
    }
}

QCoro::Task<> OCRCapture::captureAndDeliver(QRectF selection)
{
    const std::optional<QRectF> anchor = toQtGlobal(selection);
    // Without the pointer: at the end of the drag it sits inside the area, where the recogniser
    // reads it as a stray quote or bar.
    const Result<ImageRef> image =
        co_await ScreenCaptureManager::captureImage(m_source, selection, std::nullopt, false);
    if (!image || !image.value()) {
        SystemLog::write(QStringLiteral("[Zandrel] OCR capture failed: ") +
                         (image ? QStringLiteral("no image") : image.description()));
        OCRResultPanelController::shared().showNotice(QStringLiteral("Capture failed"), anchor);
        co_return;
    }
    const Result<std::vector<OCRLine>> lines = co_await recognizeText(*image.value());
    if (!lines) {
        // Told apart from an area without text: a broken recogniser must not look like one.
        OCRResultPanelController::shared().showNotice(QStringLiteral("Capture failed"), anchor);
        co_return;
    }
    deliver(lines.value(), selection);
}

QCoro::Task<Result<std::vector<OCRLine>>> OCRCapture::recognizeText(QImage image)
{
    Result<std::vector<OCRLine>> lines = co_await TextRecognizer::shared().recognize(std::move(image));
    if (!lines)
        SystemLog::write(QStringLiteral("[Zandrel] Vision OCR failed: ") + lines.description());
    co_return lines;
}

void OCRCapture::deliver(const std::vector<OCRLine>& lines, std::optional<QRectF> anchor)
{
    OCRResultPanelController& controller = OCRResultPanelController::shared();
    if (lines.empty()) {
        controller.showNotice(QStringLiteral("No text found"), toQtGlobal(anchor));
        return;
    }
    // First, so that the panel's "Copied to clipboard" is already true when it appears.
    QGuiApplication::clipboard()->setText(joinedText(lines));
    controller.present(lines, toQtGlobal(anchor));
}

QString OCRCapture::joinedText(const std::vector<OCRLine>& lines)
{
    QStringList texts;
    texts.reserve(qsizetype(lines.size()));
    for (const OCRLine& line : lines)
        texts.append(line.text);
    return texts.join(QLatin1Char('\n'));
}

std::vector<int> OCRCapture::lowConfidenceIndices(const std::vector<OCRLine>& lines)
{
    std::vector<int> indices;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].confidence < lowConfidenceThreshold)
            indices.push_back(int(i));
    }
    return indices;
}

std::vector<OCRDetection> OCRCapture::detectLinks(const std::vector<OCRLine>& lines, int limit)
{
    return detectLinks(lines, limit, DataDetector::systemRegion());
}

std::vector<OCRDetection> OCRCapture::detectLinks(const std::vector<OCRLine>& lines, int limit, const QString& region)
{
    std::vector<OCRDetection> result;
    if (limit <= 0)
        return result;
    std::set<QString> seen;
    for (DataDetector::Match& match : DataDetector::matches(joinedText(lines), region)) {
        const OCRDetection& detection = match.detection;
        QString key;
        switch (detection.kind) {
        case OCRDetection::Kind::phone:
            key = QStringLiteral("tel:") + detection.value;
            break;
        case OCRDetection::Kind::email:
            key = QStringLiteral("mailto:") + detection.value;
            break;
        case OCRDetection::Kind::url:
            key = detection.url.toString(QUrl::FullyEncoded);
            break;
        }
        if (!seen.insert(key).second)
            continue;
        result.push_back(std::move(match.detection));
        if (int(result.size()) >= limit)
            break;
    }
    return result;
}

} // namespace zandrel
