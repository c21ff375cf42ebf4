// One tray program per user and display. The first start holds a lock file and listens on a
// socket beside it; a later start on the same display finds the lock taken, asks the running
// program to open its menu, says "Zandrel is already running" and ends. Command-line modes never
// come here.
//
// Both live in the user's private folder (base/PrivateFolder.h: under $XDG_RUNTIME_DIR, else a
// 0700 folder of this user's under the temporary folder, checked to be a real folder of ours),
// so another user can neither take the name first nor plant a link there; the display is part of
// their names. Without such a folder the program runs unguarded rather than not at all.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace zandrel {

class SingleInstance {
public:
    enum class Role {
        first, // this process holds the lock: the display's tray program
        other, // another one holds it
        unguarded, // no private folder or no lock: runs without the guard
    };

    // What a later start says to the running program.
    static constexpr char kOpenMenu[] = "open-menu";

    // "host_0" for "host:0.1", "_0" for ":0" or "unix:0": the display without its screen, in
    // characters a file name can hold.
    static QString displayKey(const QString& display);

    // Takes the lock of `display` in `folder` (nothing: the private folder) without waiting.
    static std::unique_ptr<SingleInstance> claim(const QString& display, std::optional<QString> folder = std::nullopt);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const { return m_role; }
    QString socketPath() const { return m_socketPath; }

    // The first one: listens on the socket and calls `onRequest` with each message a later start
    // sends (main thread; needs the application object). False when it cannot listen.
    bool listen(std::function<void(const QString&)> onRequest);

    // Stops listening and removes the socket; before the application object goes.
    void stopListening();

    // Another one: sends `message` to the running program, trying while it is still starting,
    // until `waitMs`. True once it was handed over.
    bool tellFirst(const QString& message, int waitMs = 5000) const;

private:
    SingleInstance() = default;
    void acceptClients();

    Role m_role = Role::unguarded;
    int m_lockFd = -1;
    int m_listenFd = -1;
    QString m_socketPath;
    std::function<void(const QString&)> m_onRequest;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace zandrel
