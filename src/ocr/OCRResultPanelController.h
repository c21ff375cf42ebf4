// The one owner of the text-recognition windows on screen: at most one result panel and, apart
// from it, at most one notice. A new panel replaces the old one at once, as a new notice
// replaces the old notice; neither disturbs the other. The panel stays until it is dismissed or
// replaced; a notice removes itself after 2.4 s. Main thread.
#pragma once

#include "ocr/OCRLine.h"
#include "ocr/OCRNoticeWindow.h"
#include "ocr/OCRResultPanel.h"

#include <QPointer>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

namespace zandrel {

namespace platform {
class WindowManagerHints;
} // namespace platform

class OCRResultPanelController {
public:
    static constexpr int noticeLifetimeMs = 2400;
    // The chrome's hide fade, after which a dismissed window closes.
    static constexpr int closeDelayMs = 160;

    static OCRResultPanelController& shared();

    // Asks the window manager to keep the windows on every desktop; the program sets it once.
    void setWindowManagerHints(platform::WindowManagerHints* hints) { m_hints = hints; }

    // The panel on screen, or null.
    OCRResultPanel* panel() const { return m_panel; }
    // The notice on screen, or null.
    OCRNoticeWindow* activeNotice() const { return m_activeNotice; }

    // Replaces any panel with a new one for these lines, next to `anchor` (Qt's global
    // coordinates) or centred on the main screen.
    void present(const std::vector<OCRLine>& lines, std::optional<QRectF> anchor);
    // Fades the panel out and closes it; nothing without one.
    void dismiss();

    // Replaces any notice with a new one next to `anchor` and removes it after 2.4 s.
    void showNotice(const QString& message, std::optional<QRectF> anchor);

    // Closes the panel, or the notice, at once and forgets it (the self-test's way).
    void closePanelNow();
    void closeNoticeNow();

private:
    OCRResultPanelController() = default;
    void expireNotice(OCRNoticeWindow* notice);
    void showFloating(QWidget* window);

    QPointer<OCRResultPanel> m_panel;
    QPointer<OCRNoticeWindow> m_activeNotice;
    platform::WindowManagerHints* m_hints = nullptr;
};

} // namespace zandrel
