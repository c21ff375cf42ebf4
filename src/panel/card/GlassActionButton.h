// One of the five round buttons on a quick-access card's bar: a symbol on a 26-point circle that
// takes no focus, answers the first click even in an inactive window, and shows a faint
// label-coloured ring while hovered, fading in and out over 0.12 s.
//
// The card sets its symbol, tooltip and action. Its symbol can be swapped for a moment (the
// "Done" checkmark after a copy or save) and put back: the symbol put back is always the one the
// button rests with, however often the swap is asked for while it shows.
#pragma once

#include "chrome/ChromeButton.h"

#include <QString>

#include <optional>

class QTimer;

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

    // Shows another symbol and accessible description for `ms`, then the resting ones again. Asked
    // again while it shows, the moment starts over; what is put back stays the resting symbol.
    void flashSymbol(const QString& name, double pointSize, const QString& description, int ms);
    bool flashing() const { return m_resting.has_value(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void hoverChanged() override { restyle(true); }
    void appearanceChanged() override { restyle(false); }

private:
    void restyle(bool animated);

    struct Resting {
        QString symbol;
        double pointSize;
        QString description;
    };

    QString m_symbolName;
    double m_pointSize = defaultSymbolPointSize;
    // What the button shows when no flash runs; set only while one does.
    std::optional<Resting> m_resting;
    QTimer* m_flashEnd = nullptr;
};

} // namespace zandrel
