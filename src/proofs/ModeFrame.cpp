#include "proofs/ModeFrame.h"

#include "base/ReplaceFile.h"
#include "capture/ScreenSpace.h"
#include "proofs/BlurDemo.h"
#include "proofs/CropDemo.h"
#include "proofs/CropProof.h"
#include "proofs/DemoDraw.h"
#include "proofs/EditorProof.h"
#include "proofs/EditorUIProof.h"
#include "proofs/HeroDemo.h"
#include "proofs/OCRUIProof.h"
#include "proofs/PanelPreview.h"
#include "proofs/ProofOutput.h"

#include <QLoggingCategory>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <exception>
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

QCoro::Task<Result<QString>> writeSheetProof(platform::ScreenSource& screen, ModeKind kind, SheetMaker makeSheet,
                                             QString encodeFailure)
{
    Result<platform::Display> display = firstDisplay(screen);
    if (!display)
        co_return Result<QString>(display.error());
    Result<QImage> base = co_await DemoDraw::proofBaseImage(screen, display.value());
    if (!base)
        co_return Result<QString>(base.error());
    Result<QImage> sheet = makeSheet(base.value());
    if (!sheet)
        co_return Result<QString>(sheet.error());
    Result<void> written = writePng(sheet.value(), proofMode(kind).outputs.front(), encodeFailure);
    if (!written)
        co_return Result<QString>(written.error());
    co_return QString();
}

ModeBody modeBody(ModeKind kind, const Services& services)
{
    switch (kind) {
    case ModeKind::panelPreview:
        return [&controller = services.cards](platform::ScreenSource& screen) {
            return PanelPreview::run(screen, controller);
        };
    case ModeKind::editorProof:
        return &EditorProof::run;
    case ModeKind::cropProof:
        return &CropProof::run;
    case ModeKind::editorUIProof:
        return &EditorUIProof::run;
    case ModeKind::ocrUIProof:
        return [&controller = services.textResults](platform::ScreenSource& screen) {
            return OCRUIProof::run(screen, controller);
        };
    case ModeKind::blurDemo:
        return &BlurDemo::record;
    case ModeKind::cropDemo:
        return &CropDemo::makeMovie;
    case ModeKind::heroDemo:
        return [&controller = services.cards](platform::ScreenSource& screen) {
            return HeroDemo::record(screen, controller);
        };
    }
    // Only a value outside the enumeration gets here: -Wswitch refuses a kind without its case.
    std::abort();
}

QCoro::Task<int> runProofMode(ModeKind kind, Result<platform::ScreenSource*> screen, Services services)
{
    const ProofMode& mode = proofMode(kind);
    Result<QString> outcome = QString();
    if (!screen)
        outcome = screen.error();
    else {
        // Whatever a body throws (an allocation that failed) still ends in the mode's own line.
        try {
            outcome = co_await modeBody(kind, services)(*screen.value());
        } catch (const std::exception& e) {
            outcome = Error{QString::fromLocal8Bit(e.what())};
        }
    }
    if (outcome) {
        printResult(successLine(mode, outcome.value()));
        co_return 0;
    }
    printFailure(mode, outcome.description());
    co_return 1;
}

} // namespace zandrel::proofs
