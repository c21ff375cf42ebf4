/*
 * Stands in for an X display. It binds the first free abstract socket among displays 600 to 699,
 * and a background thread copies bytes between each accepted client and its own new connection to
 * the real display that DISPLAY names. In serveOneClient mode the listener closes after the first
 * accept. In serveUntilCut mode every socket closes once clients have sent cutAfterBytes. cut()
 * writes to a wake pipe, which makes run() close everything and return; the destructor cuts, then
 * joins.
 */
#include "support/VanishingDisplay.h"

#include <QByteArray>
#include <QList>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zandrel::test::x11 {

namespace {

// The abstract socket of display n, as libxcb looks for it first.
sockaddr_un displayAddress(int n, socklen_t* length)
{
    // Value-initialisation leaves sun_path[0] zero, which makes the name abstract; the length
    // counts that byte plus the path and no terminator.
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = "/tmp/.X11-unix/X" + QByteArray::number(n);
    std::memcpy(address.sun_path + 1, path.constData(), std::size_t(path.size()));
    *length = socklen_t(offsetof(sockaddr_un, sun_path) + 1 + std::size_t(path.size()));
    return address;
}

int connectToDisplay(int n)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    socklen_t length = 0;
    const sockaddr_un address = displayAddress(n, &length);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

struct VanishingDisplay::Relay {
    Mode mode = Mode::serveOneClient;
    int serverDisplay = -1;
    int number = -1;
    int listener = -1;
    // The read end is polled by the relay thread, the write end is written by cut().
    int wake[2] = {-1, -1};
    // Makes a second cut() write nothing.
    std::atomic<bool> cutting{false};
    // Negative means no cut.
    std::int64_t cutAfterBytes = -1;
    std::atomic<std::int64_t> clientBytes{0};
    std::thread thread;

    struct Pair {
        int client = -1;
        int server = -1;
    };
    std::vector<Pair> pairs;

    void closeListener()
    {
        if (listener >= 0)
            ::close(listener);
        listener = -1;
    }

    // The listener first: a client that sees its connection end finds the display gone too.
    void closeAll()
    {
        closeListener();
        for (Pair& p : pairs) {
            ::close(p.client);
            ::close(p.server);
        }
        pairs.clear();
    }

    // Moves at most `limit` bytes (no limit when negative) of what one side sent to the other, and
    // drops the rest; the count moved, or -1 when either side is done.
    static ssize_t pump(int from, int to, std::int64_t limit = -1)
    {
        // A single read; bytes beyond the limit are discarded. For example, with limit 100 and 300
        // bytes read, 100 are sent and 200 dropped. The send loop covers partial writes, and
        // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE.
        char buffer[65536];
        ssize_t n = ::read(from, buffer, sizeof buffer);
        if (n <= 0)
            return -1;
        if (limit >= 0 && n > limit)
            n = ssize_t(limit);
        for (ssize_t sent = 0; sent < n;) {
            const ssize_t w = ::send(to, buffer + sent, std::size_t(n - sent), MSG_NOSIGNAL);
            if (w <= 0)
                return -1;
            sent += w;
        }
        return n;
    }

