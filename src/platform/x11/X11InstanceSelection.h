// One owner per X server of a named selection: how one program per user and display is kept,
// whatever else differs between two starts (the environment and its runtime folder, the spelling
// of DISPLAY, even the machine, for a display reached over the network). The X server that both
// starts talk to arbitrates: the look for an owner and the taking happen with the server grabbed,
// so of two claims made at the same moment exactly one owns the selection.
//
// The owner is an unmapped window of a display connection of its own, kept until the object
// goes; the server drops the selection when that connection closes, also when the process is
// killed, so nothing stale outlives the program. A later start finds the owner and hands it a
// short message as a ClientMessage on that window; the owner reads the messages from its
// connection once its descriptor is readable. Requests to convert the selection are refused.
//
// One thread: the one that claims (for the tray program, the main thread, before the toolkit
// connects). Nothing here waits for another program: only for the X server's replies.
#pragma once

#include "base/Result.h"

#include <QByteArray>

#include <memory>
#include <vector>

namespace zandrel::platform::x11 {

class XcbConnection;

class X11InstanceSelection {
public:
    // The longest message: the data of one ClientMessage.
    static constexpr int maxMessage = 20;

    // Connects to `display` (nothing: $DISPLAY) and claims the selection named `name`; an error
    // when the display cannot be reached or the server refuses a step.
    static Result<std::unique_ptr<X11InstanceSelection>> claim(const QByteArray& name, const char* display = nullptr);

    ~X11InstanceSelection();
    X11InstanceSelection(const X11InstanceSelection&) = delete;
    X11InstanceSelection& operator=(const X11InstanceSelection&) = delete;

    // This connection owns the selection; otherwise another client held it when it was claimed.
    bool owned() const { return m_window != 0; }

    // Not owned: hands `message` (at most maxMessage bytes) to the owner's connection; an error
    // when there is no owner any more or the server refused it.
    Result<void> send(const QByteArray& message);

    // Owned: the descriptor that turns readable when something arrived.
    int descriptor() const;
    // Owned: the messages that arrived, oldest first, read without waiting; refuses conversion
    // requests on the way.
    std::vector<QByteArray> receive();
    // Another client took the selection since (one that does not ask first), or the connection
    // to the server broke.
    bool lost() const;

private:
    X11InstanceSelection(std::shared_ptr<XcbConnection> connection, std::uint32_t selection, std::uint32_t message);

    std::shared_ptr<XcbConnection> m_connection;
    std::uint32_t m_selection;
    std::uint32_t m_message;
    std::uint32_t m_window = 0;
    bool m_taken = false;
};

} // namespace zandrel::platform::x11
