/*
 * Decides at startup whether this process is the display's tray program by claiming a per-user X
 * selection. It then either listens for messages from later starts or sends one message to the
 * running program. claim() sets the role once: listen() acts only for Role::first and tellFirst()
 * only for Role::other, so an unguarded instance does neither. A socket notifier on the
 * selection's descriptor wakes readMessages(), which passes each message to the callback.
 * stopListening() drops the notifier but keeps the selection owned until the object is destroyed.
 */
#include "app/SingleInstance.h"

#include "base/SystemLog.h"
#include "platform/x11/X11InstanceSelection.h"

#include <QSocketNotifier>
#include <QTimer>

#include <unistd.h>

namespace zandrel {

using platform::x11::X11InstanceSelection;

// Keyed by the effective user id: uid 1000 gives "_ZANDREL_TRAY_1000", so two users on one display
// never share a selection.
QByteArray SingleInstance::selectionName() { return "_ZANDREL_TRAY_" + QByteArray::number(qulonglong(::geteuid())); }

std::unique_ptr<SingleInstance> SingleInstance::claim(std::optional<QString> display)
{
    std::unique_ptr<SingleInstance> instance(new SingleInstance);
    // The byte array is kept in a named local because constData() points into it. With no display
    // given, a null pointer is passed instead.
    const QByteArray name = display ? display->toLocal8Bit() : QByteArray();
    auto claimed = X11InstanceSelection::claim(selectionName(), display ? name.constData() : nullptr);
    if (!claimed) {
        SystemLog::write(QStringLiteral("[Zandrel] The display cannot tell whether Zandrel runs already (%1); a "
                                        "second start is not prevented")
                             .arg(claimed.description()));
        // On a failed claim the role stays unguarded and m_selection stays empty, and the caller
        // still gets an instance.
        return instance;
    }
    instance->m_selection = std::move(claimed.value());
    instance->m_role = instance->m_selection->owned() ? Role::first : Role::other;
    return instance;
}

SingleInstance::~SingleInstance() { stopListening(); }

void SingleInstance::stopListening() { m_notifier.reset(); }

bool SingleInstance::listen(std::function<void(const QString&)> onRequest)
{
    if (m_role != Role::first)
        return false;
    m_onRequest = std::move(onRequest);
    m_notifier = std::make_unique<QSocketNotifier>(m_selection->descriptor(), QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readMessages(); });
    // A start that came while this one was still starting: its message may already have been
    // read off the descriptor, with the server's replies to the claim.
    QTimer::singleShot(0, m_notifier.get(), [this] { readMessages(); });
    return true;
}

void SingleInstance::readMessages()
{
    // Messages are handed on in the order they were received. With no callback set, they are read
    // and dropped.
    for (const QByteArray& message : m_selection->receive()) {
        if (m_onRequest)
            m_onRequest(QString::fromUtf8(message));
    }
    if (m_selection->lost() && m_notifier && m_notifier->isEnabled()) {
        // A broken connection would wake the loop for ever; a taken selection is logged once.
        m_notifier->setEnabled(false);
        SystemLog::write(QStringLiteral("[Zandrel] Another program took this display's Zandrel selection; a later "
                                        "start may show a second icon"));
    }
}

bool SingleInstance::tellFirst(const QString& message) const
{
    if (m_role != Role::other)
        return false;
    const Result<void> sent = m_selection->send(message.toUtf8());
    // A failed send is logged here, and the caller only sees false.
    if (!sent)
        SystemLog::write(QStringLiteral("[Zandrel] The running Zandrel could not be asked to open its menu: ") +
                         sent.description());
    return sent.ok();
}

} // namespace zandrel
