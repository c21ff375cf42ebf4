/*
 * Implements the shared base of the chrome buttons: title font and fit, the marked and hovered
 * looks, a cached symbol image drawn centred, and a rounded background whose colour can fade.
 * State changes reach subclasses through the markedChanged, hoverChanged and appearanceChanged
 * hooks, which enter and leave events, setMarked and palette or style changes call.
 */
#include "chrome/ChromeButton.h"

#include "chrome/ChromeAppearance.h"
#include "chrome/ChromeSymbols.h"
#include "model/Fonts.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace zandrel {

ChromeButton::ChromeButton(QWidget* parent) : QAbstractButton(parent)
{
    // The buttons never take keyboard focus or toggle; the hover attribute is off, while
    // enterEvent and leaveEvent still track the pointer.
    setFocusPolicy(Qt::NoFocus);
    setCheckable(false);
    setAttribute(Qt::WA_Hover, false);
}

Appearance ChromeButton::appearance() const { return ChromeAppearance::of(this); }

void ChromeButton::setMarked(bool marked)
{
    if (marked == m_marked)
        return;
    m_marked = marked;
    // Only a real change reaches the hook, which here just repaints.
    markedChanged();
}

void ChromeButton::markedChanged() { update(); }

QFont ChromeButton::titleFont() const { return Fonts::system(m_titleSize, m_titleWeight, this); }

QSize ChromeButton::fittedSize() const
{
    const QFontMetricsF metrics(titleFont(), this);
    // The width is the title's advance plus a margin on each side, rounded up: an advance of 40.2
    // with a margin of 8 gives 57.
    return QSize(static_cast<int>(std::ceil(metrics.horizontalAdvance(text()) + 2 * titleMargin)),
                 static_cast<int>(std::ceil(metrics.height())));
}

void ChromeButton::sizeToFit() { resize(fittedSize()); }

void ChromeButton::setTitleLook(const QColor& color, QFont::Weight weight)
{
    m_titleColor = color;
    // This does not repaint; the caller updates when needed.
    m_titleWeight = weight;
}

void ChromeButton::drawTitle(QPainter& p, double x) const
{
    const QFontMetricsF metrics(titleFont(), this);
    p.setFont(titleFont());
    p.setPen(m_titleColor);
    p.drawText(QPointF(x, centredBaseline(metrics)), text());
}

ChromeButton::Look ChromeButton::markableLook() const
{
    const Appearance a = appearance();
    // A marked button uses an accent fill with white text. An unmarked one shows the label colour
    // at 12% only while hovered.
    if (m_marked)
        return {SystemColors::controlAccent(a), SystemColors::white()};
    const QColor label = SystemColors::labelColor(a);
    return {m_hovering ? ChromeAppearance::withAlpha(label, 0.12) : QColor(Qt::transparent), label};
}

const QImage& ChromeButton::symbolImage(const QString& name, double pointSize, const QColor& tint) const
{
    const double ratio = devicePixelRatioF();
    // The cache holds one image and is rebuilt when any input changes, including the ratio after a
    // move to another screen. The returned reference is replaced by the next call with different
    // inputs.
    if (m_symbolCache.isNull() || m_cacheTint != tint || m_cacheRatio != ratio || m_cacheName != name ||
        m_cachePointSize != pointSize) {
        m_symbolCache = ChromeSymbols::image(name, pointSize, tint, ratio);
        m_cacheTint = tint;
        m_cacheRatio = ratio;
        m_cacheName = name;
        m_cachePointSize = pointSize;
    }
    return m_symbolCache;
}

void ChromeButton::paintCentredSymbol(QPainter& p, const QImage& symbol) const
{
    if (symbol.isNull())
        return;
    const QSizeF natural = symbol.deviceIndependentSize();
    // The scale never exceeds 1, so a symbol only shrinks to fit: 24×24 in a 20×30 button draws
    // 20×20 at (0,5).
    const double scale = std::min({1.0, width() / natural.width(), height() / natural.height()});
    const QSizeF drawn = natural * scale;
    const QRectF target((width() - drawn.width()) / 2.0, (height() - drawn.height()) / 2.0, drawn.width(),
                        drawn.height());
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(target, symbol);
    p.restore();
}

double ChromeButton::centredBaseline(const QFontMetricsF& metrics) const
{
    // The ascent-plus-descent box is centred vertically: height 22, ascent 12 and descent 4 put
    // the baseline at 15.
    return (height() - (metrics.ascent() + metrics.descent())) / 2.0 + metrics.ascent();
}

void ChromeButton::setCornerRadius(double radius)
{
    m_cornerRadius = radius;
    update();
}

void ChromeButton::setBackgroundColor(const QColor& color, bool animated)
{
    // The fade starts from the colour currently shown, so an interrupted fade continues from where
    // it stopped rather than jumping.
    const QColor from = m_shownBackground;
    m_background = color;
    if (m_fade)
        m_fade->stop();
    // No animation, or no change, sets the colour at once.
    if (!animated || from == color) {
        m_shownBackground = color;
        update();
        return;
    }
    if (!m_fade) {
        // The animation is created once, on the first animated change, as a child of the button.
        m_fade = new QVariantAnimation(this);
        m_fade->setDuration(backgroundFadeMs);
        connect(m_fade, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            m_shownBackground = v.value<QColor>();
            update();
        });
        // The interpolation works in 8-bit components; the fade ends on the exact colour.
        connect(m_fade, &QVariantAnimation::finished, this, [this] {
            m_shownBackground = m_background;
            update();
        });
    }
    // Interpolated by component in straight (not premultiplied) RGBA, as a layer colour fade is.
    m_fade->setStartValue(from);
    m_fade->setEndValue(color);
    m_fade->start();
}

void ChromeButton::paintBackground(QPainter& p) const
{
    // A fully transparent background is skipped.
    if (m_shownBackground.alpha() == 0)
        return;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), m_cornerRadius, m_cornerRadius);
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillPath(path, m_shownBackground);
    p.restore();
}

void ChromeButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    m_hovering = true;
    // Lets the subclass's hook react to the new hover state.
    hoverChanged();
}

void ChromeButton::leaveEvent(QEvent* event)
{
    QAbstractButton::leaveEvent(event);
    m_hovering = false;
    hoverChanged();
}

void ChromeButton::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // Palette and style changes call the hook, so the subclass can resolve its colours again.
    if (ChromeAppearance::isChange(event))
        appearanceChanged();
}

} // namespace zandrel
