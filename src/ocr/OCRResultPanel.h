// The floating window of the result panel: frameless, above other windows, on every desktop,
// shown without taking the keyboard from the application the user works in. A click in it
// gives it the focus like any window, so the text can be edited; Escape dismisses it and
// Ctrl+Return copies the text and dismisses it. Main thread.
#pragma once

#include "ocr/OCRDetection.h"
#include "ocr/OCRLine.h"

#include <QWidget>

#include <vector>

namespace zandrel {

class OCRResultContentView;

class OCRResultPanel : public QWidget {
    Q_OBJECT
public:
    explicit OCRResultPanel(const std::vector<OCRLine>& lines);

    bool constructedOnMainThread() const { return m_constructedOnMainThread; }
    OCRResultContentView* resultContent() const { return m_resultContent; }

    // Shows the chips of the detections found in the text (see OCRResultContentView) and sizes
    // the window to its grown content.
    void showDetections(std::vector<OCRDetection> detections);

signals:
    // Escape, Copy or the close glyph asks for the panel to go; its controller dismisses it.
    void dismissRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    const bool m_constructedOnMainThread;
    OCRResultContentView* m_resultContent;
};

} // namespace zandrel
