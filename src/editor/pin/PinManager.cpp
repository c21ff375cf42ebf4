#include "editor/pin/PinManager.h"

#include "base/Geometry.h"
#include "base/Image.h"
#include "chrome/ChromeMotion.h"
#include "editor/pin/PinnedCloseButton.h"
#include "editor/pin/PinnedContentView.h"
#include "editor/pin/PinnedWindow.h"
#include "platform/WindowManagerHints.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>

namespace zandrel {

PinManager::~PinManager()
{
    for (const QPointer<QWidget>& w : m_pinnedWindows)
        delete w.data();
}

QSize PinManager::contentSize(const QSizeF& s)
{
    if (!(s.width() > 0) || !(s.height() > 0))
        return {};
    const double scale = std::min({maxWidth / s.width(), maxHeight / s.height(), 1.0});
    return QSize(static_cast<int>(Geometry::roundHalfAway(s.width() * scale)),
                 static_cast<int>(Geometry::roundHalfAway(s.height() * scale)));
}

void PinManager::pin(const QImage& image)
{
    const QSizeF points = pointSize(image);
    const QSize size = contentSize(points);
    if (size.isEmpty())
        return;

    auto* content = new PinnedContentView(image);
    auto* window = new PinnedWindow(content, points);
    window->setWindowTitle(QStringLiteral("Zandrel"));

    // The image's shadow where a compositing manager can blend it (the question needs the
    // native window). With the hints the window bypasses the window manager, which keeps even its
    // stay-on-top windows under a focused full-screen window, and the hints keep it above.
    if (m_hints) {
        window->setWindowFlag(Qt::X11BypassWindowManagerHint);
        window->winId();
        m_hints->keepAbove(window->windowHandle(), platform::WindowManagerHints::KeyboardFocus::byClick);
        window->setShadowed(m_hints->compositingActive(window->windowHandle()));
        window->setWindowManagerHints(m_hints);
    }
    // The image's bottom-left corner 100 points right of and above the primary screen's
    // bottom-left corner.
    const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->geometry() : QRect();
    window->setContentFrame(QRect(screen.left() + static_cast<int>(cornerOffset),
                                  screen.top() + screen.height() - static_cast<int>(cornerOffset) - size.height(),
                                  size.width(), size.height()));

    auto* closeButton = new PinnedCloseButton();
    content->setCloseButton(closeButton);
    setAlphaValue(closeButton, 0.0);
    connect(closeButton, &QAbstractButton::clicked, this, [this, closeButton] { closePinnedWindow(closeButton); });

    // The content lives inside the window, so the window is there whenever Escape arrives.
    connect(content, &PinnedContentView::escapePressed, this, [this, window] { closePinned(window); });

    // Whatever closes the window (its button, Escape, the window manager), it leaves the list.
    connect(window, &PinnedWindow::closed, this, [this, window] { remove(window); });

    m_pinnedWindows.append(window);
    window->show();
    window->raise();
    if (m_hints)
        m_hints->takeKeyboardFocus(window->windowHandle());
    else
        window->activateWindow();
    content->setFocus(Qt::ActiveWindowFocusReason);
}

QList<QWidget*> PinManager::pinnedWindows() const
{
    QList<QWidget*> windows;
    for (const QPointer<QWidget>& w : m_pinnedWindows) {
        if (w)
            windows.append(w.data());
    }
    return windows;
}

void PinManager::closePinnedWindow(QWidget* sender)
{
    if (!sender)
        return;
    if (QWidget* window = sender->window(); window && window != sender)
        closePinned(window);
}

void PinManager::closePinned(QWidget* window)
{
    if (window)
        window->close();
}

void PinManager::remove(QWidget* window)
{
    m_pinnedWindows.removeIf([window](const QPointer<QWidget>& w) { return !w || w.data() == window; });
    window->deleteLater();
}

} // namespace zandrel
