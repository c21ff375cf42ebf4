#include "panel/history/HistoryThumbnail.h"

#include "chrome/ChromeAppearance.h"
#include "panel/history/CaptureHistory.h"
#include "panel/history/HistoryStyle.h"
#include "panel/history/HistoryThumbnailLoader.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextDocument>

#include <cmath>

namespace zandrel {

namespace {

// The soft shadow under a thumbnail: black at a third, radius 2, no offset, as a few widening
// rounded rings fading out (cheap enough to paint every cell).
void drawShadow(QPainter& painter, const QRectF& rect, double radius)
{
    painter.save();
    painter.setPen(Qt::NoPen);
    for (int i = 2; i >= 1; --i) {
        QPainterPath ring;
        ring.addRoundedRect(rect.adjusted(-i, -i, i, i), radius + i, radius + i);
        painter.setBrush(QColor(0, 0, 0, i == 2 ? 30 : 55));
        painter.drawPath(ring);
    }
    painter.restore();
}

} // namespace

HistoryThumbnail::HistoryThumbnail(QByteArray path, HistoryThumbnailLoader& loader, QWidget* parent)
    : QWidget(parent), m_path(std::move(path)), m_name(CaptureHistory::displayName(m_path)), m_loader(loader)
{
    // As text: a tooltip that looks like markup is shown as rich text, and a name may well look
    // like it ("<b>draft", "&amp;"). Its spaces are kept as they are, runs and ends included.
    setToolTip(Qt::convertFromPlainText(m_name, Qt::WhiteSpacePre));
}

int HistoryThumbnail::cellHeight()
{
    return static_cast<int>(std::ceil(HistoryStyle::thumbnailHeight + HistoryStyle::nameSpacing +
                                      QFontMetricsF(HistoryStyle::caption2()).height()));
}

QRectF HistoryThumbnail::imageRect() const
{
    if (m_state != State::loaded || m_thumbnail.isNull())
        return {};
    // Fitted into the cell's width and the frame's height, centred in that frame.
    const QSizeF fitted =
        QSizeF(m_thumbnail.size()).scaled(QSizeF(width(), HistoryStyle::thumbnailHeight), Qt::KeepAspectRatio);
    return QRectF((width() - fitted.width()) / 2, (HistoryStyle::thumbnailHeight - fitted.height()) / 2, fitted.width(),
                  fitted.height());
}

QRectF HistoryThumbnail::nameRect() const
{
    const double line = QFontMetricsF(HistoryStyle::caption2()).height();
    // Without a thumbnail the name is the cell's only content, centred in the row.
    const double top = m_state == State::unreadable ? (height() - line) / 2
                                                    : HistoryStyle::thumbnailHeight + HistoryStyle::nameSpacing;
    return QRectF(0, top, width(), line);
}

QString HistoryThumbnail::shownName() const
{
    return QFontMetricsF(HistoryStyle::caption2()).elidedText(m_name, Qt::ElideMiddle, width());
}

void HistoryThumbnail::requestThumbnail()
{
    m_requested = true;
    // Decoded for the widest cell, so a resized grid needs no second decode.
    const double ratio = devicePixelRatioF();
    const QSize box(static_cast<int>(std::ceil(HistoryStyle::cellMaximumWidth * ratio)),
                    static_cast<int>(std::ceil(HistoryStyle::thumbnailHeight * ratio)));
    m_loader.request(m_path, box, this, [this](const QImage& image) {
        m_thumbnail = image;
        m_state = image.isNull() ? State::unreadable : State::loaded;
        setCursor(m_state == State::loaded ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    });
}

void HistoryThumbnail::paintEvent(QPaintEvent*)
{
    if (!m_requested)
        requestThumbnail();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (const QRectF rect = imageRect(); !rect.isEmpty()) {
        drawShadow(painter, rect, HistoryStyle::thumbnailRadius);
        QPainterPath clip;
        clip.addRoundedRect(rect, HistoryStyle::thumbnailRadius, HistoryStyle::thumbnailRadius);
        painter.save();
        painter.setClipPath(clip);
        painter.drawImage(rect, m_thumbnail);
        painter.restore();
    }
    painter.setFont(HistoryStyle::caption2());
    painter.setPen(SystemColors::secondaryLabelColor(ChromeAppearance::of(this)));
    painter.drawText(nameRect(), Qt::AlignHCenter | Qt::AlignVCenter, shownName());
}

void HistoryThumbnail::mousePressEvent(QMouseEvent* event)
{
    m_pressedOnImage = event->button() == Qt::LeftButton && imageRect().contains(event->position());
    event->setAccepted(m_pressedOnImage);
}

void HistoryThumbnail::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second click of a double click: the first has opened the capture already, and a second
    // editor on it is not what a double click asks for.
    m_pressedOnImage = false;
    event->setAccepted(event->button() == Qt::LeftButton && imageRect().contains(event->position()));
}

void HistoryThumbnail::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = m_pressedOnImage && event->button() == Qt::LeftButton && imageRect().contains(event->position());
    m_pressedOnImage = false;
    if (click)
        emit openRequested(m_path);
}

} // namespace zandrel
