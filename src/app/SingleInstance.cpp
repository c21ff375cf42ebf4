#include "app/SingleInstance.h"

#include "base/PrivateFolder.h"
#include "base/SystemLog.h"

#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <ctime>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace zandrel {

namespace {

constexpr int kMaxMessage = 64;

bool socketAddress(const QString& path, sockaddr_un& address)
{
    const QByteArray native = QFile::encodeName(path);
    address = {};
    address.sun_family = AF_UNIX;
    if (native.size() >= qsizetype(sizeof address.sun_path))
        return false;
    std::memcpy(address.sun_path, native.constData(), std::size_t(native.size()));
    return true;
}

// One client of the socket: read to its end (a short message), then handed on.
class Client : public QObject {
public:
    Client(int fd, std::function<void(const QString&)> onMessage)
        : m_fd(fd), m_notifier(fd, QSocketNotifier::Read), m_onMessage(std::move(onMessage))
    {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, this, [this] { readSome(); });
    }
    ~Client() override { ::close(m_fd); }

private:
    void readSome()
    {
        char buffer[kMaxMessage];
        const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
        if (n < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        if (n > 0)
            m_data.append(buffer, n);
        if (n > 0 && m_data.size() < kMaxMessage && !m_data.contains('\n'))
            return;
        m_notifier.setEnabled(false);
        const QString message = QString::fromUtf8(m_data.left(m_data.indexOf('\n'))).trimmed();
        if (!message.isEmpty())
            m_onMessage(message);
        deleteLater();
    }

    int m_fd;
    QSocketNotifier m_notifier;
    QByteArray m_data;
    std::function<void(const QString&)> m_onMessage;
};

} // namespace

QString SingleInstance::displayKey(const QString& display)
{
    const qsizetype colon = display.lastIndexOf(QLatin1Char(':'));
    QString host = colon >= 0 ? display.left(colon) : QString();
    QString number = colon >= 0 ? display.mid(colon + 1) : display;
    if (host == QLatin1String("unix"))
        host.clear();
    if (const qsizetype dot = number.indexOf(QLatin1Char('.')); dot >= 0)
        number.truncate(dot);
    QString key = host + QLatin1Char('_') + number;
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]"));
    key.replace(unsafe, QStringLiteral("_"));
    return key;
}

std::unique_ptr<SingleInstance> SingleInstance::claim(const QString& display, std::optional<QString> folder)
{
    std::unique_ptr<SingleInstance> instance(new SingleInstance);
    if (!folder)
        folder = privateFolder();
    if (!folder) {
        SystemLog::write(QStringLiteral("[Zandrel] No private folder for the instance lock; a second start is not "
                                        "prevented"));
        return instance;
    }
    const QString base = *folder + QStringLiteral("/instance-") + displayKey(display);
    instance->m_socketPath = base + QStringLiteral(".socket");
    const QByteArray lockPath = QFile::encodeName(base + QStringLiteral(".lock"));
    const int fd = ::open(lockPath.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        SystemLog::write(QStringLiteral("[Zandrel] The instance lock cannot be opened: ") +
                         QString::fromLocal8Bit(std::strerror(errno)));
        return instance;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        instance->m_lockFd = fd;
        instance->m_role = Role::first;
    } else {
        ::close(fd);
        instance->m_role = errno == EWOULDBLOCK ? Role::other : Role::unguarded;
    }
    return instance;
}

SingleInstance::~SingleInstance()
{
    stopListening();
    if (m_lockFd >= 0)
        ::close(m_lockFd);
}

void SingleInstance::stopListening()
{
    m_notifier.reset();
    if (m_listenFd >= 0) {
        ::close(m_listenFd);
        m_listenFd = -1;
        // Ours to remove while the lock is still held.
        ::unlink(QFile::encodeName(m_socketPath).constData());
    }
}

bool SingleInstance::listen(std::function<void(const QString&)> onRequest)
{
    sockaddr_un address{};
    if (m_role != Role::first || !socketAddress(m_socketPath, address))
        return false;
    // A socket left by a program that ended without removing it: the lock says it is gone.
    ::unlink(address.sun_path);
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0 || ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(m_listenFd, 4) != 0) {
        SystemLog::write(QStringLiteral("[Zandrel] Cannot listen for a second start: ") +
                         QString::fromLocal8Bit(std::strerror(errno)));
        if (m_listenFd >= 0)
            ::close(m_listenFd);
        m_listenFd = -1;
        return false;
    }
    m_onRequest = std::move(onRequest);
    m_notifier = std::make_unique<QSocketNotifier>(m_listenFd, QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { acceptClients(); });
    return true;
}

void SingleInstance::acceptClients()
{
    for (;;) {
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        // Only this user can reach the folder; the peer is checked all the same.
        ucred peer{};
        socklen_t length = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || peer.uid != ::geteuid()) {
            ::close(fd);
            continue;
        }
        auto* client = new Client(fd, [this](const QString& message) {
            if (m_onRequest)
                m_onRequest(message);
        });
        client->setParent(m_notifier.get());
    }
}

bool SingleInstance::tellFirst(const QString& message, int waitMs) const
{
    sockaddr_un address{};
    if (m_role != Role::other || !socketAddress(m_socketPath, address))
        return false;
    const QByteArray line = message.toUtf8() + '\n';
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            const bool sent = ::send(fd, line.constData(), std::size_t(line.size()), MSG_NOSIGNAL) == line.size();
            ::close(fd);
            return sent;
        }
        ::close(fd);
        // The running program may not listen yet: it takes the lock before it has an event loop.
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        const long long elapsedMs = (now.tv_sec - start.tv_sec) * 1000LL + (now.tv_nsec - start.tv_nsec) / 1'000'000;
        if (elapsedMs >= waitMs)
            return false;
        const timespec pause{0, 50'000'000};
        ::nanosleep(&pause, nullptr);
    }
}

} // namespace zandrel
