/*
 * Hosts a pinned image in a frameless, translucent top-level window that can add a blurred shadow
 * margin around its content. The content view fills the area inside that margin, and the window
 * filters its mouse events. A press on the edge band starts a resize that keeps proportions;
 * elsewhere it starts a move, done by the window manager or by the window itself. Moves without a
 * button set the resize cursors. contentFrame and setContentFrame convert between the image's
 * frame and the larger window geometry.
 */
#include "editor/pin/PinnedWindow.h"

#include "editor/pin/PinnedContentView.h"
#include "model/ImageCompositor.h"
#include "platform/WindowManagerHints.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace zandrel {

PinnedWindow::PinnedWindow(PinnedContentView* content, const QSizeF& aspect)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_content(content),
      m_aspect(aspect)
{
    setAttribute(Qt::WA_TranslucentBackground, true);
    setMouseTracking(true);
    content->setParent(this);
    content->setGeometry(rect());
    // Mouse events reach the window through the content view, which fills it.
    content->installEventFilter(this);
}

void PinnedWindow::setWindowManagerHints(platform::WindowManagerHints* hints)
{
    m_hints = hints;
    updateInputRegion();
}

void PinnedWindow::updateInputRegion()
{
    // The shape is the native window's, so it waits for one; it follows every resize.
    if (m_hints && windowHandle() && testAttribute(Qt::WA_WState_Created))
        m_hints->setInputRegion(windowHandle(), QRegion(inputRect()));
}

void PinnedWindow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The content follows inputRect on every resize, keeping it inside the shadow margin.
    m_content->setGeometry(inputRect());
    updateInputRegion();
}

void PinnedWindow::setShadowed(bool shadowed)
{
    if (shadowed == m_shadowed)
        return;
    // The content frame is read before the flag changes, so reapplying it grows or shrinks the
    // window by the margins while the image stays put on screen.
    const QRect content = contentFrame();
    m_shadowed = shadowed;
    m_shadow = QImage();
    setContentFrame(content);
    m_content->setGeometry(inputRect());
    updateInputRegion();
    update();
}

QMargins PinnedWindow::shadowMargins() const
{
    // When shadowed, the window is 2 times shadowReach wider and taller than the content frame.
    return m_shadowed ? QMargins(shadowReach, shadowReach, shadowReach, shadowReach) : QMargins();
}

QRect PinnedWindow::contentFrame() const { return geometry().marginsRemoved(shadowMargins()); }

void PinnedWindow::setContentFrame(const QRect& frame) { setGeometry(frame.marginsAdded(shadowMargins())); }

void PinnedWindow::paintEvent(QPaintEvent*)
{
    if (!m_shadowed)
        return;
    // The shadow is rebuilt only when it is missing or the window size has changed since the last
    // build.
    if (m_shadow.isNull() || m_shadowSize != size()) {
        m_shadowSize = size();
        // The image's own alpha, where it is drawn and moved by the offset, in black at the
        // shadow's opacity, then blurred: transparent parts of the image cast nothing.
        QImage silhouette(size(), QImage::Format_ARGB32_Premultiplied);
        silhouette.fill(Qt::transparent);
        {
            QPainter p(&silhouette);
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            // imageRect is in the content's coordinates, so adding the content's position and the
            // style offset places the silhouette in window coordinates.
            p.drawImage(m_content->imageRect().translated(m_content->pos() + shadowStyle.offset), m_content->image());
            // SourceIn keeps the drawn alpha while replacing the colour with black at the shadow
            // alpha.
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(silhouette.rect(), QColor::fromRgbF(0, 0, 0, static_cast<float>(shadowStyle.alpha)));
        }
        // The reach holds three sigmas, so the blur's replicated edges are transparent.
        m_shadow = ImageCompositor::blurred(silhouette, shadowStyle.blur / 2.0).value_or(QImage());
    }
    // A failed blur leaves a null image, and then nothing is painted.
    if (m_shadow.isNull())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(rect(), m_shadow);
}

void PinnedWindow::closeEvent(QCloseEvent* event)
{
    QWidget::closeEvent(event);
    // closed is emitted only for an accepted close, so an ignored close emits nothing.
    if (event->isAccepted())
        emit closed();
}

Qt::Edges PinnedWindow::edgesAt(const QPoint& p) const
{
    // p is in the content view's coordinates: the band lies along the image, not the shadow.
    Qt::Edges edges;
    // A point within resizeBand of a corner sets two edges, which the cursor and resize code treat
    // as a diagonal.
    if (p.x() < resizeBand)
        edges |= Qt::LeftEdge;
    if (p.x() >= m_content->width() - resizeBand)
        edges |= Qt::RightEdge;
    if (p.y() < resizeBand)
        edges |= Qt::TopEdge;
    if (p.y() >= m_content->height() - resizeBand)
        edges |= Qt::BottomEdge;
    return edges;
}

