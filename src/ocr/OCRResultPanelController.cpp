#include "ocr/OCRResultPanelController.h"

#include "editor/chrome/ChromeMotion.h"
#include "editor/chrome/EditorSlabView.h"
#include "ocr/AnchoredOrigin.h"
#include "ocr/OCRNoticeWindow.h"
#include "ocr/OCRResultContentView.h"
#include "ocr/OCRResultPanel.h"
#include "platform/WindowManagerHints.h"

#include <QTimer>

namespace zandrel {

namespace {

// Where the slab sits in the windows: 18 from the sides, 12 from the top.
const QPointF kSlabMargins(18, 12);

// Closes a window and frees it once the event loop is back: a window closed from its own
// button's handler must outlive that handler.
void closeAndRelease(QWidget* window)
{
    if (!window)
        return;
    window->close();
    window->deleteLater();
}

} // namespace

OCRResultPanelController& OCRResultPanelController::shared()
{
    static OCRResultPanelController instance;
    return instance;
}

void OCRResultPanelController::showFloating(QWidget* window)
{
    if (m_hints) {
        window->winId();
        m_hints->showOnAllDesktops(window->windowHandle());
    }
    window->show();
    window->raise();
}

void OCRResultPanelController::present(const std::vector<OCRLine>& lines, std::optional<QRectF> anchor)
{
    if (m_panel) {
        OCRResultPanel* old = m_panel;
        m_panel = nullptr;
        closeAndRelease(old);
    }
    auto* panel = new OCRResultPanel(lines);
    panel->onDismiss = [] { OCRResultPanelController::shared().dismiss(); };
    EditorSlabView* slab = panel->resultContent()->slab();
    panel->move(anchoredOrigin(anchor, slab->size(), kSlabMargins).toPoint());
    m_panel = panel;
    showFloating(panel);
    setShown(slab, true);
}

void OCRResultPanelController::dismiss()
{
    if (!m_panel)
        return;
    QPointer<OCRResultPanel> panel = m_panel.data();
    m_panel = nullptr;
    setShown(panel->resultContent()->slab(), false);
    QTimer::singleShot(closeDelayMs, [panel] { closeAndRelease(panel); });
}

void OCRResultPanelController::showNotice(const QString& message, std::optional<QRectF> anchor)
{
    closeNoticeNow();
    auto* notice = new OCRNoticeWindow(message);
    notice->move(anchoredOrigin(anchor, notice->pillSize(), kSlabMargins).toPoint());
    m_activeNotice = notice;
    showFloating(notice);
    setShown(notice->slab(), true);
    QPointer<OCRNoticeWindow> weak = notice;
    QTimer::singleShot(noticeLifetimeMs, [weak] {
        if (weak)
            OCRResultPanelController::shared().expireNotice(weak);
    });
}

void OCRResultPanelController::expireNotice(OCRNoticeWindow* notice)
{
    // A newer notice has closed this one already and owns the slot.
    if (m_activeNotice != notice)
        return;
    m_activeNotice = nullptr;
    QPointer<OCRNoticeWindow> weak = notice;
    notice->fadeOut([weak] { closeAndRelease(weak); });
}

void OCRResultPanelController::closePanelNow()
{
    OCRResultPanel* panel = m_panel;
    m_panel = nullptr;
    closeAndRelease(panel);
}

void OCRResultPanelController::closeNoticeNow()
{
    OCRNoticeWindow* notice = m_activeNotice;
    m_activeNotice = nullptr;
    closeAndRelease(notice);
}

} // namespace zandrel
