// Waiting on the main loop for a given time, to the millisecond: coarse timers may fire 5 %
// early, which over a ten-second countdown would cut half a second.
#pragma once

#include <QTimer>

#include <qcoro/qcorotask.h>
#include <qcoro/qcorotimer.h>

#include <chrono>

namespace zandrel {

inline QCoro::Task<> sleepPrecisely(std::chrono::milliseconds duration)
{
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    timer.start(duration);
    co_await qCoro(&timer).waitForTimeout();
}

} // namespace zandrel
