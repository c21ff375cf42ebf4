/*
 * Builds the notice pill: a slab holding a symbol and a one-line message, laid out once in the
 * constructor and sized to fit them. The window is larger than the slab by a fixed margin and
 * starts with the slab fully transparent. fadeOut hides the slab and calls back once the fade's
 * duration has passed.
 */
#include "ocr/OCRNoticeWindow.h"

#include "chrome/ChromeAppearance.h"
#include "chrome/ChromeMotion.h"
#include "chrome/ChromePassthroughView.h"
#include "chrome/ChromeSymbols.h"
#include "chrome/EditorSlabView.h"
#include "model/Colors.h"
#include "model/Fonts.h"
#include "ocr/OCRLabel.h"

#include <QPainter>
#include <QPointer>
#include <QTimer>

namespace zandrel {

OCRNoticeWindow::OCRNoticeWindow(const QString& message)
    : QWidget(nullptr,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::NoDropShadowWindowHint |
                  Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput),
      m_slab(new EditorSlabView(17, true, this)),
      m_label(new OCRLabel([](const QPaintDevice* d) { return Fonts::system(12, QFont::Medium, d); }, Qt::AlignLeft,
                           m_slab->content()))
{
    // Shown without activation and transparent to input, so the notice takes neither the focus nor
    // the clicks.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    setAttribute(Qt::WA_TranslucentBackground, true);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);
    setWindowTitle(message);

    auto* symbol = new ChromePassthroughView(m_slab->content());
    symbol->setPainter([](QPainter& p, const QWidget& view) {
        const QColor tint = SystemColors::secondaryLabelColor(ChromeAppearance::of(&view));
        const QImage image =
            ChromeSymbols::image(QStringLiteral("text.viewfinder"), 11, tint, view.devicePixelRatioF());
        const QSizeF size = QSizeF(image.size()) / image.devicePixelRatio();
        p.drawImage(QRectF(QPointF((view.width() - size.width()) / 2, (view.height() - size.height()) / 2), size),
                    image);
    });
    m_label->setText(message);
    const QSize label = m_label->fittedSize();
    // The content row is 19 high; the symbol and the label sit 2 above its bottom.
    const double rowHeight = 19;
    // The 15-point symbol and the label share a bottom edge 2 above the row's bottom; for example,
    // the symbol's top is 19 − 2 − 15 = 2.
    symbol->setGeometry(0, int(rowHeight - 2 - 15), 15, 15);
    m_label->setGeometry(21, int(rowHeight - 2 - label.height()), label.width(), label.height());
    // The content width is the label's width plus its 21-point x offset, so the symbol's column
    // and the gap after it are included.
    m_slab->setContentSize(QSizeF(label.width() + 21, rowHeight), EdgeInsets{7, 14, 8, 14});
    m_pillSize = m_slab->size();
    // The slab is moved to (18, 12), so this leaves 18 on each side, 12 above and 22 below.
    setFixedSize(int(m_pillSize.width()) + 36, int(m_pillSize.height()) + 34);
    m_slab->move(18, 12);
    // Starts at zero opacity, so nothing shows until the slab's alpha is raised.
    setAlphaValue(m_slab, 0.0);
}

void OCRNoticeWindow::fadeOut(std::function<void()> completion)
{
    setShown(m_slab, false);
    // The timer is tied to this window, so the completion does not run if the window is destroyed
    // first.
    QTimer::singleShot(160, this, [completion = std::move(completion)] {
        if (completion)
            completion();
    });
}

} // namespace zandrel
