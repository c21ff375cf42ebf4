// The operations over recognised lines that the text capture, the result panel and the
// self-test share: the text as copied, the uncertain lines, and the links, e-mail addresses and
// phone numbers in them. None keeps state; the result panel detects links off the main thread.
#pragma once

#include "ocr/OCRDetection.h"
#include "ocr/OCRLine.h"

#include <QString>

#include <vector>

namespace zandrel::OCRText {

// The texts joined by single line feeds, none after the last.
QString joinedText(const std::vector<OCRLine>& lines);
// Positions of the lines below the low-confidence threshold, ascending.
std::vector<int> lowConfidenceIndices(const std::vector<OCRLine>& lines);
// At most `limit` links, e-mail addresses and phone numbers of the joined text, in text
// order, each once. The phone region is the system locale's.
std::vector<OCRDetection> detectLinks(const std::vector<OCRLine>& lines, int limit);
std::vector<OCRDetection> detectLinks(const std::vector<OCRLine>& lines, int limit, const QString& region);

// A line is uncertain below this confidence, compared in single precision.
constexpr float lowConfidenceThreshold = 0.8f;

} // namespace zandrel::OCRText
