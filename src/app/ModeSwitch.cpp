#include "app/ModeSwitch.h"

#include "app/AppIdentity.h"
#include "platform/x11/X11DisplayProbe.h"
#include "platform/x11/X11ScreenSource.h"
#include "proofs/ModeFrame.h"
#include "selftest/SelfTest.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>

namespace zandrel {

namespace {

// A proof or demo runs on the X11 screen, opened once the application object exists (the
// screen's scale comes from Qt).
template <proofs::ModeKind Kind>
QCoro::Task<> runProofOnX11()
{
    auto source = platform::x11::X11ScreenSource::open();
    if (!source) {
        co_await proofs::runProofMode(Kind, source.error());
        co_return;
    }
    co_await proofs::runProofMode(Kind, source.value().get());
}

template <proofs::ModeKind Kind>
int startProof(int& argc, char** argv)
{
    return startProofMode(argc, argv, Kind, &runProofOnX11<Kind>);
}

} // namespace

const std::array<Mode, 9>& modeTable()
{
    static const std::array<Mode, 9> table{{
        {"--self-test", &startSelfTest},
        {"--panel-preview", nullptr},
        {"--editor-proof", &startProof<proofs::ModeKind::editorProof>},
        {"--crop-proof", &startProof<proofs::ModeKind::cropProof>},
        {"--editor-ui-proof", nullptr},
        {"--ocr-ui-proof", nullptr},
        {"--hero-demo", nullptr},
        {"--blur-demo", &startProof<proofs::ModeKind::blurDemo>},
        {"--crop-demo", &startProof<proofs::ModeKind::cropDemo>},
    }};
    return table;
}

const Mode* selectMode(std::span<const Mode> table, std::span<char* const> arguments)
{
    for (const Mode& mode : table) {
        if (!mode.start)
            continue;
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
// with the process left turning its loop forever.
QCoro::Task<> guarded(QCoro::Task<> (*runner)())
{
    try {
        co_await runner();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Zandrel: the mode stopped on an unexpected error: %s\n", e.what());
        QCoreApplication::exit(1);
    } catch (...) {
        std::fprintf(stderr, "Zandrel: the mode stopped on an unexpected error\n");
        QCoreApplication::exit(1);
    }
}

} // namespace

int runModeTask(int& argc, char** argv, QCoro::Task<> (*runner)())
{
    nameApplication();
    QApplication app(argc, argv);
    // Closing a mode's last window (an editor a check opened) must not end the run half-way.
    QApplication::setQuitOnLastWindowClosed(false);
    // Queued so the runner begins inside the loop: its exit() would be lost before exec().
    QTimer::singleShot(0, &app, [runner] { guarded(runner); });
    return app.exec();
}

int startSelfTest(int& argc, char** argv)
{
    const SelfTest::Identity identity{QString::fromLatin1(kApplicationIdentifier),
                                      QString::fromLatin1(kApplicationVersion)};
    if (const auto status = SelfTest::preflight(SelfTest::report(), identity, &platform::x11::x11DisplayCount))
        return *status;
    return runModeTask(argc, argv, &SelfTest::run);
}

int startProofMode(int& argc, char** argv, proofs::ModeKind kind, QCoro::Task<> (*runner)())
{
    proofs::reserveStandardOutput();
    // Qt's X11 plugin would abort the process without a display; the mode reports it instead.
    if (platform::x11::x11DisplayCount() == 0) {
        proofs::printFailure(proofs::proofMode(kind), QString::fromLatin1(proofs::kNoDisplays));
        return 1;
    }
    return runModeTask(argc, argv, runner);
}

int startNormal(int& /*argc*/, char** /*argv*/)
{
    std::fputs("Zandrel: the tray application is not part of this build yet; "
               "run `zandrel --self-test` for the self-test.\n",
               stderr);
    return 0;
}

} // namespace zandrel
