// The update check behind "Check for Updates...": the controller the composition root makes
// once for the tray program, holding an updater and asking it to check.
//
// No update source is configured for this program, so the default updater only says that update
// checking is not available in this build: it never claims the program is up to date, and it
// never downloads or runs anything. A real updater can be handed in instead.
//
// Main thread.
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>

#include <memory>

namespace zandrel {

class Updater {
public:
    virtual ~Updater() = default;
    virtual void checkForUpdates() = 0;
};

// Says, in a box that blocks nothing, that this build cannot check for updates.
class UnavailableUpdater final : public Updater {
public:
    static QString message();
    ~UnavailableUpdater() override;
    void checkForUpdates() override;
    QMessageBox* notice() const { return m_notice; }

private:
    QPointer<QMessageBox> m_notice;
};

class UpdaterController {
public:
    // Destroy before the application object: the updater's box is a widget.
    explicit UpdaterController(std::unique_ptr<Updater> updater);

    Updater& controller() { return *m_controller; }
    void checkForUpdates() { m_controller->checkForUpdates(); }

private:
    std::unique_ptr<Updater> m_controller;
};

} // namespace zandrel
