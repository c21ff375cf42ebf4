/*
 * An icon button that draws a named symbol over the ChromeButton background, tinted to match its
 * state. When it is the selected tool, restyle picks the accent background with a white tint;
 * otherwise it uses a faint label-coloured background while hovered, and the label colour as the
 * tint. The symbol image is rendered once and re-rendered only when the tint or the device pixel
 * ratio changes.
 */
#include "editor/EditorGlyphButton.h"

#include "editor/ChromeAppearance.h"
#include "editor/ChromeSymbols.h"

#include <QPainter>

namespace zandrel {

EditorGlyphButton::EditorGlyphButton(const QString& symbolName, const QString& tooltip, double pointSize,
                                     QWidget* parent)
    : ChromeButton(parent), m_symbolName(symbolName), m_pointSize(pointSize),
      m_hasSymbol(ChromeSymbols::has(symbolName))
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCornerRadius(cornerRadiusValue);
    restyle(false);
}

void EditorGlyphButton::setIsSelectedTool(bool selected)
{
    if (selected == m_isSelectedTool)
        return;
    m_isSelectedTool = selected;
    restyle(false);
}

void EditorGlyphButton::restyle(bool animated)
{
    const Appearance a = appearance();
    const QColor label = SystemColors::labelColor(a);
    QColor background = Qt::transparent;
    if (m_isSelectedTool) {
        background = SystemColors::controlAccent(a);
        m_tint = SystemColors::white();
    } else {
        if (hovering())
            background = ChromeAppearance::withAlpha(label, 0.12);
        m_tint = label;
    }
    setBackgroundColor(background, animated);
    update();
}

void EditorGlyphButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintBackground(p);
    if (!m_hasSymbol)
        return;
    const double ratio = devicePixelRatioF();
    // The cache is keyed on the tint and the pixel ratio, so a state change or a move to a screen
    // with a different ratio renders the symbol again.
    if (m_symbolCache.isNull() || m_cacheTint != m_tint || m_cacheRatio != ratio) {
        m_symbolCache = ChromeSymbols::image(m_symbolName, m_pointSize, m_tint, ratio);
        m_cacheTint = m_tint;
        m_cacheRatio = ratio;
    }
    // Rendering can still yield no image, and in that case only the background shows.
    if (m_symbolCache.isNull())
        return;
    // Centred; shrunk proportionally when the button is smaller than the symbol, never enlarged.
    const QSizeF symbol = m_symbolCache.deviceIndependentSize();
    // For example, a 20×20 symbol in a 16×24 button gives min(1, 0.8, 1.2) = 0.8. It is drawn at
    // 16×16 with its top-left at (0, 4).
    const double scale = std::min({1.0, width() / symbol.width(), height() / symbol.height()});
    const QSizeF drawn = symbol * scale;
    const QRectF target((width() - drawn.width()) / 2.0, (height() - drawn.height()) / 2.0, drawn.width(),
                        drawn.height());
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    p.drawImage(target, m_symbolCache);
}

} // namespace zandrel
