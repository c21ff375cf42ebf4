#include "ocr/OCRCapture.h"

#include "base/SystemLog.h"
#include "capture/AreaSelectionOverlay.h"
#include "capture/ScreenCaptureManager.h"
#include "capture/ScreenCapturePermission.h"
#include "capture/ScreenSpace.h"
#include "ocr/OCRResultPanelController.h"
#include "ocr/OCRText.h"
#include "ocr/TextRecognizer.h"
#include "platform/CaptureAccess.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QScreen>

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

OCRCapture::OCRCapture(platform::ScreenSource& source, platform::CaptureAccess& access, TextRecognizer& recognizer,
                       OCRResultPanelController& results)
    : m_source(source), m_access(access), m_recognizer(recognizer), m_results(results)
{
}

QCoro::Task<> OCRCapture::start()
{
    try {
        if (!m_access.preflight()) {
            showScreenRecordingPermissionAlert();
            co_return;
        }
        // Before the overlay shows: the recogniser's engines load side by side on their own
        // threads while the user selects, and a selection quicker than the loading waits only
        // for the first engine ready. The helpers are held only around text captures (see
        // TextRecognizer); the first text capture loads the resident engine too.
        m_recognizer.startHelpers();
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
        m_results.showNotice(QStringLiteral("Capture failed"), anchor);
        co_return;
    }
    const Result<std::vector<OCRLine>> lines = co_await recognizeText(m_recognizer, *image.value());
    if (!lines) {
        // Told apart from an area without text: a broken recogniser must not look like one.
        m_results.showNotice(QStringLiteral("Capture failed"), anchor);
        co_return;
    }
    deliver(m_results, lines.value(), selection);
}

QCoro::Task<Result<std::vector<OCRLine>>> OCRCapture::recognizeText(TextRecognizer& recognizer, QImage image)
{
    Result<std::vector<OCRLine>> lines = co_await recognizer.recognize(std::move(image));
    if (!lines)
        SystemLog::write(QStringLiteral("[Zandrel] Vision OCR failed: ") + lines.description());
    co_return lines;
}

void OCRCapture::deliver(OCRResultPanelController& controller, const std::vector<OCRLine>& lines,
                         std::optional<QRectF> anchor)
{
    if (lines.empty()) {
        controller.showNotice(QStringLiteral("No text found"), toQtGlobal(anchor));
        return;
    }
    // First, so that the panel's "Copied to clipboard" is already true when it appears.
    QGuiApplication::clipboard()->setText(OCRText::joinedText(lines));
    controller.present(lines, toQtGlobal(anchor));
}

} // namespace zandrel
