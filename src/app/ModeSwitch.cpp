#include "app/ModeSwitch.h"

#include "app/AppIdentity.h"
#include "app/PanelEditors.h"
#include "app/SingleInstance.h"
#include "app/TrayApplication.h"
#include "editor/OpenEditors.h"
#include "editor/pin/PinManager.h"
#include "ocr/OCRResultPanelController.h"
#include "ocr/TextRecognizer.h"
#include "panel/card/CapturePanelController.h"
#include "panel/history/CaptureHistory.h"
#include "platform/x11/X11DisplayProbe.h"
#include "platform/x11/screen/X11ScreenSource.h"
#include "proofs/ModeFrame.h"
#include "proofs/ModeRunner.h"
#include "selftest/SelfTest.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <utility>

#include <unistd.h>

namespace zandrel {

namespace {

// A proof or demo runs on the X11 screen, opened once the application object exists (the
// screen's scale comes from Qt). The composition root of a proof process: the shared objects
// the modes show, made inside the loop and held until the mode's line is printed.
template <proofs::ModeKind Kind>
QCoro::Task<int> runProofOnX11()
{
    SettingsStore settings(SettingsStore::userFilePath());
    OCRResultPanelController textResults;
    // Where a card shown here opens its editor or pins its image.
    PinManager pins;
    OpenEditors editors(pins);
    CapturePanelController cards({.settings = &settings});
    PanelEditors::connectCards(cards, editors, pins);
    const proofs::Services services{textResults, cards};
    auto source = platform::x11::X11ScreenSource::open();
    if (!source)
        co_return co_await proofs::runProofMode(Kind, source.error(), services);
    co_return co_await proofs::runProofMode(Kind, source.value().get(), services);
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

// The self-test process's composition root: its shared objects, made once the loop runs and
// held until the report is summed up.
QCoro::Task<int> runSelfTest()
{
    TextRecognizer recognizer;
    OCRResultPanelController textResults;
    SettingsStore settings(SettingsStore::userFilePath());
    CaptureHistory history(CaptureHistory::defaultDirectory(), CaptureHistory::retentionOf(settings));
    PinManager pins;
    OpenEditors editors(pins);
    CapturePanelController cards({.settings = &settings});
    PanelEditors::connectCards(cards, editors, pins);
    co_return co_await SelfTest::run({recognizer, textResults, history, cards});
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
        {"--self-test", &startSelfTest, "run the built-in self-test and print its report"},
        {"--panel-preview", &startProof<ModeKind::panelPreview>,
         "draw the capture panel to /tmp/zandrel-panel-preview.png"},
        {"--editor-proof", &startProof<ModeKind::editorProof>, "draw the annotations to /tmp/zandrel-editor-proof.png"},
        {"--crop-proof", &startProof<ModeKind::cropProof>, "draw the crop tool to /tmp/zandrel-crop-proof.png"},
        {"--editor-ui-proof", &startProof<ModeKind::editorUIProof>,
         "draw the editor window to /tmp/zandrel-editor-ui.png"},
        {"--ocr-ui-proof", &startProof<ModeKind::ocrUIProof>,
         "draw the text-recognition panels to /tmp/zandrel-ocr-ui.png"},
        {"--hero-demo", &startProof<ModeKind::heroDemo>, "record /tmp/zandrel-hero-demo.mp4 and its poster"},
        {"--blur-demo", &startProof<ModeKind::blurDemo>, "record /tmp/zandrel-blur-demo.mp4"},
        {"--crop-demo", &startProof<ModeKind::cropDemo>, "record /tmp/zandrel-crop-demo.mp4"},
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
    return runModeTask(argc, argv, &runSelfTest, selfTestLostAtStart(), &selfTestDisplayLost);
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

std::string usageText()
{
    std::string text = "Usage: zandrel [--help | --version | MODE]\n"
                       "\n"
                       "Without a mode, Zandrel runs in the system tray: its icon's menu and the keys Ctrl+Shift+3,\n"
                       "Ctrl+Shift+4 and Ctrl+Shift+5 take screenshots. One runs per user and display; starting it\n"
                       "again opens the running one's menu.\n"
                       "\n"
                       "Modes (each runs on its own, without the tray, and exits):\n";
    const auto line = [&text](std::string_view flag, std::string_view summary) {
        text += "  ";
        text += flag;
        text += std::string(flag.size() < 20 ? 20 - flag.size() : 1, ' ');
        text += summary;
        text += '\n';
    };
    for (const Mode& mode : modeTable())
        line(mode.flag, mode.summary);
    text += "\nOptions:\n";
    line("--help", "show this help and exit");
    line("--version", "show the version and exit");
    return text;
}

int startNormal(int& argc, char** argv)
{
    const std::span<char* const> arguments(argv, static_cast<std::size_t>(std::max(argc, 0)));
    const auto given = [&](std::string_view option) {
        return std::any_of(arguments.begin() + (arguments.empty() ? 0 : 1), arguments.end(),
                           [&](const char* a) { return a && std::string_view(a) == option; });
    };
    if (given("--help")) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (given("--version")) {
        std::printf("%s %s\n", kApplicationName, kApplicationVersion);
        return 0;
    }
    // Qt's X11 plugin aborts without a display; say it in one line instead.
    if (platform::x11::x11DisplayCount() == 0) {
        std::fputs("Zandrel: no X11 display to run on (DISPLAY is unset or cannot be reached); "
                   "Wayland sessions are not supported.\n",
                   stderr);
        return 1;
    }
    // Before any window: a second start shows nothing of its own.
    const std::unique_ptr<SingleInstance> instance = SingleInstance::claim();
    if (instance->role() == SingleInstance::Role::other) {
        instance->tellFirst(QString::fromLatin1(SingleInstance::kOpenMenu));
        std::fputs("Zandrel is already running\n", stdout);
        return 0;
    }
    // Said by the program rather than by whatever started it, so a start that finds another one
    // running says only that. Only to a terminal: a launcher's log needs no such line.
    if (::isatty(STDERR_FILENO))
        std::fputs("Zandrel is running; its icon is in the tray (Ctrl+C here quits it)\n", stderr);
    nameApplication();
    QtArguments qtArguments(argc > 0 ? argv[0] : nullptr);
    QApplication app(qtArguments.argc(), qtArguments.argv());
    return runTrayApplication(app, instance.get());
}

} // namespace zandrel
