/*
 * Runs the window picker. selectWindow() stores a one-shot resolver, then presentOverlay() waits
 * for a backdrop of the screen and builds one full-screen content widget. That widget holds a
 * KeyCaptureView for Escape, and a WindowHighlightView mark for each listed window, on top of it.
 * A click on a mark or Escape calls finish(), which resolves the waiting caller once. The
 * callbacks reach the selector only through a weak handle to m_self, so they do nothing once it is
 * destroyed.
 */
#include "capture/WindowSelector.h"

#include "capture/OverlayWindow.h"
#include "capture/ScreenSpace.h"
#include "model/Colors.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include <unistd.h>

namespace zandrel {

// Turns on hover handling so the mark repaints as the pointer enters and leaves it.
WindowHighlightView::WindowHighlightView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_Hover); }

void WindowHighlightView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Every mark is lightened by white at alpha 51 of 255; a hovered mark gets a 30% blue tint
    // over that.
    p.fillRect(rect(), QColor(255, 255, 255, 51));
    if (m_hovered) {
        QColor blue = SystemColors::blue();
        blue.setAlphaF(0.3f);
        p.fillRect(rect(), blue);
    }
    QPen pen(SystemColors::blue(), 3.0);
    pen.setJoinStyle(Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // The outline of the bounds: half the line lies outside and is clipped, as on the platform.
    p.drawRect(QRectF(rect()));
}

void WindowHighlightView::mouseReleaseEvent(QMouseEvent* event)
{
    // The primary button picks; a right or middle click on a mark does nothing.
    if (event->button() == Qt::LeftButton)
        emit selected(windowID);
}

void WindowHighlightView::enterEvent(QEnterEvent*)
{
    m_hovered = true;
    update();
}

void WindowHighlightView::leaveEvent(QEvent*)
{
    m_hovered = false;
    update();
}

// Strong focus lets the view hold the keyboard focus, which Escape needs to reach it.
KeyCaptureView::KeyCaptureView(QWidget* parent) : QWidget(parent) { setFocusPolicy(Qt::StrongFocus); }

void KeyCaptureView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        emit escapePressed();
        return;
    }
    // Other keys go to the base class, which passes them on unhandled.
    QWidget::keyPressEvent(event);
}

void KeyCaptureView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Focus and the keyboard grab are taken once the view is shown, so Escape arrives even before
    // the overlay is the active window.
    setFocus();
    OverlayWindow::grabKeyboard(*this);
}

void KeyCaptureView::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    // With no frozen frame, the dirty area is cleared to transparent with Source mode, so the live
    // screen shows through.
    if (m_frozen.isNull()) {
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(event->rect(), Qt::transparent);
        return;
    }
    // The dirty rectangle is in logical pixels and the source is scaled by the frame's ratio: at
    // ratio 2, dirty (10,10 100×50) reads image pixels (20,20 200×100).
    const QRectF dirty = event->rect();
    const double dpr = m_frozen.devicePixelRatio();
    p.drawImage(dirty, m_frozen, QRectF(dirty.topLeft() * dpr, dirty.size() * dpr));
    // Dims the frozen grab with black at alpha 51.
    p.fillRect(dirty, QColor(0, 0, 0, 51));
}

// m_self holds a pointer to this selector. Callbacks keep only weak copies, which expire when the
// selector and its m_self are destroyed.
WindowSelector::WindowSelector(platform::ScreenSource& source)
    : m_source(source), m_self(std::make_shared<WindowSelector*>(this))
{
}

WindowSelector::~WindowSelector()
{
    // Resolves any waiting selectWindow() with nothing before taking the overlay down, so no
    // caller is left waiting.
    finish(std::nullopt);
    dismiss();
}

std::vector<std::pair<std::uint32_t, QRectF>> WindowSelector::onScreenWindows(platform::ScreenSource& source)
{
    std::vector<std::pair<std::uint32_t, QRectF>> out;
    Result<platform::ShareableContent> content = source.shareableContent();
    if (!content)
        return out;
    const std::int64_t ownPid = ::getpid();
    for (const platform::Window& w : content.value().windows) {
        // Windows that do not name their process are other programs' (ours always can be told).
        if (w.ownerPID && *w.ownerPID == ownPid)
            continue;
        if (w.isDesktopElement)
            continue;
        // Both sides must exceed 50 points, so a window exactly 50 wide is left out.
        if (w.frame.width() > 50 && w.frame.height() > 50)
            out.emplace_back(w.windowID, w.frame);
    }
    return out;
}

