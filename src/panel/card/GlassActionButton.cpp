/*
 * Draws a card's bar button and swaps its symbol for a moment. The constructor styles it once
 * without animation. flashSymbol saves the resting symbol, size and description in m_resting,
 * shows the new ones and starts a single-shot timer whose timeout puts the saved ones back and
 * clears m_resting. A flash asked for while one shows restarts the timer and keeps the first saved
 * state.
 */
#include "panel/card/GlassActionButton.h"

#include "chrome/ChromeAppearance.h"

#include <QPainter>
#include <QTimer>

#include <utility>

namespace zandrel {

GlassActionButton::GlassActionButton(const QRect& frame, QWidget* parent) : ChromeButton(parent)
{
    setGeometry(frame);
    setCornerRadius(cornerRadiusValue);
    restyle(false);
}

void GlassActionButton::setSymbol(const QString& name, double pointSize)
{
    m_symbolName = name;
    m_pointSize = pointSize;
    update();
}

void GlassActionButton::flashSymbol(const QString& name, double pointSize, const QString& description, int ms)
{
    // Remembered only when no flash runs: a second flash would otherwise remember the first
    // one's symbol and leave it on the button for good.
    if (!m_resting)
        m_resting = Resting{m_symbolName, m_pointSize, accessibleDescription()};
    // The timer is made on the first flash and parented to the button; later flashes reuse it, and
    // start() on a running timer starts the moment over.
    if (!m_flashEnd) {
        m_flashEnd = new QTimer(this);
        m_flashEnd->setSingleShot(true);
        m_flashEnd->setTimerType(Qt::PreciseTimer);
        connect(m_flashEnd, &QTimer::timeout, this, [this] {
            // Clearing m_resting before putting the symbol back makes flashing() false by the time
            // the resting symbol shows.
            if (!m_resting)
                return;
            const Resting resting = *std::exchange(m_resting, std::nullopt);
            setSymbol(resting.symbol, resting.pointSize);
            setAccessibleDescription(resting.description);
        });
    }
    setSymbol(name, pointSize);
    setAccessibleDescription(description);
    m_flashEnd->start(ms);
}

void GlassActionButton::restyle(bool animated)
{
    const QColor label = SystemColors::labelColor(appearance());
    // The ring is the label colour at 0.14 alpha while hovered and transparent otherwise.
    setBackgroundColor(hovering() ? ChromeAppearance::withAlpha(label, 0.14) : QColor(Qt::transparent), animated);
    update();
}

void GlassActionButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    paintBackground(p);
    if (m_symbolName.isEmpty())
        return;
    paintCentredSymbol(p, symbolImage(m_symbolName, m_pointSize, SystemColors::labelColor(appearance())));
}

} // namespace zandrel
