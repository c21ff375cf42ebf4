/*
 * Paints the white xmark.circle.fill symbol at 14 points, centred in the button and rendered at
 * the widget's device pixel ratio. The button takes no keyboard focus, so clicking it never pulls
 * focus from the pinned content.
 */
#include "editor/pin/PinnedCloseButton.h"

#include "chrome/ChromeSymbols.h"
#include "model/Colors.h"

#include <QPainter>

namespace zandrel {

PinnedCloseButton::PinnedCloseButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setToolTip(QStringLiteral("Unpin (Escape)"));
    setAccessibleName(QStringLiteral("Unpin"));
}

void PinnedCloseButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    const double box = ChromeSymbols::boxSize(symbolPointSize);
    const QRectF target((width() - box) / 2.0, (height() - box) / 2.0, box, box);
    p.drawImage(target,
                ChromeSymbols::image(QStringLiteral("xmark.circle.fill"), symbolPointSize, SystemColors::white(),
                                     devicePixelRatioF()));
}

} // namespace zandrel
