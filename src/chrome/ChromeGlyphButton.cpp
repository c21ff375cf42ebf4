/*
 * Paints the markable look behind a tinted symbol. restyle stores the look's ink as the tint and
 * hands the background to the base. paintEvent then fetches the cached symbol image in that tint
 * and centres it over the background.
 */
#include "chrome/ChromeGlyphButton.h"

#include "chrome/ChromeSymbols.h"

#include <QPainter>

namespace zandrel {

ChromeGlyphButton::ChromeGlyphButton(const QString& symbolName, const QString& tooltip, double pointSize,
                                     QWidget* parent)
    : ChromeButton(parent),
      m_symbolName(symbolName),
      m_pointSize(pointSize),
      m_hasSymbol(ChromeSymbols::has(symbolName))
{
    setToolTip(tooltip);
    setAccessibleName(tooltip);
    setCornerRadius(cornerRadiusValue);
    restyle(false);
}

void ChromeGlyphButton::restyle(bool animated)
{
    const Look look = markableLook();
    m_tint = look.ink;
    setBackgroundColor(look.background, animated);
    update();
}

void ChromeGlyphButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintBackground(p);
    // A name missing from the symbol table leaves only the background drawn.
    if (!m_hasSymbol)
        return;
    paintCentredSymbol(p, symbolImage(m_symbolName, m_pointSize, m_tint));
}

} // namespace zandrel
