// The bar of round buttons a quick-access card shows while it is hovered: a capsule of the
// popover material with a faint white rim, whose buttons sit 26 points square and 8 apart with
// 12 points of padding at each end (186 points wide for five).
//
// Hidden, the bar takes no clicks at all, so a click where a button would be reaches the card
// beneath (and opens the editor). Revealed, only its buttons take clicks; its background lets
// them through to the card as well.
#pragma once

#include <QList>
#include <QWidget>

class QAbstractButton;

namespace zandrel {

class CapsuleBarView : public QWidget {
    Q_OBJECT
public:
    static constexpr double buttonSide = 26.0;
    static constexpr double buttonGap = 8.0;
    static constexpr double padding = 12.0;
    static constexpr double startWidth = 10.0;

    // A bar of the given height and a width of 10 until it has buttons.
    explicit CapsuleBarView(double height, QWidget* parent = nullptr);

    bool isRevealed() const { return m_isRevealed; }
    void setRevealed(bool revealed);

    // The bar's background, a material view that takes no clicks.
    QWidget* backing() const { return m_backing; }

    // Sizes the bar for the buttons and lays them out left to right, vertically centred.
    void setButtons(const QList<QAbstractButton*>& buttons);
    const QList<QAbstractButton*>& buttons() const { return m_buttons; }

private:
    bool m_isRevealed = false;
    QWidget* m_backing = nullptr;
    QWidget* m_container = nullptr;
    QList<QAbstractButton*> m_buttons;
};

} // namespace zandrel
