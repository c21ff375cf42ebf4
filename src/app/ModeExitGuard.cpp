#include "app/ModeExitGuard.h"

#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <unistd.h>

namespace zandrel {

namespace {

struct Guard {
    ModeExitGuard::OnLost onLost = nullptr;
    QtMessageHandler previous = nullptr;
    ModeExitGuard::Stage stage = ModeExitGuard::Stage::starting;
    std::optional<int> announced;
    bool released = false;
    bool ending = false;
};

Guard& guard()
{
    static Guard g;
    return g;
}

// Ends the process at once: the status announced, else the mode's failure. _exit, because the
// process may be inside Qt's own exit() or fatal path, where nothing more of Qt may run.
[[noreturn]] void end(const QString& reason)
{
    Guard& g = guard();
    int status = 1;
    if (g.announced)
        status = *g.announced;
    else if (g.onLost && !g.ending) {
        g.ending = true;
        status = g.onLost(g.stage, reason);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(status);
}

void onMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        if (guard().previous)
            guard().previous(type, context, message);
        return;
    }
    // Qt aborts once the handler returns: the mode's line is printed instead. The message still
    // reaches standard error, which the outcome lines never share with the result.
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    end(message.section(QLatin1Char('\n'), 0, 0));
}

void onExit()
{
    if (!guard().released)
        end(QStringLiteral("the display connection was lost"));
}

} // namespace

void ModeExitGuard::install(OnLost onLost)
{
    Guard& g = guard();
    g.onLost = onLost;
    g.previous = qInstallMessageHandler(onMessage);
    std::atexit(onExit);
}

void ModeExitGuard::started() { guard().stage = Stage::running; }

void ModeExitGuard::announce(int status) { guard().announced = status; }

void ModeExitGuard::release() { guard().released = true; }

} // namespace zandrel
