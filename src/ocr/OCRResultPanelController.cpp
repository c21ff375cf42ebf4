#include "ocr/OCRResultPanelController.h"

#include "chrome/ChromeMotion.h"
#include "chrome/EditorSlabView.h"
#include "chrome/WindowShape.h"
#include "ocr/AnchoredOrigin.h"
#include "ocr/OCRNoticeWindow.h"
#include "ocr/OCRResultContentView.h"
#include "ocr/OCRResultPanel.h"
#include "ocr/OCRText.h"
#include "platform/WindowManagerHints.h"

#include <QCoreApplication>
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

OCRResultPanelController::OCRResultPanelController()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        const auto end = [this] { m_detector.reset(); };
        QObject::connect(app, &QCoreApplication::aboutToQuit, &m_context, end);
        QObject::connect(app, &QObject::destroyed, &m_context, end);
    }
}

OCRResultPanelController::~OCRResultPanelController()
{
    closePanelNow();
    closeNoticeNow();
}

void OCRResultPanelController::prepareFloating(QWidget* window) const
{
    // A window manager keeps even its stay-on-top windows under a focused full-screen window;
    // the hints keep one that bypasses it above that too.
    if (m_hints)
        window->setWindowFlag(Qt::X11BypassWindowManagerHint);
}

void OCRResultPanelController::showFloating(QWidget* window, const EditorSlabView* slab, bool focusByClick)
{
    if (m_hints) {
        window->winId();
        using Focus = platform::WindowManagerHints::KeyboardFocus;
        m_hints->keepAbove(window->windowHandle(), focusByClick ? Focus::byClick : Focus::never);
        // Without a compositing manager the translucent margins and rounded-off corners would
        // show black: the window is cut to its slab, as the cards are.
        if (!m_hints->compositingActive(window->windowHandle()))
            shapeToSlab(window, slab);
    }
    window->show();
    window->raise();
}

void OCRResultPanelController::shapeToSlab(QWidget* window, const EditorSlabView* slab)
{
    window->setMask(roundedWindowShape(window->size(), QRectF(slab->geometry()), slab->radius()));
}

void OCRResultPanelController::present(const std::vector<OCRLine>& lines, std::optional<QRectF> anchor)
{
    if (m_panel) {
        OCRResultPanel* old = m_panel;
        m_panel = nullptr;
        closeAndRelease(old);
    }
    auto* panel = new OCRResultPanel(lines);
    prepareFloating(panel);
    QObject::connect(panel, &OCRResultPanel::dismissRequested, &m_context, [this] { dismiss(); });
    EditorSlabView* slab = panel->resultContent()->slab();
    m_anchor = anchor;
    m_placedAt = anchoredOrigin(anchor, slab->size(), kSlabMargins).toPoint();
    panel->move(m_placedAt);
    m_panel = panel;
    // The text is there to be edited: a click in it takes the keyboard.
    showFloating(panel, slab, true);
    setShown(slab, true);

    // Off the main thread: on a long text the detectors would hold up the tray.
    const std::uint64_t generation = ++m_generation;
    if (!m_detector)
        m_detector = std::make_unique<SerialQueue>(QStringLiteral("ocr-detect"));
    m_detector->async([this, generation, lines] {
        std::vector<OCRDetection> detections = OCRText::detectLinks(lines, OCRResultContentView::chipLimit);
        QMetaObject::invokeMethod(
            &m_context,
            [this, generation, detections = std::move(detections)]() mutable {
                detectionsFound(generation, std::move(detections));
            },
            Qt::QueuedConnection);
    });
}

void OCRResultPanelController::detectionsFound(std::uint64_t generation, std::vector<OCRDetection> detections)
{
    // Dismissed, closed or replaced meanwhile: these chips belong to no panel on screen.
    if (generation != m_generation || !m_panel)
        return;
    OCRResultPanel* panel = m_panel;
    const bool moved = panel->pos() != m_placedAt;
    panel->showDetections(std::move(detections));
    if (!panel->mask().isEmpty())
        shapeToSlab(panel, panel->resultContent()->slab());
    if (!moved) {
        m_placedAt = anchoredOrigin(m_anchor, panel->resultContent()->slab()->size(), kSlabMargins).toPoint();
        panel->move(m_placedAt);
    }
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
    prepareFloating(notice);
    notice->move(anchoredOrigin(anchor, notice->pillSize(), kSlabMargins).toPoint());
    m_activeNotice = notice;
    showFloating(notice, notice->slab(), false);
    setShown(notice->slab(), true);
    QPointer<OCRNoticeWindow> weak = notice;
    QTimer::singleShot(m_noticeLifetime, &m_context, [this, weak] {
        if (weak)
            expireNotice(weak);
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
