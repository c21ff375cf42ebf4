/*
 * Paints a symbol-only button whose look comes from markableLook of its selected flag.
 * Construction, selection, hover and appearance changes all go through restyle, which stores the
 * symbol tint and sets the background. paintEvent then draws that background and the symbol in the
 * stored tint.
 */
#include "editor/chrome/EditorGlyphButton.h"

#include "editor/chrome/ChromeSymbols.h"

#include <QPainter>

namespace zandrel {

EditorGlyphButton::EditorGlyphButton(const QString& symbolName, const QString& tooltip, double pointSize,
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

void EditorGlyphButton::setIsSelectedTool(bool selected)
{
    // An equal value returns early, so repeating the same call never restyles or repaints.
    if (selected == m_isSelectedTool)
        return;
    m_isSelectedTool = selected;
    restyle(false);
}

void EditorGlyphButton::restyle(bool animated)
{
    const Look look = markableLook(m_isSelectedTool);
    m_tint = look.ink;
    setBackgroundColor(look.background, animated);
    update();
}

void EditorGlyphButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    paintBackground(p);
    if (!m_hasSymbol)
        return;
    paintCentredSymbol(p, symbolImage(m_symbolName, m_pointSize, m_tint));
}

} // namespace zandrel
