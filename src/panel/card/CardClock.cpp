#include "panel/card/CardClock.h"

#include <QCoreApplication>
#include <QTimer>

#include <cmath>

namespace zandrel {

namespace {

class QtCardTimer : public CardTimer {
public:
    QtCardTimer(double seconds, std::function<void()> fire) : m_alive(std::make_shared<bool>(true))
    {
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        // The callback usually cancels this very timer (the card it closes drops it), so it runs
        // on a later turn, outside the timer's own event, and only while the timer still stands.
        QObject::connect(&m_timer, &QTimer::timeout, [alive = std::weak_ptr<bool>(m_alive), fire = std::move(fire)] {
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [alive, fire] {
                    if (alive.lock())
                        fire();
                },
                Qt::QueuedConnection);
        });
        m_timer.start(static_cast<int>(std::lround(seconds * 1000.0)));
    }

private:
    std::shared_ptr<bool> m_alive;
    QTimer m_timer;
};

} // namespace

std::unique_ptr<CardTimer> QtCardClock::schedule(double seconds, std::function<void()> fire)
{
    return std::make_unique<QtCardTimer>(seconds, std::move(fire));
}

} // namespace zandrel