QCoro::Task<std::optional<std::uint32_t>> WindowSelector::selectWindow()
{
    OneShot<std::optional<std::uint32_t>> shot;
    // The resolver is stored before the overlay is presented, because presentOverlay() may already
    // call finish() when there is no screen.
    m_continuation = shot.resolver();
    co_await presentOverlay();
    const std::optional<std::uint32_t> result = co_await shot;
    co_return result;
}

QCoro::Task<> WindowSelector::presentOverlay()
{
    std::weak_ptr<WindowSelector*> weak = m_self;
    // The selector may be destroyed while the backdrop is awaited, so expiry is checked before
    // touching members.
    OverlayWindow::Backdrop b = co_await OverlayWindow::backdrop(m_source);
    if (weak.expired())
        co_return;
    if (!b.screen) {
        finish(std::nullopt);
        co_return;
    }
    QScreen* screen = b.screen;
    const bool translucent = b.translucent;
    // This is a reference into the backdrop, so the frozen frame can be moved into the view
    // without a copy.
    std::optional<QImage>& frozen = b.frozen;
    // Listed before the picker is up, so its own window is never among them.
    const auto windows = onScreenWindows(m_source);

    auto* content = new QWidget();
    OverlayWindow::configure(*content, *screen, translucent);
    auto* keys = new KeyCaptureView(content);
    keys->setGeometry(QRect(QPoint(0, 0), screen->geometry().size()));
    if (frozen) {
        // A copy is kept for takeDown(), and the original moves into the view.
        m_beneath = *frozen;
        keys->setFrozenFrame(std::move(*frozen));
    }
    QObject::connect(keys, &KeyCaptureView::escapePressed, keys, [weak] {
        if (auto self = weak.lock())
            (*self)->finish(std::nullopt);
    });
    QScreen* primary = QGuiApplication::primaryScreen();
    const QPointF primaryOrigin = primary ? QPointF(primary->geometry().topLeft()) : QPointF();
    const QPointF contentOrigin = QPointF(screen->geometry().topLeft());
    // Added back to front, so that each mark lies above those of the windows behind it and a
    // click where windows overlap goes to the front-most one.
    for (auto it = windows.rbegin(); it != windows.rend(); ++it) {
        auto* mark = new WindowHighlightView(content);
        // Frames are relative to the primary screen's origin and are moved into content
        // coordinates. With the primary at (0,0) and the content at (1920,0), a frame at x 2000
        // gets its mark at x 80.
        mark->setGeometry(it->second.translated(primaryOrigin - contentOrigin).toAlignedRect());
        mark->windowID = it->first;
        // The mark is the connection's context, so the connection ends when the mark is deleted.
        QObject::connect(mark, &WindowHighlightView::selected, mark, [weak](std::uint32_t id) {
            if (auto self = weak.lock())
                (*self)->finish(id);
        });
        m_windowViews.push_back(mark);
    }
    m_window = content;
    // Focus is noted before the overlay is shown; it is then shown, raised and activated so the
    // keyboard view can take Escape.
    OverlayWindow::noteFocusBefore(*content, m_source);
    content->show();
    content->raise();
    content->activateWindow();
}

void WindowSelector::finish(std::optional<std::uint32_t> windowID)
{
    // Only the first call resolves; the reset makes later clicks or Escape do nothing.
    if (m_continuation)
        m_continuation->resolve(windowID);
    m_continuation.reset();
}

void WindowSelector::dismiss()
{
    OverlayWindow::takeDown(m_window, m_source, false, m_beneath);
    m_window = nullptr;
    m_beneath = QImage();
    // The stored marks are QPointers, so clearing them only drops the references.
    m_windowViews.clear();
}

} // namespace zandrel
