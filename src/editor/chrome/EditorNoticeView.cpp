/*
 * Shows a one-line notice on a slab. present stores the text and sizes the slab's content to the
 * text's measured extent with 7 and 14 point insets. It then raises and shows the view and starts
 * a single-shot timer whose timeout hides it again. The text itself is drawn by a passthrough
 * child whose painter reads the stored text at paint time.
 */
#include "editor/chrome/EditorNoticeView.h"

#include "chrome/ChromeAppearance.h"
#include "chrome/ChromeMotion.h"
#include "chrome/ChromePassthroughView.h"
#include "model/Fonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTimer>

#include <cmath>

namespace zandrel {

EditorNoticeView::EditorNoticeView(QWidget* parent)
    : EditorSlabView(15.0, false, parent), m_textView(new ChromePassthroughView(content())), m_timer(new QTimer(this))
{
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    m_textView->setPainter([this](QPainter& p, const QWidget& view) {
        p.setRenderHint(QPainter::TextAntialiasing, true);
        p.setFont(Fonts::system(textSize, QFont::Medium, &view));
        p.setPen(SystemColors::labelColor(ChromeAppearance::of(&view)));
        p.drawText(QRectF(view.rect()), Qt::AlignCenter | Qt::TextSingleLine, m_text);
    });
    m_timer->setSingleShot(true);
    // present calls start on this single-shot timer, which restarts any pending countdown, so each
    // new notice gets the full shownMs before hiding.
    connect(m_timer, &QTimer::timeout, this, [this] { setShown(this, false); });
    setAlphaValue(this, 0.0);
    hide();
}

void EditorNoticeView::present(const QString& text)
{
    m_text = text;
    const QFontMetricsF metrics(Fonts::system(textSize, QFont::Medium, this), this);
    const QSize size(static_cast<int>(std::ceil(metrics.horizontalAdvance(text))),
                     static_cast<int>(std::ceil(metrics.height())));
    setContentSize(size, EdgeInsets{7, 14, 7, 14});
    m_textView->setGeometry(QRect(QPoint(0, 0), size));
    m_textView->update();
    raise();
    setShown(this, true);
    m_timer->start(shownMs);
}

} // namespace zandrel
