// A symbol-only chrome button: the tools of the palette, undo and redo, the custom colour button
// and the close glyph of the text-recognition panel.
//
// Marked (the selected tool), it shows the accent colour behind a white symbol; hovered (and not
// marked) a faint label-coloured background; otherwise none. The mark wins over hover and
// changes the look at once; hover fades over 0.12 s. A name missing from the symbol table leaves it without a symbol.
#pragma once

#include "chrome/ChromeButton.h"

#include <QString>

namespace zandrel {

class ChromeGlyphButton : public ChromeButton {
    Q_OBJECT
public:
    static constexpr double cornerRadiusValue = 7.0;

    ChromeGlyphButton(const QString& symbolName, const QString& tooltip, double pointSize, QWidget* parent = nullptr);

    QString symbolName() const { return m_symbolName; }
    double pointSize() const { return m_pointSize; }
    bool hasSymbol() const { return m_hasSymbol; }

    // The symbol's tint in the current state.
    QColor symbolTint() const { return m_tint; }

    // Applies the look of the current state.
    virtual void restyle(bool animated);

protected:
    void paintEvent(QPaintEvent* event) override;
    // A change of the mark restyles at once, without animation.
    void markedChanged() override { restyle(false); }
    void hoverChanged() override { restyle(true); }
    void appearanceChanged() override { restyle(false); }

private:
    QString m_symbolName;
    double m_pointSize;
    bool m_hasSymbol;
    QColor m_tint;
};

} // namespace zandrel
