// The editable text of the result panel: plain text only, no automatic substitutions. Escape
// runs onEscape; Ctrl+Return is left to the panel, which copies and dismisses; every other key
// edits as in any text field (Return breaks the line).
#pragma once

#include <QTextEdit>

#include <functional>

namespace zandrel {

class OCRTextView : public QTextEdit {
    Q_OBJECT
public:
    explicit OCRTextView(const QFont& font, QWidget* parent = nullptr);

    std::function<void()> onEscape;

    // True for the key that copies the text and dismisses the panel.
    static bool isCopyKey(const QKeyEvent* event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

} // namespace zandrel
