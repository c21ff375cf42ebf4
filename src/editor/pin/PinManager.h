// Pinned images: borderless windows that float above ordinary windows on every desktop and show
// one image scaled to fit, and the single manager that opens them and holds them until closed.
//
// A pinned window opens at its image's point size, shrunk to fit 600 x 500 and never enlarged,
// with its bottom-left corner 100 points right of and above the primary screen's bottom-left
// corner. It is moved by dragging anywhere on it, resized from its edges with its proportions
// kept, and closed with its hover close button or Escape. Unlike the floating cards it takes
// the keyboard when it opens and when it is clicked, so Escape reaches it; closed holding it, it
// gives it back to the window that had it.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QSizeF>
#include <QWidget>

namespace zandrel {

namespace platform {
class WindowManagerHints;
}

class PinManager : public QObject {
    Q_OBJECT
public:
    static constexpr double maxWidth = 600.0;
    static constexpr double maxHeight = 500.0;
    static constexpr double cornerOffset = 100.0;

    // The application's manager is made by the composition root and handed to whatever pins;
    // windows still open when it goes are closed with it.
    PinManager() = default;
    ~PinManager() override;
    PinManager(const PinManager&) = delete;
    PinManager& operator=(const PinManager&) = delete;

    // How pinned windows are kept above every other program's window (a focused full-screen one
    // too) and given the keyboard, and whether they can cast a shadow; set once at launch by the
    // composition root. Without it they are the window manager's stay-on-top windows, on the
    // desktop they opened on, and cast no shadow.
    void setWindowManagerHints(platform::WindowManagerHints* hints) { m_hints = hints; }

    // Opens a pinned window for the image; an image with no area opens nothing.
    void pin(const QImage& image);

    // Every open pinned window, in pinning order.
    QList<QWidget*> pinnedWindows() const;

    // The close button's action: closes the window the sender is in.
    void closePinnedWindow(QWidget* sender);
    // Escape's action: closes the window when it still exists.
    void closePinned(QWidget* window);

    // The content size for an image of the given point size: scaled by the smaller of 600 / w and
    // 500 / h but never above 1, each side rounded half away from zero.
    static QSize contentSize(const QSizeF& imagePointSize);

private:
    void remove(QWidget* window);

    QList<QPointer<QWidget>> m_pinnedWindows;
    platform::WindowManagerHints* m_hints = nullptr;
};

} // namespace zandrel
