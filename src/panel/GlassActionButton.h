// One of the five round buttons on a quick-access card's bar: a symbol on a 26-point circle that
// takes no focus, answers the first click even in an inactive window, and shows a faint
// label-coloured ring while hovered, fading in and out over 0.12 s.
//
// The card sets its symbol, tooltip and action. Its symbol can be swapped for a moment (the
// "Done" checkmark after a copy or save) and put back.
#pragma once

#include "editor/chrome/ChromeButton.h"

#include <QString>

namespace zandrel {

class GlassActionButton : public ChromeButton {
    Q_OBJECT
public:
    static constexpr double side = 26.0;
    static constexpr double cornerRadiusValue = 13.0;
    static constexpr double defaultSymbolPointSize = 13.0;

    explicit GlassActionButton(const QRect& frame = QRect(), QWidget* parent = nullptr);

    // The symbol shown (a name of the chrome's symbol table; empty shows none) and its size.
    QString symbolName() const { return m_symbolName; }
    double symbolPointSize() const { return m_pointSize; }
    void setSymbol(const QString& name, double pointSize = defaultSymbolPointSize);

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override { restyle(true); }
    void appearanceChanged() override { restyle(false); }

private:
    void restyle(bool animated);

    QString m_symbolName;
    double m_pointSize = defaultSymbolPointSize;
};

} // namespace zandrel
