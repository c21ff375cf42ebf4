/*
 * Lays out and paints a titled capsule with an optional leading symbol. fittedSize measures the
 * title, margins and symbol; fitToHeight widens that and rounds the ends. restyle picks colours
 * from the appearance for the plain or prominent style, and paintEvent centres the symbol and
 * title together.
 */
#include "chrome/ChromeLabelButton.h"

#include "chrome/ChromeAppearance.h"
#include "chrome/ChromeSymbols.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>

namespace zandrel {

ChromeLabelButton::ChromeLabelButton(const QString& title, const QString& symbolName, bool prominent,
                                     const QString& tooltip, QWidget* parent)
    : ChromeButton(parent),
      m_prominent(prominent),
      m_symbolName(symbolName),
      m_hasSymbol(!symbolName.isEmpty() && ChromeSymbols::has(symbolName))
{
    setText(title);
    setAccessibleName(title);
    if (!tooltip.isEmpty())
        setToolTip(tooltip);
    setTitleSize(titleSize);
    restyle(false);
}

double ChromeLabelButton::symbolWidth() const { return m_hasSymbol ? ChromeSymbols::boxSize(symbolPointSize) : 0.0; }

QSize ChromeLabelButton::fittedSize() const
{
    const QFontMetricsF metrics(titleFont(), this);
    double w = metrics.horizontalAdvance(text()) + 2 * titleMargin;
    if (m_hasSymbol)
        w += symbolWidth() + symbolGap;
    // The height is the taller of one text line and the square symbol box.
    const double h = std::max(metrics.height(), m_hasSymbol ? symbolWidth() : 0.0);
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

void ChromeLabelButton::fitToHeight(double height)
{
    sizeToFit();
    // Take a fitted width of 50 with a 14-pixel symbol: the button becomes 50 + 22 + 14 + 6 = 92
    // wide. The symbol's width counts again on top of what fittedSize already holds.
    const double extra = m_hasSymbol ? symbolWidth() + 6.0 : 0.0;
    resize(static_cast<int>(std::round(width() + 22.0 + extra)), static_cast<int>(std::round(height)));
    setCornerRadius(height / 2.0);
}

void ChromeLabelButton::restyle(bool animated)
{
    const Appearance a = appearance();
    const QColor label = SystemColors::labelColor(a);
    const QColor accent = SystemColors::controlAccent(a);
    QColor background;
    if (m_prominent) {
        // In the prominent style, hover blends the accent with white by 0.12, and the title turns
        // white and heavier.
        background = hovering() ? ChromeAppearance::blended(accent, 0.12, SystemColors::white()) : accent;
        setTitleLook(SystemColors::white(), QFont::DemiBold);
    } else {
        background = ChromeAppearance::withAlpha(label, hovering() ? 0.12 : 0.05);
        setTitleLook(label, QFont::Medium);
    }
    setBackgroundColor(background, animated);
    update();
}

void ChromeLabelButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    paintBackground(p);

    const QFontMetricsF metrics(titleFont(), this);
    const double textWidth = metrics.horizontalAdvance(text());
    const double symbol = symbolWidth();
    // The symbol, the gap and the title are centred as one block, so the title starts symbol +
    // symbolGap after the symbol's left edge.
    const double contentWidth = textWidth + (m_hasSymbol ? symbol + symbolGap : 0.0);
    double x = (width() - contentWidth) / 2.0;

    if (m_hasSymbol) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawImage(QRectF(x, (height() - symbol) / 2.0, symbol, symbol),
                    symbolImage(m_symbolName, symbolPointSize, titleColor()));
        x += symbol + symbolGap;
    }
    drawTitle(p, x);
}

} // namespace zandrel
