#include "app/ModeExitGuard.h"

#include <QtGlobal>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zandrel {

namespace {

// Where a local display's server listens: the abstract socket libxcb tries first, then the file.
struct DisplaySocket {
    bool local = false;
    sockaddr_un abstract{};
    socklen_t abstractLength = 0;
    sockaddr_un file{};
    socklen_t fileLength = 0;
};

enum class Stage {
    starting, // the application object is being made
    running,
};

struct Guard {
    ModeExitGuard::LostAtStart atStart;
    ModeExitGuard::OnLost onLost = nullptr;
    QtMessageHandler previous = nullptr;
    Stage stage = Stage::starting;
    std::optional<int> announced;
    bool released = false;
    bool ending = false;
    DisplaySocket display;
    struct sigaction previousFault {};
    bool faultHandled = false;
};

Guard& guard()
{
    static Guard g;
    return g;
}

// ":N", ":N.S" or "unix:N": a server on this machine. Anything else (a TCP display) is left
// unchecked, and a crash there stays a crash.
DisplaySocket displaySocket(const char* name)
{
    DisplaySocket s;
    if (!name)
        return s;
    const char* colon = std::strrchr(name, ':');
    if (!colon || !(colon == name || (colon - name == 4 && std::strncmp(name, "unix", 4) == 0)))
        return s;
    char path[64];
    const int n = std::snprintf(path, sizeof path, "/tmp/.X11-unix/X%d", std::atoi(colon + 1));
    if (n <= 0 || std::size_t(n) + 2 > sizeof s.abstract.sun_path)
        return s;
    s.abstract.sun_family = AF_UNIX;
    std::memcpy(s.abstract.sun_path + 1, path, std::size_t(n));
    s.abstractLength = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(n));
    s.file.sun_family = AF_UNIX;
    std::memcpy(s.file.sun_path, path, std::size_t(n));
    s.fileLength = socklen_t(offsetof(sockaddr_un, sun_path) + std::size_t(n) + 1);
    s.local = true;
    return s;
}

// Whether the display's server still takes connections. Async-signal-safe.
bool displayAnswers(const DisplaySocket& s)
{
    auto tryConnect = [](const sockaddr_un& address, socklen_t length) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return true; // cannot tell: assume it does
        const bool answered = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
        ::close(fd);
        return answered;
    };
    return !s.local || tryConnect(s.abstract, s.abstractLength) || tryConnect(s.file, s.fileLength);
}

// Async-signal-safe.
void writeAll(int fd, const QByteArray& bytes)
{
    const char* data = bytes.constData();
    std::size_t left = std::size_t(bytes.size());
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        left -= std::size_t(n);
    }
}

// The display was gone before the application object existed: the mode's prepared output.
// Async-signal-safe once standard I/O has been flushed.
[[noreturn]] void endAtStart()
{
    const Guard& g = guard();
    writeAll(STDOUT_FILENO, g.atStart.standardOutput);
    writeAll(STDERR_FILENO, g.atStart.standardError);
    ::_exit(g.atStart.status);
}

// Ends the process at once: the status announced, else the mode's failure. _exit, because the
// process may be inside Qt's own exit() or fatal path, where nothing more of Qt may run.
[[noreturn]] void end(const QString& reason)
{
    Guard& g = guard();
    std::fflush(stdout);
    std::fflush(stderr);
    if (g.announced)
        ::_exit(*g.announced);
    if (g.stage == Stage::starting)
        endAtStart();
    int status = 1;
    if (g.onLost && !g.ending) {
        g.ending = true;
        status = g.onLost(reason);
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

// A fault while Qt's plugin sets up its connection: the mode's start failure when the server no
// longer answers (the fault is Qt reading a reply the vanished server never sent), else the crash
// it is, through the handler that was there before.
void onFault(int, siginfo_t*, void*)
{
    Guard& g = guard();
    if (!displayAnswers(g.display))
        endAtStart();
    ::sigaction(SIGSEGV, &g.previousFault, nullptr);
    // Returning runs the faulting instruction again, now under the previous handler.
}

} // namespace

void ModeExitGuard::install(LostAtStart atStart, OnLost whileRunning)
{
    Guard& g = guard();
    g.atStart = std::move(atStart);
    g.onLost = whileRunning;
    g.display = displaySocket(std::getenv("DISPLAY"));
    g.previous = qInstallMessageHandler(onMessage);
    std::atexit(onExit);
    // Standard output may hold a header the start failure's text follows.
    std::fflush(stdout);
    struct sigaction fault {};
    fault.sa_sigaction = onFault;
    fault.sa_flags = SA_SIGINFO;
    sigemptyset(&fault.sa_mask);
    g.faultHandled = ::sigaction(SIGSEGV, &fault, &g.previousFault) == 0;
}

void ModeExitGuard::started()
{
    Guard& g = guard();
    g.stage = Stage::running;
    if (g.faultHandled)
        ::sigaction(SIGSEGV, &g.previousFault, nullptr);
    g.faultHandled = false;
}

void ModeExitGuard::announce(int status) { guard().announced = status; }

void ModeExitGuard::release() { guard().released = true; }

} // namespace zandrel
