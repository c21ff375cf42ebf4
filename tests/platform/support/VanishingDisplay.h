// An X display that goes away under its clients: a relay in front of the test's own X server (the
// one $DISPLAY names) that a child process connects to as display ":N". It serves one client and
// refuses every later one (a server gone right after a program probed it), or serves every client
// until cut() closes all their connections at once (a server that died under them), or until its
// clients together have sent a given number of bytes (a server that died at a point of the
// clients' work that does not depend on how busy the machine is).
//
// Listens in the abstract socket namespace only, so it leaves nothing in /tmp/.X11-unix and is
// reachable from a private /tmp too.
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

namespace zandrel::test::x11 {

class VanishingDisplay {
public:
    enum class Mode { serveOneClient, serveUntilCut };

    // `cutAfterBytes`: with serveUntilCut, the relay cuts on its own once its clients together have
    // sent that many bytes (what went beyond it in the last read is not passed on).
    explicit VanishingDisplay(Mode mode, std::int64_t cutAfterBytes = -1);
    ~VanishingDisplay();
    VanishingDisplay(const VanishingDisplay&) = delete;
    VanishingDisplay& operator=(const VanishingDisplay&) = delete;

    // ":N", for DISPLAY; empty when no display number could be had or $DISPLAY is not a local one.
    QString name() const;

    // Closes every client's connection and the listening socket.
    void cut();

    // What the clients have sent so far, all connections together.
    std::int64_t clientBytes() const;

private:
    struct Relay;
    std::unique_ptr<Relay> m_relay;
};

} // namespace zandrel::test::x11
