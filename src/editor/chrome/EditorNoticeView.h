// A short notice floating on a slab over the editor, such as a save that could not be written.
// It rises in, stays a few seconds and fades out by itself; it asks nothing and blocks nothing,
// and clicks pass through it.
#pragma once

#include "chrome/EditorSlabView.h"

#include <QString>

class QTimer;

namespace zandrel {

class ChromePassthroughView;

class EditorNoticeView : public EditorSlabView {
    Q_OBJECT
public:
    static constexpr int shownMs = 4000;
    static constexpr double textSize = 12.0;

    explicit EditorNoticeView(QWidget* parent = nullptr);

    QString text() const { return m_text; }
    // Sets the text, sizes the slab to it and shows it for shownMs (restarting the time when
    // already shown).
    void present(const QString& text);

private:
    QString m_text;
    ChromePassthroughView* m_textView;
    QTimer* m_timer;
};

} // namespace zandrel
