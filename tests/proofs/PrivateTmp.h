// Runs the real zandrel executable with a /tmp of its own: in a new mount namespace, a fresh
// folder of the test is bound over /tmp, so the modes write their fixed outputs there. The
// product keeps no switch that could send a real user's output elsewhere, a test can plant a link
// or a folder at the fixed name without touching the machine's /tmp, and runs of other checkouts
// on the same machine never see one another's files. A source or build tree under /tmp (a CI's
// clone in a temporary folder) is bound back at its own path inside the new /tmp, so the paths
// baked into the tests and the program (scripts, the executables, the build's modules) hold
// wherever the checkout lies.
//
// Needs the right to make a mount namespace (root, as in CI); available() says why not.
#pragma once

#include "selftest/ProcessRun.h"

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <utility>

namespace zandrel::test {

class PrivateTmp {
public:
    PrivateTmp();

    // Nothing when a private /tmp can be made here, else the reason.
    static std::optional<QString> unavailableReason();

    // Where the program's /tmp/<name> lies for the test.
    QString hostPath(const QString& name) const;

    // The test's environment (DISPLAY included) with HOME, the XDG folders and TMPDIR inside the
    // private /tmp and no session bus, whose address would lie in the hidden /tmp.
    QProcessEnvironment environment() const;

    // The executable with the arguments, its /tmp being this folder.
    ProcessRun run(const QString& executable, const QStringList& arguments, const QProcessEnvironment& environment,
                   int timeoutMs = 60'000) const;

    // Starts it so and returns once it runs (false when it could not start). With a descriptor,
    // the program's standard output is that descriptor instead of the process's channel.
    bool start(QProcess& process, const QString& executable, const QStringList& arguments,
               const QProcessEnvironment& environment, int standardOutput = -1) const;

private:
    QTemporaryDir m_dir;
    // Each tree under /tmp and its mount point inside the folder.
    QList<std::pair<QByteArray, QByteArray>> m_keep;
};

} // namespace zandrel::test
