// The short pill that says a text capture ended without text ("No text found", "Capture
// failed"). It floats above other windows on every desktop, never takes the focus, and lets
// every click through to what lies beneath. Main thread.
#pragma once

#include "ocr/OCRLabel.h"

#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>

namespace zandrel {

class EditorSlabView;

class OCRNoticeWindow : public QWidget {
    Q_OBJECT
public:
    explicit OCRNoticeWindow(const QString& message);

    EditorSlabView* slab() const { return m_slab; }
    OCRLabel* messageLabel() const { return m_label; }
    // The slab's size after layout; the window is placed by it.
    QSizeF pillSize() const { return m_pillSize; }

    // Hides the slab with the chrome's fade and runs `completion` 0.16 s later.
    void fadeOut(std::function<void()> completion);

private:
    EditorSlabView* m_slab;
    OCRLabel* m_label;
    QSizeF m_pillSize;
};

} // namespace zandrel
