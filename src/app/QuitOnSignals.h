// The session's requests to end the program (SIGTERM at logout or shutdown, SIGHUP when its
// terminal goes, SIGINT for Ctrl+C in one) handled as "Quit Zandrel": a running recording is
// finished on the way out instead of being cut off unfinished. The handler itself only writes
// the signal's number into a pipe (nothing else is safe in it); the main loop reads it, logs
// the signal and acts.
//
// Main thread; one at a time. Destroying it gives the three signals their default action back.
#pragma once

#include <QObject>

#include <functional>
#include <memory>

class QSocketNotifier;

namespace zandrel {

class QuitOnSignals final : public QObject {
public:
    // `onSignal` runs on the main loop for each signal that arrives, after its log line; by
    // default it asks the application to quit.
    explicit QuitOnSignals(std::function<void(int signal)> onSignal = {});
    ~QuitOnSignals() override;
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

    // Whether the handlers are in place; false when the pipe could not be made (logged).
    bool installed() const { return m_notifier != nullptr; }

private:
    void readSignals();

    std::function<void(int)> m_onSignal;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace zandrel
