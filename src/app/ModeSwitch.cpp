#include "app/ModeSwitch.h"

#include "app/AppIdentity.h"
#include "app/TrayApplication.h"
#include "platform/x11/X11DisplayProbe.h"
#include "platform/x11/X11ScreenSource.h"
#include "proofs/ModeFrame.h"
#include "selftest/SelfTest.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

namespace zandrel {

namespace {

// A proof or demo runs on the X11 screen, opened once the application object exists (the
// screen's scale comes from Qt).
template <proofs::ModeKind Kind>
QCoro::Task<int> runProofOnX11()
{
    auto source = platform::x11::X11ScreenSource::open();
    if (!source)
        co_return co_await proofs::runProofMode(Kind, source.error());
    co_return co_await proofs::runProofMode(Kind, source.value().get());
}

template <proofs::ModeKind Kind>
int proofDisplayLost(const QString& reason)
{
    proofs::printFailure(proofs::proofMode(Kind), reason);
    return 1;
}

template <proofs::ModeKind Kind>
int startProof(int& argc, char** argv)
{
    return startProofMode(argc, argv, Kind, &runProofOnX11<Kind>, &proofDisplayLost<Kind>);
}

// The self-test's display gone before the application object could connect: the same notice as
// when the probe finds none. Gone later: the report stops where it got to.
ModeExitGuard::LostAtStart selfTestLostAtStart()
{
    ModeExitGuard::LostAtStart lost;
    lost.status = 2;
    SelfTest::Report notice([&](const QString& text) { lost.standardOutput += text.toUtf8() + '\n'; });
    SelfTest::printNoDisplayNotice(notice);
    return lost;
}

int selfTestDisplayLost(const QString& reason)
{
    std::fprintf(stderr, "Zandrel: the self-test stopped: %s\n", reason.toLocal8Bit().constData());
    return 1;
}

} // namespace

const std::array<Mode, 9>& modeTable()
{
    using proofs::ModeKind;
    static const std::array<Mode, 9> table{{
        {"--self-test", &startSelfTest},
        {"--panel-preview", &startProof<ModeKind::panelPreview>},
        {"--editor-proof", &startProof<ModeKind::editorProof>},
        {"--crop-proof", &startProof<ModeKind::cropProof>},
        {"--editor-ui-proof", &startProof<ModeKind::editorUIProof>},
        {"--ocr-ui-proof", &startProof<ModeKind::ocrUIProof>},
        {"--hero-demo", &startProof<ModeKind::heroDemo>},
        {"--blur-demo", &startProof<ModeKind::blurDemo>},
        {"--crop-demo", &startProof<ModeKind::cropDemo>},
    }};
    return table;
}

const Mode* selectMode(std::span<const Mode> table, std::span<char* const> arguments)
{
    for (const Mode& mode : table) {
        const bool present = std::any_of(arguments.begin(), arguments.end(),
                                         [&](const char* a) { return a && std::string_view(a) == mode.flag; });
        if (present)
            return &mode;
    }
    return nullptr;
}

namespace {

void nameApplication()
{
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
    QCoreApplication::setOrganizationName(QString::fromLatin1(kApplicationName));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kApplicationVersion));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kApplicationIdentifier));
}

// The top of the mode's task: an error escaping a detached coroutine would otherwise be lost
// with the process left turning its loop forever. The status is announced in the same turn of
// the loop that printed the mode's line, before the display can be found lost.
QCoro::Task<> guarded(QCoro::Task<int> (*runner)())
{
    int status = 1;
    try {
        status = co_await runner();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Zandrel: the mode stopped on an unexpected error: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "Zandrel: the mode stopped on an unexpected error\n");
    }
    ModeExitGuard::announce(status);
    QCoreApplication::exit(status);
}

} // namespace

QtArguments::QtArguments(char* programPath) : m_argv{programPath ? programPath : m_fallback, nullptr} {}

int runModeTask(int& argc, char** argv, QCoro::Task<int> (*runner)(), ModeExitGuard::LostAtStart atStart,
                ModeExitGuard::OnLost onLost)
{
    ModeExitGuard::install(std::move(atStart), onLost);
    nameApplication();
    int status = 0;
    {
        QtArguments qtArguments(argc > 0 ? argv[0] : nullptr);
        QApplication app(qtArguments.argc(), qtArguments.argv());
        ModeExitGuard::started();
        // Closing a mode's last window (an editor a check opened) must not end the run half-way.
        QApplication::setQuitOnLastWindowClosed(false);
        // Queued so the runner begins inside the loop: its exit() would be lost before exec().
        QTimer::singleShot(0, &app, [runner] { guarded(runner); });
        status = app.exec();
    }
    ModeExitGuard::release();
    return status;
}

int startSelfTest(int& argc, char** argv)
{
    const SelfTest::Identity identity{QString::fromLatin1(kApplicationIdentifier),
                                      QString::fromLatin1(kApplicationVersion)};
    if (const auto status = SelfTest::preflight(SelfTest::report(), identity, &platform::x11::x11DisplayCount))
        return *status;
    return runModeTask(argc, argv, &SelfTest::run, selfTestLostAtStart(), &selfTestDisplayLost);
}

int startProofMode(int& argc, char** argv, proofs::ModeKind kind, QCoro::Task<int> (*runner)(),
                   ModeExitGuard::OnLost onLost)
{
    proofs::reserveStandardOutput();
    // Qt's X11 plugin would abort the process without a display; the mode reports it instead.
    if (platform::x11::x11DisplayCount() == 0) {
        proofs::printFailure(proofs::proofMode(kind), QString::fromLatin1(proofs::kNoDisplays));
        return 1;
    }
    // A display that vanished before the application object could connect is no display at all.
    const QByteArray noDisplays =
        proofs::failureLine(proofs::proofMode(kind), QString::fromLatin1(proofs::kNoDisplays)).toUtf8() + '\n';
    return runModeTask(argc, argv, runner, {1, {}, noDisplays}, onLost);
}

int startNormal(int& argc, char** argv)
{
    // Qt's X11 plugin aborts without a display; say it in one line instead.
    if (platform::x11::x11DisplayCount() == 0) {
        std::fputs("Zandrel: no X11 display to run on (DISPLAY is unset or cannot be reached); "
                   "Wayland sessions are not supported.\n",
                   stderr);
        return 1;
    }
    nameApplication();
    QtArguments qtArguments(argc > 0 ? argv[0] : nullptr);
    QApplication app(qtArguments.argc(), qtArguments.argv());
    return runTrayApplication(app);
}

} // namespace zandrel
