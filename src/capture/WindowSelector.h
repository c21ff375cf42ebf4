// The window picker: marks every sufficiently large window of other programs on the main screen
// and hands the number of the one the user clicks to the waiting caller, or nothing on Escape.
//
// Calling order: create, await selectWindow(), dismiss(). Main thread. Where windows overlap, a
// click picks the front-most one: its mark lies on top. Translucent where a compositing manager
// runs; elsewhere the picker shows a frozen, lightly dimmed grab of the screen.
#pragma once

#include "base/OneShot.h"
#include "platform/ScreenSource.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace zandrel {

// The mark over one listed window; picks it on mouse release.
class WindowHighlightView : public QWidget {
    Q_OBJECT
public:
    explicit WindowHighlightView(QWidget* parent = nullptr);
    std::uint32_t windowID = 0;
    bool isHovered() const { return m_hovered; }

signals:
    // The primary button was released over the mark: its window is picked.
    void selected(std::uint32_t windowID);

protected:
    void paintEvent(QPaintEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    bool m_hovered = false;
};

// The full-screen view beneath the marks: takes Escape, ignores clicks.
class KeyCaptureView : public QWidget {
    Q_OBJECT
public:
    explicit KeyCaptureView(QWidget* parent = nullptr);
    void setFrozenFrame(QImage frame) { m_frozen = std::move(frame); }

signals:
    void escapePressed();

protected:
    void keyPressEvent(QKeyEvent*) override;
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;

private:
    QImage m_frozen;
};

class WindowSelector {
public:
    explicit WindowSelector(platform::ScreenSource& source);
    ~WindowSelector();
    WindowSelector(const WindowSelector&) = delete;
    WindowSelector& operator=(const WindowSelector&) = delete;

    QCoro::Task<std::optional<std::uint32_t>> selectWindow();
    void dismiss();

    // The windows offered, front to back: on screen, not ours, not desktop elements, wider and
    // higher than 50 points; frames in top-left global points.
    static std::vector<std::pair<std::uint32_t, QRectF>> onScreenWindows(platform::ScreenSource& source);

    QWidget* window() const { return m_window; }
    const std::vector<QPointer<WindowHighlightView>>& windowViews() const { return m_windowViews; }

private:
    QCoro::Task<> presentOverlay();
    void finish(std::optional<std::uint32_t> windowID);

    platform::ScreenSource& m_source;
    QPointer<QWidget> m_window;
    // The screen as the frozen frame showed it; null over the live screen or an unreadable one.
    QImage m_beneath;
    std::vector<QPointer<WindowHighlightView>> m_windowViews;
    std::optional<OneShot<std::optional<std::uint32_t>>::Resolver> m_continuation;
    std::shared_ptr<WindowSelector*> m_self;
};

} // namespace zandrel
