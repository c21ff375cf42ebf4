// Text capture: the user drags an area, its text goes onto the clipboard and into the result
// panel next to the area, or a short notice says that nothing was found.
//
// Main thread, except where a function says otherwise. Recognition runs on the resident
// recogniser's worker (TextRecognizer) while the calling task is suspended.
#pragma once

#include "base/Result.h"
#include "ocr/OCRLine.h"

#include <QImage>
#include <QRectF>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

namespace zandrel {

class OCRResultPanelController;
class TextRecognizer;

namespace platform {
class CaptureAccess;
class ScreenSource;
} // namespace platform

class OCRCapture {
public:
    // `recognizer` and `results` are the process's own; they outlive the capture.
    OCRCapture(platform::ScreenSource& source, platform::CaptureAccess& access, TextRecognizer& recognizer,
               OCRResultPanelController& results);

    // The whole flow: permission, area selection, capture, recognition, delivery. Never throws;
    // failures end in the permission alert, the "Capture failed" notice or a silent end on a
    // cancelled selection.
    QCoro::Task<> start();

    // What follows the selection (global points, bottom-left origin): the area captured
    // without the pointer, recognised and delivered; "Capture failed" when the capture or the
    // recogniser fails.
    QCoro::Task<> captureAndDeliver(QRectF selection);

    // The text lines of an image in the recogniser's order. Fails only when the recogniser
    // cannot start, after logging "[Zandrel] Vision OCR failed: " and the reason; no text is an
    // empty list.
    static QCoro::Task<Result<std::vector<OCRLine>>> recognizeText(TextRecognizer& recognizer, QImage image);

    // Puts the joined text on the clipboard and shows the result panel at `anchor`, or, for no
    // lines, shows "No text found" and leaves the clipboard alone. `anchor` is in global points
    // with a bottom-left origin (the selection's form); nothing centres on the main screen.
    static void deliver(OCRResultPanelController& results, const std::vector<OCRLine>& lines,
                        std::optional<QRectF> anchor);

private:
    platform::ScreenSource& m_source;
    platform::CaptureAccess& m_access;
    TextRecognizer& m_recognizer;
    OCRResultPanelController& m_results;
};

} // namespace zandrel
