// A symbol-only chrome button: the tools of the palette, undo and redo, the custom colour button
// and the close glyph of the text-recognition panel.
//
// Selected, it shows the accent colour behind a white symbol; hovered (and not selected) a faint
// label-coloured background; otherwise none. Selection wins over hover and changes the look at
// once; hover fades over 0.12 s. A name missing from the symbol table leaves it without a symbol.
#pragma once

#include "editor/chrome/ChromeButton.h"

#include <QString>

namespace zandrel {

class EditorGlyphButton : public ChromeButton {
    Q_OBJECT
public:
    static constexpr double cornerRadiusValue = 7.0;

    EditorGlyphButton(const QString& symbolName, const QString& tooltip, double pointSize, QWidget* parent = nullptr);

    QString symbolName() const { return m_symbolName; }
    double pointSize() const { return m_pointSize; }
    bool hasSymbol() const { return m_hasSymbol; }

    bool isSelectedTool() const { return m_isSelectedTool; }
    // Restyles at once, without animation, when the value changes.
    void setIsSelectedTool(bool selected);

    // The symbol's tint in the current state.
    QColor symbolTint() const { return m_tint; }

    // Applies the look of the current state.
    virtual void restyle(bool animated);

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override { restyle(true); }
    void appearanceChanged() override { restyle(false); }

private:
    QString m_symbolName;
    double m_pointSize;
    bool m_hasSymbol;
    bool m_isSelectedTool = false;
    QColor m_tint;
};

} // namespace zandrel
