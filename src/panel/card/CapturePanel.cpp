/*
 * Implements the card window: a frameless tool window that stays on top, holds the content view at
 * its top-left and is sized to it. Frame changes go through setFrame or animateFrame. Both keep
 * m_frame as the target, while one reusable QVariantAnimation moves the real geometry. release()
 * hides the window and defers deletion with deleteLater; while the content view is in a drag
 * session, it only marks the release pending until dragSessionEnded arrives.
 */
#include "panel/card/CapturePanel.h"

#include "panel/card/CapturePanelContentView.h"
#include "panel/card/PassthroughLabel.h"

#include <QCoreApplication>
#include <QThread>
#include <QVariantAnimation>

#include <cmath>

namespace zandrel {

QString CapturePanel::rawValue(BackdropKind kind)
{
    // Any kind other than liquidGlass maps to "vibrancy"; backdropKind() below inverts this and
    // returns nothing for an unknown string.
    return kind == BackdropKind::liquidGlass ? QStringLiteral("liquid-glass") : QStringLiteral("vibrancy");
}

std::optional<CapturePanel::BackdropKind> CapturePanel::backdropKind(const QString& raw)
{
    if (raw == QLatin1String("liquid-glass"))
        return BackdropKind::liquidGlass;
    if (raw == QLatin1String("vibrancy"))
        return BackdropKind::vibrancy;
    return std::nullopt;
}

// Reads false when no application object exists yet.
CapturePanel::CapturePanel(CapturePanelContentView* content)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_constructedOnMainThread(QCoreApplication::instance() &&
                                QThread::currentThread() == QCoreApplication::instance()->thread()),
      m_content(content)
{
    // The margin around the card and its shadow are see-through where a compositing manager
    // runs; elsewhere the card stack shapes the window to the card.
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
    setWindowTitle(QStringLiteral("Zandrel"));
    content->setParent(this);
    content->move(0, 0);
    resize(content->size());
    // The first frame is the geometry after resizing to the content.
    m_frame = geometry();
    connect(content, &CapturePanelContentView::dragSessionEnded, this, &CapturePanel::dragSessionEnded);
}

CapturePanel::~CapturePanel() = default;

std::optional<QString> CapturePanel::captionText() const
{
    const QString text = m_content->captionLabel()->text();
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

void CapturePanel::setFrame(const QRect& frame)
{
    // Stops a running move, or its next step would overwrite the new geometry.
    if (m_move)
        m_move->stop();
    m_frame = frame;
    setGeometry(frame);
}

void CapturePanel::animateFrame(const QRect& frame, const CardTiming& timing, std::function<void()> done)
{
    // The target is stored at once, so frame() reports it during the move.
    m_frame = frame;
    if (!m_move)
        m_move = new QVariantAnimation(this);
    m_move->stop();
    // Drops the previous move's connections, including a `done` it has not yet run, so an
    // interrupted move never calls its callback.
    m_move->disconnect(this);
    connect(m_move, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { setGeometry(v.toRect()); });
    if (done)
        connect(m_move, &QVariantAnimation::finished, this, std::move(done), Qt::SingleShotConnection);
    // Starts from the current geometry, so an interrupted move carries on from where the window
    // is. The duration is in seconds; 0.25 becomes 250 ms.
    m_move->setStartValue(geometry());
    m_move->setEndValue(frame);
    m_move->setDuration(static_cast<int>(std::lround(timing.duration * 1000.0)));
    m_move->setEasingCurve(timing.curve);
    m_move->start();
}

void CapturePanel::orderFrontRegardless()
{
    // A new window is mapped above the others and kept there: by the window hints where the
    // controller has them, else by the window manager as a stay-on-top window.
    show();
}

void CapturePanel::orderOut()
{
    if (m_move)
        m_move->stop();
    hide();
}

void CapturePanel::release()
{
    orderOut();
    // A drag-out still runs its nested event loop here, so deletion waits for dragSessionEnded.
    if (m_content->inDragSession()) {
        m_releasePending = true;
        return;
    }
    deleteLater();
}

void CapturePanel::dragSessionEnded()
{
    // A drag that ends without a pending release leaves the window in place.
    if (m_releasePending)
        deleteLater();
}

} // namespace zandrel
