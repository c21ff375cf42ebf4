// The self-test's "OCR" section: a known two-line text rendered into an image goes through the
// real recogniser and the real delivery to the clipboard and the result panel, is edited and
// copied again through the panel's own text view and Copy button, and an empty recognition is
// shown to leave the clipboard alone and put up the notice instead. Selection and capture are
// bypassed: the fixture stands in for a captured area, and every delivery has no anchor.
//
// The clipboard is read back as another program pastes it, through the display server. Main
// thread.
#pragma once

#include "platform/ClipboardReader.h"
#include "selftest/Report.h"

#include <QImage>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>

namespace zandrel {
class OCRResultPanelController;
class TextRecognizer;
} // namespace zandrel

namespace zandrel::SelfTest {

// The fixture's lines, in order.
QStringList ocrFixtureLines();

// White, 1000 points wide and 92 per line plus 72 high; each line in black 44-point semibold
// system text, 48 points from the left, the lines 92 points apart from the top down.
QImage renderOCRFixture(const QStringList& lines);

// Prints "\nOCR" and runs the section's five checks in order, with the process's recogniser and
// result panel controller.
QCoro::Task<> runOCRSuite(Report& report, std::shared_ptr<platform::ClipboardReader> clipboardReader,
                          TextRecognizer& recognizer, OCRResultPanelController& results);

} // namespace zandrel::SelfTest
