/*
 * Builds the settings window lazily on the first show() and then reuses it, so the settings view
 * keeps its state between openings. The QPointer members turn null if the window is deleted, and
 * the next show() then builds a new one.
 */
#include "app/SettingsWindowController.h"

#include "app/SettingsView.h"
#include "settings/SettingsStore.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace zandrel {

SettingsWindowController::SettingsWindowController(SettingsStore& store, CaptureHistory* history)
    : m_store(store), m_history(history)
{
}

// The window has no parent, so only this destructor deletes it, and the view goes with it as a
// child. data() is null once the window is already gone, and deleting null does nothing.
SettingsWindowController::~SettingsWindowController() { delete m_window.data(); }

void SettingsWindowController::show()
{
    if (!m_window) {
        auto* window = new QWidget(nullptr, Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        window->setWindowTitle(QStringLiteral("Zandrel Settings"));
        m_view = new SettingsView(m_store, m_history);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        // Titled and closable, neither resizable nor minimisable.
        window->setFixedSize(460, 340);
        // Centres the fixed-size frame on the primary screen's available area. With no primary
        // screen, the window keeps the position Qt gives it.
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(0, 0), window->size());
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
        m_window = window;
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace zandrel
