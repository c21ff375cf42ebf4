// The card's input: pointer hover, clicks, the drag-out with its file, swipes and the buttons.
#include "panel/card/CapturePanelContentView.h"

#include "base/Geometry.h"
#include "base/ImageEncoder.h"
#include "panel/card/CapturePanelActionHandler.h"
#include "panel/card/CardThumbnailView.h"
#include "panel/card/DragExport.h"
#include "panel/card/GlassActionButton.h"

#include <QCoreApplication>
#include <QDrag>
#include <QFileInfo>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QThreadPool>
#include <QTimer>
#include <QUrl>
#include <QWheelEvent>

#include <algorithm>

namespace zandrel {

namespace {

// The flying distance of a swipe beyond the window's own width.
constexpr double swipeExtra = 14.0 + 48.0;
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
        CapturePanel* p = panel();
        if (CapturePanelActionHandler* h = handler(); h && p)
            h->panelHoverChanged(hovered, p);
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
    if (!click)
        return;
    CapturePanel* p = panel();
    if (CapturePanelActionHandler* h = handler(); h && p)
        h->openCapture(m_image, p);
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
    CapturePanel* p = panel();
    if (!direction || !p)
        return;
    const double offset = (p->frame().width() + swipeExtra) * *direction;
    if (CapturePanelActionHandler* h = handler())
        h->swipeDismiss(p, offset);
}

// --- Drag-out ----------------------------------------------------------------------------------

namespace {

// The capture's own bytes when the card was handed them: a capture is encoded once, for its
// history file, the clipboard and this file alike.
std::optional<QByteArray> pngOf(const QImage& image, const QByteArray& given)
{
    if (!given.isEmpty())
        return given;
    Result<QByteArray> png = ImageEncoder::encode(image, ImageEncoder::Format::png);
    return png ? std::optional<QByteArray>(std::move(png.value())) : std::nullopt;
}

} // namespace

void CapturePanelContentView::writeDragFile()
{
    if (!m_dragFileClaim || m_image.isNull())
        return;
    QPointer<CapturePanelContentView> self(this);
    QThreadPool::globalInstance()->start([self, image = m_image, given = m_png, claim = m_dragFileClaim] {
        qint64 bytes = -1;
        claim->write([&] {
            const std::optional<QByteArray> png = pngOf(image, given);
            if (png && DragExport::writeFile(claim->path(), *png))
                bytes = png->size();
            return bytes >= 0;
        });
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, bytes] {
                if (!self)
                    return;
                if (bytes >= 0)
                    self->dragFileWritten(bytes);
                emit self->dragFileWriteFinished(bytes >= 0);
            },
            Qt::QueuedConnection);
    });
}

void CapturePanelContentView::dragFileWritten(qint64 bytes)
{
    m_dragFileReady = true;
    m_captureByteCount = bytes;
    updateCaption();
}

std::optional<QString> CapturePanelContentView::dragFileURLForDrag()
{
    if (!m_dragFileDestination)
        return std::nullopt;
    // A file removed behind the card's back (a cleaner of the runtime folder, a user) is written
    // again rather than handed out missing.
    if (m_dragFileReady && QFileInfo::exists(*m_dragFileDestination))
        return m_dragFileDestination;
    const std::optional<QByteArray> png = pngOf(m_image, m_png);
    if (!png || !DragExport::writeFile(*m_dragFileDestination, *png))
        return std::nullopt;
    dragFileWritten(png->size());
    return m_dragFileDestination;
}

void CapturePanelContentView::beginDrag()
{
    // Without a file there is nothing to drag, and nothing is said.
    const std::optional<QString> file = dragFileURLForDrag();
    if (!file)
        return;
    CapturePanel* p = panel();
    if (!p)
        return;
    // From here another program may hold the file's name: it stays after the card.
    if (m_dragFileClaim)
        m_dragFileClaim->handedOut();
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

    if (CapturePanelActionHandler* h = handler())
        h->dragBegan(p);
    QPointer<CapturePanelContentView> self(this);
    QPointer<CapturePanel> window(p);
    m_inDragSession = true;
    const Qt::DropAction result = drag->exec(Qt::CopyAction);
    // A drop on one of our own windows has a target here; it counts as none.
    const bool ownWindow = drag->target() != nullptr;
    QTimer::singleShot(dragDataLifetimeMs, drag, &QObject::deleteLater);
    if (!self)
        return;
    m_inDragSession = false;
    m_mouseDown.reset();
    const Qt::DropAction operation = ownWindow ? Qt::IgnoreAction : result;
    if (CapturePanelActionHandler* h = handler(); h && window)
        h->dragEnded(window, operation);
    if (window)
        window->dragSessionEnded();
}

// --- Buttons -----------------------------------------------------------------------------------

void CapturePanelContentView::flash(GlassActionButton* button)
{
    if (button)
        button->flashSymbol(QStringLiteral("checkmark"), flashPointSize, QStringLiteral("Done"), flashMs);
}

void CapturePanelContentView::copyClicked()
{
    if (CapturePanelActionHandler* h = handler())
        h->copyCapture(m_image, m_png);
    flash(m_buttons[0]);
}

void CapturePanelContentView::saveClicked()
{
    CapturePanel* p = panel();
    if (!p)
        return;
    CapturePanelActionHandler* h = handler();
    if (h && h->saveCapture(m_image, p))
        flash(m_buttons[1]);
}

void CapturePanelContentView::annotateClicked()
{
    CapturePanel* p = panel();
    if (CapturePanelActionHandler* h = handler(); h && p)
        h->annotateCapture(m_image, p);
}

void CapturePanelContentView::pinClicked()
{
    CapturePanel* p = panel();
    if (CapturePanelActionHandler* h = handler(); h && p)
        h->pinCapture(m_image, p);
}

void CapturePanelContentView::closeClicked()
{
    CapturePanel* p = panel();
    if (CapturePanelActionHandler* h = handler(); h && p)
        h->closeCapture(p);
}

} // namespace zandrel
