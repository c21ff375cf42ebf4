// The one owner of the text-recognition windows on screen (the composition root makes one per
// process): at most one result panel and, apart from it, at most one notice. A new panel replaces the old one at once,
// as a new notice replaces the old notice; neither disturbs the other. The panel stays until it is dismissed or
// replaced; a notice removes itself after 2.4 s. Main thread.
//
// A panel shows its text at once; the links, addresses and numbers in it are found on a worker
// thread of the controller's ("ocr-detect") and shown as chips when found, unless the panel
// has been dismissed or replaced meanwhile.
#pragma once

#include "ocr/OCRLine.h"
#include "ocr/OCRNoticeWindow.h"
#include "ocr/OCRResultPanel.h"

#include "base/SerialQueue.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace zandrel {

class EditorSlabView;

namespace platform {
class WindowManagerHints;
} // namespace platform

class OCRResultPanelController {
public:
    static constexpr int noticeLifetimeMs = 2400;
    // The chrome's hide fade, after which a dismissed window closes.
    static constexpr int closeDelayMs = 160;

    OCRResultPanelController();
    // Closes its panel and notice at once.
    ~OCRResultPanelController();
    OCRResultPanelController(const OCRResultPanelController&) = delete;
    OCRResultPanelController& operator=(const OCRResultPanelController&) = delete;

    // Keeps the windows above every other program's, a focused full-screen one too, and gives the
    // panel the keyboard by a click; the program sets it once. Without it they are stay-on-top
    // windows of the window manager's.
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
    // How long a notice stays, from the next one on: tests that look at one for longer than the
    // user needs to read it keep it up as long as they look.
    void setNoticeLifetime(std::chrono::milliseconds lifetime) { m_noticeLifetime = lifetime; }

    // Closes the panel, or the notice, at once and forgets it (the self-test's way).
    void closePanelNow();
    void closeNoticeNow();

private:
    void expireNotice(OCRNoticeWindow* notice);
    // Before a new window is placed: with the hints, it bypasses the window manager.
    void prepareFloating(QWidget* window) const;
    // Shows a window over every application, on every desktop, cut to its slab where it
    // cannot be translucent.
    void showFloating(QWidget* window, const EditorSlabView* slab, bool focusByClick);
    static void shapeToSlab(QWidget* window, const EditorSlabView* slab);
    // Main thread: the detections of the panel presented as `generation`, if it is still up.
    void detectionsFound(std::uint64_t generation, std::vector<OCRDetection> detections);

    QPointer<OCRResultPanel> m_panel;
    // Counts the panels presented; a panel's detections find it only while it is current.
    std::uint64_t m_generation = 0;
    // Where the current panel was placed, and next to what: when it grows for its chips it is
    // placed again, unless the user has moved it.
    std::optional<QRectF> m_anchor;
    QPoint m_placedAt;
    QPointer<OCRNoticeWindow> m_activeNotice;
    platform::WindowManagerHints* m_hints = nullptr;
    std::chrono::milliseconds m_noticeLifetime{noticeLifetimeMs};
    // Receives the detections and the notices' expiry on the main thread.
    QObject m_context;
    // Made with the first panel; ended with the application, while the detectors' libraries
    // and the application are still there for a job under way (the tray's controller outlives
    // both). Declared last, so destroyed first.
    std::unique_ptr<SerialQueue> m_detector;
};

} // namespace zandrel
