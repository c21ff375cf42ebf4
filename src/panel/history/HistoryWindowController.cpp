#include "panel/history/HistoryWindowController.h"

#include "panel/history/HistoryStyle.h"
#include "panel/history/HistoryView.h"

#include <QGuiApplication>
#include <QScreen>
#include <QVBoxLayout>

namespace zandrel {

HistoryWindowController::HistoryWindowController(CaptureHistory& history) : m_history(history) {}

HistoryWindowController::~HistoryWindowController() { delete m_window.data(); }

void HistoryWindowController::show()
{
    if (!m_window) {
        // No minimise button: the window has no taskbar entry to come back from.
        auto* window = new QWidget(nullptr,
                                   Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                       Qt::WindowCloseButtonHint | Qt::WindowMaximizeButtonHint);
        window->setWindowTitle(QStringLiteral("Capture History"));
        m_view = new HistoryView(m_history);
        connect(m_view, &HistoryView::editorRequested, this, &HistoryWindowController::editorRequested);
        auto* layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_view);
        window->resize(HistoryStyle::windowWidth, HistoryStyle::windowHeight);
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame(QPoint(0, 0), window->size());
            frame.moveCenter(screen->availableGeometry().center());
            window->move(frame.topLeft());
        }
        m_window = window;
    }
    // The list is read on every show; the window does not watch the folder while it is open.
    m_view->appear();
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

} // namespace zandrel
