#include "panel/card/CapsuleBarView.h"

#include "chrome/ChromeAppearance.h"
#include "panel/card/PassthroughVisualEffectView.h"

#include <QAbstractButton>

#include <cmath>

namespace zandrel {

CapsuleBarView::CapsuleBarView(double height, QWidget* parent) : QWidget(parent)
{
    // A plain view ignores the mouse, so clicks on the bar's background (and on the container of
    // its buttons) travel on to the card that holds it.
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::NoFocus);
    const int h = static_cast<int>(std::lround(height));
    resize(static_cast<int>(startWidth), h);
    auto* backing = new PassthroughVisualEffectView(PassthroughVisualEffectView::Blending::withinWindow, this);
    backing->setCornerRadius(height / 2.0);
    backing->setBorder(ChromeAppearance::withAlpha(SystemColors::white(), 0.15), 1.0);
    backing->setGeometry(rect());
    m_backing = backing;
    setRevealed(false);
}

void CapsuleBarView::setRevealed(bool revealed)
{
    m_isRevealed = revealed;
    // Qt skips a view that is transparent for the mouse together with everything inside it, so a
    // hidden bar lets a click on a button position fall to the card.
    setAttribute(Qt::WA_TransparentForMouseEvents, !revealed);
}

void CapsuleBarView::setButtons(const QList<QAbstractButton*>& buttons)
{
    const auto n = static_cast<double>(buttons.size());
    const double width = n * buttonSide + std::max(0.0, n - 1) * buttonGap + 2 * padding;
    resize(static_cast<int>(std::lround(width)), height());
    m_backing->setGeometry(rect());
    delete m_container;
    m_container = new QWidget(this);
    m_container->setAttribute(Qt::WA_NoSystemBackground, true);
    m_container->setGeometry(rect());
    m_buttons = buttons;
    const int y = static_cast<int>(std::lround((height() - buttonSide) / 2.0));
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        QAbstractButton* button = buttons[i];
        button->setParent(m_container);
        button->setGeometry(static_cast<int>(padding + static_cast<double>(i) * (buttonSide + buttonGap)), y,
                            static_cast<int>(buttonSide), static_cast<int>(buttonSide));
        button->setFocusPolicy(Qt::NoFocus);
        button->show();
    }
    m_container->show();
}

} // namespace zandrel
