/*
 * Reserves the process's real standard output for one result line by copying it to a spare
 * descriptor and pointing descriptor 1 at standard error. printResult and printFailure each write
 * one line with a line feed, each flushing a stdio stream first. firstDisplay passes on the
 * screen's error or reports kNoDisplays, and mainScreenScale falls back to 2 without a screen.
 */
#include "proofs/ModeFrame.h"

#include "base/FileSteps.h"
#include "capture/ScreenSpace.h"

#include <QLoggingCategory>
#include <QScreen>

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace zandrel::proofs {

namespace {

int g_resultDescriptor = STDOUT_FILENO;

void writeLine(int fd, const QString& text) { writeAll(fd, text.toUtf8() + '\n'); }

} // namespace

void reserveStandardOutput()
{
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.info=false"));
    std::fflush(stdout);
    // The copy takes the lowest free descriptor from 3 up, so never 0 to 2, and is closed across
    // exec; if the copy or the redirection fails, the result line stays on descriptor 1.
    const int saved = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved < 0)
        return;
    if (::dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        ::close(saved);
        return;
    }
    g_resultDescriptor = saved;
}

void printResult(const QString& line)
{
    // After the redirection stdout's buffer goes to standard error, so flushing it first keeps
    // stray text from landing after the result line.
    std::fflush(stdout);
    writeLine(g_resultDescriptor, line);
}

void printFailure(const ProofMode& mode, const QString& reason)
{
    std::fflush(stderr);
    writeLine(STDERR_FILENO, failureLine(mode, reason));
}

Result<platform::Display> firstDisplay(platform::ScreenSource& screen)
{
    Result<platform::ShareableContent> content = screen.shareableContent();
    if (!content)
        return content.error();
    if (content->displays.empty())
        return Error{QString::fromLatin1(kNoDisplays)};
    return content->displays.front();
}

double mainScreenScale()
{
    if (QScreen* screen = ScreenSpace::mainScreen())
        return screen->devicePixelRatio();
    return 2.0;
}

} // namespace zandrel::proofs
