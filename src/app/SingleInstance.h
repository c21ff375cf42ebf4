// One tray program per user and display. The first start owns an X selection named for the user
// (platform/x11/X11InstanceSelection.h) on the display's server; a later start of the same user on
// that display finds it owned, asks the running program to open its menu, says "Zandrel is
// already running" and ends. Command-line modes never come here.
//
// Keyed by what is the same for one user and display whatever the environment: the user's id and
// the X server itself, which both starts reach. A runtime folder, a temporary folder or the
// spelling of DISPLAY can differ between a login shell, `su`, a cron job and a launcher, so a
// lock kept in one of them let a second icon dock. The server also makes the claim atomic, so two
// starts at the same moment give one program. When the display cannot be asked, the program runs
// unguarded rather than not at all.
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QSocketNotifier;

namespace zandrel {

namespace platform::x11 {
class X11InstanceSelection;
}

class SingleInstance {
public:
    enum class Role {
        first, // this process owns the selection: the display's tray program
        other, // another one owns it
        unguarded, // the display could not be asked: runs without the guard
    };

    // What a later start says to the running program.
    static constexpr char kOpenMenu[] = "open-menu";

    // The selection of this user: "_ZANDREL_TRAY_<uid>".
    static QByteArray selectionName();

    // Claims the display `display` (nothing: $DISPLAY) without waiting for another program.
    static std::unique_ptr<SingleInstance> claim(std::optional<QString> display = std::nullopt);

    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    Role role() const { return m_role; }

    // The first one: calls `onRequest` with each message a later start sends (main thread; needs
    // the application object). False when it cannot listen.
    bool listen(std::function<void(const QString&)> onRequest);

    // Stops listening; before the application object goes. The display stays claimed until this
    // object goes.
    void stopListening();

    // Another one: hands `message` to the running program. True once the server has it.
    bool tellFirst(const QString& message) const;

private:
    SingleInstance() = default;
    void readMessages();

    Role m_role = Role::unguarded;
    std::unique_ptr<platform::x11::X11InstanceSelection> m_selection;
    std::function<void(const QString&)> m_onRequest;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace zandrel
