/*
 * Shows a notice that this build cannot check for updates, reusing one box; the controller
 * forwards each check to the updater it owns.
 */
#include "app/UpdaterController.h"

#include <QMessageBox>

namespace zandrel {

QString UnavailableUpdater::message() { return QStringLiteral("Update checking is not available in this build."); }

// The box is made without a parent, so it is deleted here; the QPointer is null if the box is
// already gone.
UnavailableUpdater::~UnavailableUpdater() { delete m_notice.data(); }

void UnavailableUpdater::checkForUpdates()
{
    // Only the first check builds the box; later checks bring the same box forward.
    if (!m_notice) {
        m_notice =
            new QMessageBox(QMessageBox::Information, QStringLiteral("Check for Updates"), message(), QMessageBox::Ok);
        // Not application-modal: a capture started meanwhile must still get its overlay.
        m_notice->setWindowModality(Qt::NonModal);
    }
    m_notice->show();
    m_notice->raise();
    m_notice->activateWindow();
}

UpdaterController::UpdaterController(std::unique_ptr<Updater> updater) : m_controller(std::move(updater)) {}

} // namespace zandrel