QRect PinnedWindow::resizedFrame(const QRect& start, Qt::Edges edges, const QPoint& startPointer, const QPoint& pointer,
                                 const QSizeF& aspect)
{
    // A degenerate aspect falls back to square rather than dividing by zero.
    const double ratio = aspect.width() > 0 && aspect.height() > 0 ? aspect.width() / aspect.height() : 1.0;
    const QPoint d = pointer - startPointer;
    double w = start.width();
    double h = start.height();
    if (edges & Qt::RightEdge)
        w = start.width() + d.x();
    if (edges & Qt::LeftEdge)
        w = start.width() - d.x();
    if (edges & Qt::BottomEdge)
        h = start.height() + d.y();
    if (edges & Qt::TopEdge)
        h = start.height() - d.y();

    const bool horizontal = edges & (Qt::LeftEdge | Qt::RightEdge);
    const bool vertical = edges & (Qt::TopEdge | Qt::BottomEdge);
    // The axis that moved furthest leads; the other follows the proportions.
    bool widthLeads = horizontal;
    if (horizontal && vertical)
        widthLeads = std::abs(w / start.width() - 1.0) >= std::abs(h / start.height() - 1.0);
    if (widthLeads)
        h = w / ratio;
    else
        w = h * ratio;

    // minimumSide bounds the shorter side: a 2:1 aspect sets the minimum width to twice
    // minimumSide, while a tall aspect keeps the width at minimumSide and the height above it.
    const double minW = ratio >= 1.0 ? minimumSide * ratio : minimumSide;
    if (w < minW) {
        w = minW;
        h = w / ratio;
    }
    const int width = static_cast<int>(std::round(w));
    const int height = static_cast<int>(std::round(h));
    // The edges not dragged stay where they were.
    const int left = edges & Qt::LeftEdge ? start.right() + 1 - width : start.left();
    const int top = edges & Qt::TopEdge ? start.bottom() + 1 - height : start.top();
    return QRect(left, top, width, height);
}

bool PinnedWindow::handleMouse(QEvent* event)
{
    auto* me = static_cast<QMouseEvent*>(event);
    const QPoint global = me->globalPosition().toPoint();
    const QPoint local = m_content->mapFromGlobal(global);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        if (me->button() != Qt::LeftButton)
            return false;
        // Edges, pointer and frame are taken once at press time, and each move is computed from
        // them, so rounding does not accumulate.
        m_edges = edgesAt(local);
        m_pressPointer = global;
        m_pressFrame = contentFrame();
        // A window that bypasses the window manager moves itself: the manager ignores a move
        // request for it, though Qt reports the request sent.
        const bool managed = !(windowFlags() & Qt::X11BypassWindowManagerHint);
        if (m_edges) {
            m_drag = Drag::resize;
        } else if (managed && windowHandle() && windowHandle()->startSystemMove()) {
            // The window manager moves it; nothing more to track.
            m_drag = Drag::none;
        } else {
            m_drag = Drag::move;
        }
        // The press is consumed in every mode, so the content view never receives it.
        return true;
    }
    case QEvent::MouseMove:
        if (m_drag == Drag::move) {
            setContentFrame(m_pressFrame.translated(global - m_pressPointer));
            return true;
        }
        if (m_drag == Drag::resize) {
            setContentFrame(resizedFrame(m_pressFrame, m_edges, m_pressPointer, global, m_aspect));
            return true;
        }
        // Cursor feedback happens only when no left button is held, and the event still goes on to
        // the content.
        if (!(me->buttons() & Qt::LeftButton)) {
            const Qt::Edges edges = edgesAt(local);
            if ((edges & Qt::LeftEdge && edges & Qt::TopEdge) || (edges & Qt::RightEdge && edges & Qt::BottomEdge))
                setCursor(Qt::SizeFDiagCursor);
            else if ((edges & Qt::RightEdge && edges & Qt::TopEdge) || (edges & Qt::LeftEdge && edges & Qt::BottomEdge))
                setCursor(Qt::SizeBDiagCursor);
            else if (edges & (Qt::LeftEdge | Qt::RightEdge))
                setCursor(Qt::SizeHorCursor);
            else if (edges & (Qt::TopEdge | Qt::BottomEdge))
                setCursor(Qt::SizeVerCursor);
            else
                unsetCursor();
        }
        return false;
    case QEvent::MouseButtonRelease:
        // A release ends a tracked drag and is consumed; with no drag, as after a system move, it
        // passes through.
        if (me->button() == Qt::LeftButton && m_drag != Drag::none) {
            m_drag = Drag::none;
            return true;
        }
        return false;
    default:
        return false;
    }
}

bool PinnedWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_content) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        case QEvent::MouseButtonRelease:
            if (handleMouse(event))
                return true;
            break;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace zandrel
