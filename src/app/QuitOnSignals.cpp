/*
 * Turns SIGTERM, SIGINT and SIGHUP into a call on the main loop through a pipe. The constructor
 * makes a non-blocking pipe, watches its read end with a QSocketNotifier and installs noteSignal
 * for the three signals. noteSignal writes each signal number as one byte; readSignals drains
 * those bytes, logging each one and passing it to the callback. The pipe ends are file-level and
 * shared by every instance, hence one at a time; the destructor restores default handling before
 * closing them.
 */
#include "app/QuitOnSignals.h"

#include "base/SystemLog.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace zandrel {

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// The pipe's two ends; the write end is all the handler touches.
int pipeEnds[2] = {-1, -1};

extern "C" void noteSignal(int signal)
{
    // write may change errno while the interrupted code may be about to read it, so the old value
    // is put back.
    const int saved = errno;
    // SIGTERM, SIGINT and SIGHUP all have numbers below 256, so the cast loses nothing.
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a signal the main loop will read: nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &byte, 1);
    errno = saved;
}

QString signalName(int signal)
{
    switch (signal) {
    case SIGTERM:
        return QStringLiteral("SIGTERM");
    case SIGINT:
        return QStringLiteral("SIGINT");
    case SIGHUP:
        return QStringLiteral("SIGHUP");
    default:
        return QStringLiteral("signal %1").arg(signal);
    }
}

} // namespace

QuitOnSignals::QuitOnSignals(std::function<void(int)> onSignal) : m_onSignal(std::move(onSignal))
{
    if (!m_onSignal)
        m_onSignal = [](int) { QCoreApplication::quit(); };
    // O_NONBLOCK keeps the handler from blocking on a full pipe and lets readSignals stop once the
    // pipe is empty; O_CLOEXEC keeps both ends out of child processes.
    if (::pipe2(pipeEnds, O_CLOEXEC | O_NONBLOCK) != 0) {
        SystemLog::write(QStringLiteral("[Zandrel] Cannot watch for the session's end: ") +
                         QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(pipeEnds[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] { readSignals(); });
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int signal : kSignals)
        ::sigaction(signal, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals()
{
    if (!m_notifier)
        return;
    // The handlers go first, so no signal can write into a pipe that is being closed.
    for (const int signal : kSignals)
        ::signal(signal, SIG_DFL);
    m_notifier.reset();
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void QuitOnSignals::readSignals()
{
    unsigned char byte = 0;
    // Reads until read returns anything other than 1, which on this non-blocking pipe means it is
    // empty; several pending signals run the callback once each.
    while (::read(pipeEnds[0], &byte, 1) == 1) {
        SystemLog::write(QStringLiteral("[Zandrel] Quitting on ") + signalName(byte));
        m_onSignal(byte);
    }
}

} // namespace zandrel
