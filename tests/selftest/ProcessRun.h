// Runs a program of ours to its end and keeps what it printed, for tests of whole processes.
#pragma once

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace zandrel::test {

struct ProcessRun {
    QString out;
    QString err;
    int exitCode = -1;
    bool finished = false; // false: did not start, crashed or ran out of time
};

// A process just started: waits for it to start and end (killed past the time-out) and keeps
// what it printed.
inline ProcessRun awaitProgram(QProcess& process, int timeoutMs)
{
    ProcessRun run;
    if (!process.waitForStarted(10'000))
        return run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
    }
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    run.exitCode = process.exitCode();
    run.finished = process.exitStatus() == QProcess::NormalExit && run.exitCode >= 0;
    return run;
}

inline ProcessRun runProgram(const QString& program, const QStringList& arguments,
                             const QProcessEnvironment& environment, int timeoutMs = 60'000)
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(program, arguments);
    return awaitProgram(process, timeoutMs);
}

// The environment of a machine without any display: no X server, no Wayland, no platform chosen.
inline QProcessEnvironment environmentWithoutDisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    return env;
}

} // namespace zandrel::test
