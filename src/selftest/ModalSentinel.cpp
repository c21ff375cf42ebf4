#include "selftest/ModalSentinel.h"

#include <QApplication>
#include <QDialog>
#include <QWidget>

namespace zandrel::SelfTest {

ModalSentinel::ModalSentinel()
{
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { look(); });
    m_timer.start();
}

ModalSentinel::~ModalSentinel() { m_timer.stop(); }

void ModalSentinel::look()
{
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal)
        return;
    m_fired = true;
    // A dialog's exec() returns only through done(); any other modal window ends its loop
    // when it closes.
    if (auto* dialog = qobject_cast<QDialog*>(modal))
        dialog->done(QDialog::Rejected);
    else
        modal->close();
}

} // namespace zandrel::SelfTest