    void run()
    {
        for (;;) {
            // Rebuilt on every round because the listener and the pairs change. The order is the
            // wake pipe, then the listener while it is open, then client and server for each pair;
            // the index i below follows this order.
            std::vector<pollfd> fds{{wake[0], POLLIN, 0}};
            if (listener >= 0)
                fds.push_back({listener, POLLIN, 0});
            for (const Pair& p : pairs) {
                fds.push_back({p.client, POLLIN, 0});
                fds.push_back({p.server, POLLIN, 0});
            }
            // A failed poll, for instance one interrupted by a signal, just retries.
            if (::poll(fds.data(), fds.size(), -1) < 0)
                continue;
            // Any event on the pipe, a hangup included, ends the relay.
            if (fds[0].revents) {
                closeAll();
                return;
            }
            std::size_t i = 1;
            if (listener >= 0 && fds[i++].revents) {
                const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = client >= 0 ? connectToDisplay(serverDisplay) : -1;
                if (server >= 0)
                    pairs.push_back({client, server});
                else if (client >= 0)
                    ::close(client);
                // Gone for everyone after the first: refused from now on, not merely unanswered.
                if (mode == Mode::serveOneClient)
                    closeListener();
            }
            std::vector<Pair> open;
            bool reached = false;
            for (std::size_t k = 0; k < pairs.size(); ++k, i += 2) {
                const Pair& p = pairs[k];
                bool alive = true;
                if (fds[i].revents) {
                    // Budget still allowed: with a cut at 1000 and 900 already sent, 100.
                    const std::int64_t left =
                        cutAfterBytes < 0 ? -1 : std::max<std::int64_t>(cutAfterBytes - clientBytes, 0);
                    const ssize_t moved = pump(p.client, p.server, left);
                    alive = moved >= 0;
                    clientBytes += std::max<ssize_t>(moved, 0);
                    reached = reached || (cutAfterBytes >= 0 && clientBytes >= cutAfterBytes);
                }
                // Server-to-client traffic is neither limited nor counted.
                alive = alive && (!fds[i + 1].revents || pump(p.server, p.client) >= 0);
                if (alive) {
                    open.push_back(p);
                } else {
                    ::close(p.client);
                    ::close(p.server);
                }
            }
            // Pairs whose either side finished are dropped after both sockets close, so each peer
            // sees the end.
            pairs = std::move(open);
            if (reached) {
                closeAll();
                return;
            }
        }
    }
};

VanishingDisplay::VanishingDisplay(Mode mode, std::int64_t cutAfterBytes) : m_relay(std::make_unique<Relay>())
{
    Relay& r = *m_relay;
    r.mode = mode;
    r.cutAfterBytes = mode == Mode::serveUntilCut ? cutAfterBytes : -1;
    const QByteArray display = qgetenv("DISPLAY");
    bool ok = false;
    // ":0" or ":0.0" gives 0; any other form leaves ok false, no thread starts and name() stays
    // empty.
    if (display.startsWith(':'))
        r.serverDisplay = display.mid(1).split('.').front().toInt(&ok);
    if (!ok)
        return;
    // A display number nobody holds: the bind itself decides, so two runs never share one.
    for (int n = 600; n < 700 && r.number < 0; ++n) {
        // A name already held fails to bind; that socket closes and the next number is tried.
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        socklen_t length = 0;
        const sockaddr_un address = displayAddress(n, &length);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0 && ::listen(fd, 8) == 0) {
            r.listener = fd;
            r.number = n;
        } else if (fd >= 0) {
            ::close(fd);
        }
    }
    if (r.number < 0 || ::pipe2(r.wake, O_CLOEXEC) != 0)
        return;
    // Captures the Relay by reference; the destructor joins before m_relay is freed.
    r.thread = std::thread([&r] { r.run(); });
}

VanishingDisplay::~VanishingDisplay()
{
    // Without the wake byte, run() would stay blocked in poll and join would never return.
    cut();
    if (m_relay->thread.joinable())
        m_relay->thread.join();
    for (int fd : m_relay->wake)
        if (fd >= 0)
            ::close(fd);
    // Covers a listener left open when the thread never started.
    m_relay->closeListener();
}

QString VanishingDisplay::name() const
{
    // joinable stays true after run() returns, so the name remains until destruction.
    return m_relay->thread.joinable() ? QStringLiteral(":%1").arg(m_relay->number) : QString();
}

std::int64_t VanishingDisplay::clientBytes() const { return m_relay->clientBytes; }

void VanishingDisplay::cut()
{
    if (m_relay->wake[1] >= 0 && !m_relay->cutting.exchange(true)) {
        const char byte = 1;
        [[maybe_unused]] const auto n = ::write(m_relay->wake[1], &byte, 1);
    }
}

} // namespace zandrel::test::x11
