/*
 * Makes a scratch folder that a child process sees as its own /tmp, and starts programs there. The
 * constructor prepares mount points for the source and build trees that resolve under /tmp, plus
 * the home and runtime folders. start and run hand the folder and those pairs to startIn, whose
 * child-side hook enters a new mount namespace, binds the trees back and then binds the folder
 * over /tmp, all before exec. unavailableReason tries this once with /bin/true.
 */
#include "PrivateTmp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

namespace zandrel::test {

namespace {

// Exit status of a child whose namespace step failed; unavailableReason then sees a nonzero exit
// code and reports the line written to standard error.
constexpr int kNamespaceFailed = 125;

// A tree to bind back: where it lies, and its mount point inside the folder that becomes /tmp.
using Kept = QList<std::pair<QByteArray, QByteArray>>;

// Runs in the child between fork and exec: only system calls.
void enterPrivateTmp(const QByteArray& folder, const Kept& keep)
{
    // Writes the failing step and errno's text with raw write calls, then leaves with _exit, so
    // the forked child runs no exit handlers and flushes no stdio buffers.
    auto fail = [](const char* step) {
        const char* reason = std::strerror(errno);
        [[maybe_unused]] auto a = ::write(STDERR_FILENO, step, std::strlen(step));
        [[maybe_unused]] auto b = ::write(STDERR_FILENO, reason, std::strlen(reason));
        [[maybe_unused]] auto c = ::write(STDERR_FILENO, "\n", 1);
        ::_exit(kNamespaceFailed);
    };
    if (::unshare(CLONE_NEWNS) != 0)
        fail("private /tmp: unshare: ");
    // Makes every mount recursively private, so the binds below stay inside this namespace and
    // never reach the host's mounts.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        fail("private /tmp: make-private: ");
    // Before /tmp is covered, while the trees can still be reached; the bind of the folder over
    // /tmp takes these mounts along.
    for (const auto& [tree, mountPoint] : keep) {
        if (::mount(tree.constData(), mountPoint.constData(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            fail("private /tmp: binding back a tree: ");
    }
    // MS_REC carries the tree binds made above into /tmp, so a path such as /tmp/ci/src still
    // resolves in the child.
    if (::mount(folder.constData(), "/tmp", nullptr, MS_BIND | MS_REC, nullptr) != 0)
        fail("private /tmp: bind: ");
}

bool startIn(QProcess& process, const QByteArray& folder, const Kept& keep, const QString& executable,
             const QStringList& arguments, const QProcessEnvironment& environment, int standardOutput)
{
    // An executable elsewhere under /tmp than in the trees is hidden by the bind: the child runs
    // it through a descriptor opened before.
    const int fd = ::open(QFile::encodeName(executable).constData(), O_RDONLY);
    if (fd < 0)
        return false;
    process.setProcessEnvironment(environment);
    process.setChildProcessModifier([folder, keep, standardOutput] {
        enterPrivateTmp(folder, keep);
        // Runs after the mounts; with -1, QProcess's own output channel is kept.
        if (standardOutput >= 0)
            ::dup2(standardOutput, STDOUT_FILENO);
    });
    // The child inherits the descriptor through fork and resolves /proc/self/fd/N itself, so the
    // executable is reached even once /tmp is covered.
    process.start(QStringLiteral("/proc/self/fd/%1").arg(fd), arguments);
    // Waits up to 10 seconds. The parent's descriptor is closed either way, because by then the
    // child holds its own copy.
    const bool started = process.waitForStarted(10'000);
    ::close(fd);
    return started;
}

ProcessRun runIn(const QByteArray& folder, const Kept& keep, const QString& executable, const QStringList& arguments,
                 const QProcessEnvironment& environment, int timeoutMs)
{
    QProcess process;
    // When the open or the start fails, only err is filled in.
    if (!startIn(process, folder, keep, executable, arguments, environment, -1)) {
        ProcessRun run;
        run.err = QStringLiteral("cannot start %1").arg(executable);
        return run;
    }
    return awaitProgram(process, timeoutMs);
}

// The source and build trees as the kernel resolves them (a path may pass through a link into
// /tmp), those under /tmp only, outer ones first; a tree inside another comes along with it.
QStringList treesUnderTmp()
{
    QStringList trees;
    for (const char* tree : {ZANDREL_SOURCE_TREE, ZANDREL_BUILD_TREE}) {
        // canonicalFilePath gives an empty string for a tree that does not exist, so such a tree
        // is dropped by the /tmp/ test.
        const QString resolved = QFileInfo(QFile::decodeName(tree)).canonicalFilePath();
        if (resolved.startsWith(QStringLiteral("/tmp/")))
            trees.append(resolved);
    }
    // Shorter paths first puts a parent ahead of any tree inside it, so /tmp/ci/src/build is
    // dropped once /tmp/ci/src is kept. The trailing '/' check keeps /tmp/ci/src2 from counting as
    // inside /tmp/ci/src.
    std::sort(trees.begin(), trees.end(), [](const QString& a, const QString& b) { return a.size() < b.size(); });
    QStringList outer;
    for (const QString& tree : trees) {
        const bool inside = std::any_of(outer.begin(), outer.end(), [&](const QString& o) {
            return tree == o || tree.startsWith(o + QLatin1Char('/'));
        });
        if (!inside)
            outer.append(tree);
    }
    return outer;
}

} // namespace

PrivateTmp::PrivateTmp()
{
    for (const QString& tree : treesUnderTmp()) {
        // mid(4) drops "/tmp", so /tmp/ci/src gets the mount point <folder>/ci/src, which is its
        // own path once the folder covers /tmp.
        const QString mountPoint = m_dir.path() + tree.mid(4);
        QDir().mkpath(mountPoint);
        m_keep.append({QFile::encodeName(tree), QFile::encodeName(mountPoint)});
    }
    QDir().mkpath(m_dir.filePath(QStringLiteral("home")));
    QDir().mkpath(m_dir.filePath(QStringLiteral("runtime")));
    // Owner-only access, the mode XDG_RUNTIME_DIR is expected to have.
    QFile::setPermissions(m_dir.filePath(QStringLiteral("runtime")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

std::optional<QString> PrivateTmp::unavailableReason()
{
    // Uses no kept trees; the probe's folder goes away when probe leaves scope.
    PrivateTmp probe;
    const ProcessRun run = runIn(QFile::encodeName(probe.m_dir.path()), {}, QStringLiteral("/bin/true"), {},
                                 QProcessEnvironment::systemEnvironment(), 10'000);
    if (run.finished && run.exitCode == 0)
        return std::nullopt;
    return QStringLiteral("no private mount namespace here (%1)").arg(run.err.trimmed());
}

QString PrivateTmp::hostPath(const QString& name) const { return m_dir.filePath(name); }

QProcessEnvironment PrivateTmp::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), QStringLiteral("/tmp/home"));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("/tmp/runtime"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("/tmp/home/.config"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), QStringLiteral("/tmp/home/.cache"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), QStringLiteral("/tmp/home/.local/share"));
    env.insert(QStringLiteral("TMPDIR"), QStringLiteral("/tmp"));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Cleared so that only a test's own insert sets these, as writtenSheet does for a scale or a
    // backdrop file.
    env.remove(QStringLiteral("ZANDREL_PROOF_BASE"));
    env.remove(QStringLiteral("QT_SCALE_FACTOR"));
    return env;
}

bool PrivateTmp::start(QProcess& process, const QString& executable, const QStringList& arguments,
                       const QProcessEnvironment& environment, int standardOutput) const
{
    return startIn(process, QFile::encodeName(m_dir.path()), m_keep, executable, arguments, environment,
                   standardOutput);
}

ProcessRun PrivateTmp::run(const QString& executable, const QStringList& arguments,
                           const QProcessEnvironment& environment, int timeoutMs) const
{
    return runIn(QFile::encodeName(m_dir.path()), m_keep, executable, arguments, environment, timeoutMs);
}

} // namespace zandrel::test
