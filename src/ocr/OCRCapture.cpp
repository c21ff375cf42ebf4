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
#include <QRegularExpression>
#include <QScreen>

#include <algorithm>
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

// Characters a link runs on after: one that ends with them was cut.
const QString runOn = QStringLiteral("/-_.?=&#%~:");

// Whether the line break between two recognised lines cut a link in two: the first line ends
// in the beginning of a link (a scheme, a "www." name or a name with a path) and either that
// runs on or the next line begins with a path, query or fragment that is not a link of its own.
bool linkContinues(const QString& line, const QString& next)
{
    static const QRegularExpression linkStart(
        QStringLiteral(R"(^[(<\["']?(?:[a-z][a-z0-9+.-]*://|www\.|(?:[a-z0-9-]+\.)+[a-z]{2,63}[/?#]))"),
        QRegularExpression::CaseInsensitiveOption);
    if (line.isEmpty() || line.back().isSpace() || next.isEmpty() || next.front().isSpace())
        return false;
    const QString last = line.mid(line.lastIndexOf(QRegularExpression(QStringLiteral(R"(\s)"))) + 1);
    const QString first = next.left(next.indexOf(QRegularExpression(QStringLiteral(R"(\s)")))).trimmed();
    if (!linkStart.match(last).hasMatch() || first.contains(QLatin1Char('@')) || first.contains(QStringLiteral("://")))
        return false;
    static const QString structure = QStringLiteral("/?=&#%");
    return runOn.contains(last.back()) ||
        std::any_of(first.begin(), first.end(), [](QChar c) { return structure.contains(c); });
}

// The joined text as the detectors read it: a line break that cut a link is taken out.
QString detectionText(const std::vector<OCRLine>& lines)
{
    QString text;
    for (size_t i = 0; i < lines.size(); ++i) {
        text += lines[i].text;
        if (i + 1 < lines.size() && !linkContinues(lines[i].text, lines[i + 1].text))
            text += QLatin1Char('\n');
    }
    return text;
}

// A link that runs on at the end of a line with nothing after it to continue it is only a part.
bool cutShort(const QString& text, const DataDetector::Match& match)
{
    const qsizetype end = match.start + match.length;
    return match.detection.kind == OCRDetection::Kind::url && match.length > 0 &&
        (end == text.size() || text.at(end) == QLatin1Char('\n')) &&
        QStringLiteral("-_=&%~").contains(text.at(end - 1));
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
        // The recogniser and its helper engines load on their own threads while the user
        // selects, which takes longer than loading them; the helpers are held only around text
        // captures (see TextRecognizer). The program starts the recogniser once it has started;
        // this starts it in case it has not.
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
    const QString text = detectionText(lines);
    for (DataDetector::Match& match : DataDetector::matches(text, region)) {
        if (cutShort(text, match))
            continue;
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
