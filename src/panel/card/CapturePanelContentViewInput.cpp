// The card's input: pointer hover, clicks, the drag-out with its file, swipes and the buttons.
#include "panel/card/CapturePanelContentView.h"

#include "base/Geometry.h"
#include "panel/card/CardDragFile.h"
#include "panel/card/CardThumbnailView.h"
#include "panel/card/GlassActionButton.h"

#include <QCoreApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>

namespace zandrel {

namespace {

constexpr double flashPointSize = 12.5;
// How long a finished drag still answers the dropped program's requests for its data.
constexpr int dragDataLifetimeMs = 60'000;

} // namespace

namespace {

// The card that took the last press, so that the second press of a double click acts only on
// the card that took the first.
QPointer<CapturePanelContentView>& lastPressedCard()
{
    static QPointer<CapturePanelContentView> card;
    return card;
}

} // namespace

bool CapturePanelContentView::takesSecondPress() const { return !m_leaving && lastPressedCard() == this; }

bool CapturePanelContentView::eventFilter(QObject* watched, QEvent* event)
{
    // The buttons: a press marks this card; the second press of a double click that began
    // elsewhere (on a card that has left, whose neighbour slid under the pointer) is dropped.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick) {
        if (std::find(m_buttons.begin(), m_buttons.end(), watched) != m_buttons.end()) {
            if (event->type() == QEvent::MouseButtonDblClick && !takesSecondPress())
                return true;
            lastPressedCard() = this;
        }
    }
    // The card's own rectangle is the hover area: entering one of its buttons does not leave it.
    if (watched == m_assembly && (event->type() == QEvent::Enter || event->type() == QEvent::Leave)) {
        const bool hovered = event->type() == QEvent::Enter;
        setHovered(hovered, true);
        emit hoverChanged(hovered);
    }
    return QWidget::eventFilter(watched, event);
}

void CapturePanelContentView::mousePressEvent(QMouseEvent* event)
{
    // Only the primary button acts on a card, as everywhere else; a card on its way out takes
    // nothing, and the transparent margin takes no clicks.
    if (m_leaving || event->button() != Qt::LeftButton ||
        !Geometry::containsPoint(QRectF(m_assembly->geometry()), event->position())) {
        event->ignore();
        return;
    }
    lastPressedCard() = this;
    m_mouseDown = event->scenePosition();
    m_dragStarted = false;
    event->accept();
}

void CapturePanelContentView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click counts only on the card that took the first (and
    // still stays). The first click usually opened the editor and sent the card away, and this
    // press may have landed on another card sliding into the freed place: it must not open that
    // one too.
    if (!takesSecondPress()) {
        event->accept();
        m_mouseDown.reset();
        return;
    }
    mousePressEvent(event);
}

void CapturePanelContentView::mouseMoveEvent(QMouseEvent* event)
{
    if (m_leaving || !m_mouseDown || m_dragStarted)
        return;
    const QPointF d = event->scenePosition() - *m_mouseDown;
    if (d.x() * d.x() + d.y() * d.y() <= dragThreshold * dragThreshold)
        return;
    m_dragStarted = true;
    beginDrag();
}

void CapturePanelContentView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    event->accept();
    const bool click = m_mouseDown && !m_dragStarted && !m_leaving;
    m_mouseDown.reset();
    if (click)
        emit openRequested();
}

void CapturePanelContentView::setLeaving()
{
    m_leaving = true;
    m_mouseDown.reset();
    // Its buttons go deaf with it.
    m_assembly->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void CapturePanelContentView::wheelEvent(QWheelEvent* event)
{
    // Scrolling over a card never reaches what lies beneath it.
    event->accept();
    const std::optional<int> direction = m_swipe.feed(
        static_cast<qint64>(event->timestamp()), SwipeGesture::fingerTravel(*event), SwipeGesture::phaseOf(*event));
    if (direction)
        emit swipeRequested(*direction);
}

// --- Drag-out ----------------------------------------------------------------------------------

void CapturePanelContentView::dragFileWritten(qint64 bytes)
{
    m_captureByteCount = bytes;
    updateCaption();
}

std::optional<QString> CapturePanelContentView::dragFileURLForDrag() { return m_dragFile->fileForDrag(); }

void CapturePanelContentView::beginDrag()
{
    // Without a file there is nothing to drag, and nothing is said.
    const std::optional<QString> file = dragFileURLForDrag();
    if (!file)
        return;
    // From here another program may hold the file's name: it stays after the card.
    m_dragFile->handedOut();
    auto* mime = new QMimeData();
    mime->setUrls({QUrl::fromLocalFile(*file)});
    // The drag outlives the card: under X11 the program that took the drop asks for the file's
    // address after exec() has returned, when the card may already be gone, and a drag deleted
    // by then answers with nothing. It is kept for a while and then let go.
    auto* drag = new QDrag(QCoreApplication::instance());
    drag->setMimeData(mime);

    // The card's thumbnail, at the size and place it has on the card, follows the pointer.
    const QRectF frame = Geometry::flipped(cardFrame(), height());
    if (const auto& sharp = m_thumbHolder->sharpImage(); sharp && frame.width() >= 1 && frame.height() >= 1) {
        const double ratio = devicePixelRatioF();
        QPixmap pixmap = QPixmap::fromImage(
            sharp->scaled((frame.size() * ratio).toSize(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
        pixmap.setDevicePixelRatio(ratio);
        drag->setPixmap(pixmap);
        const QPointF press = m_mouseDown.value_or(frame.center());
        drag->setHotSpot((press - frame.topLeft()).toPoint());
    }

    emit dragBegan();
    QPointer<CapturePanelContentView> self(this);
    m_inDragSession = true;
    const Qt::DropAction result = drag->exec(Qt::CopyAction);
    // A drop on one of our own windows has a target here; it counts as none.
    const bool ownWindow = drag->target() != nullptr;
    QTimer::singleShot(dragDataLifetimeMs, drag, &QObject::deleteLater);
    if (!self)
        return;
    m_inDragSession = false;
    m_mouseDown.reset();
    emit dragEnded(ownWindow ? Qt::IgnoreAction : result);
    if (self)
        emit dragSessionEnded();
}

// --- Buttons -----------------------------------------------------------------------------------

void CapturePanelContentView::flash(GlassActionButton* button)
{
    if (button)
        button->flashSymbol(QStringLiteral("checkmark"), flashPointSize, QStringLiteral("Done"), flashMs);
}

void CapturePanelContentView::confirmSaved() { flash(m_buttons[1]); }

void CapturePanelContentView::copyClicked()
{
    emit copyRequested();
    flash(m_buttons[0]);
}

void CapturePanelContentView::saveClicked() { emit saveRequested(); }

void CapturePanelContentView::annotateClicked() { emit annotateRequested(); }

void CapturePanelContentView::pinClicked() { emit pinRequested(); }

void CapturePanelContentView::closeClicked() { emit closeRequested(); }

} // namespace zandrel
