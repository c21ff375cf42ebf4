// The editable text of the result panel: plain text only, no automatic substitutions. Escape
// emits escapePressed; Ctrl+Return is left to the panel, which copies and dismisses; every other key
// edits as in any text field (Return breaks the line).
#pragma once

#include <QTextEdit>

namespace zandrel {

class OCRTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit OCRTextView(const QFont& font, QWidget* parent = nullptr);

    // True for the key that copies the text and dismisses the panel.
    static bool isCopyKey(const QKeyEvent* event);

signals:
    // Escape was pressed in the text; the key goes no further.
    void escapePressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace zandrel
