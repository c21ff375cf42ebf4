/*
 * Runs the whole self-test. It opens the machine's X11 services, then walks the sections in report
 * order, awaiting each check so that no two overlap, and returns the exit status from the report's
 * summary. preflight prints the header and ends the run with status 2 when the display probe finds
 * no display. Checks that need the screen source go through onScreen, so a machine without a
 * source still lists them, as failures carrying the opening error. captureSlot is filled by the
 * fullscreen capture and read by later Capture and Features checks.
 */
#include "selftest/SelfTest.h"

#include "panel/card/CapturePanelController.h"
#include "panel/history/CaptureHistory.h"
#include "platform/x11/X11ClipboardReader.h"
#include "platform/x11/X11HotKeyService.h"
#include "platform/x11/X11WindowManagerHints.h"
#include "platform/x11/screen/X11ScreenSource.h"
#include "selftest/CaptureChecks.h"
#include "selftest/CardChecks.h"
#include "selftest/EditorChromeSuite.h"
#include "selftest/EditorSuite.h"
#include "selftest/Harness.h"
#include "selftest/OCRSuite.h"
#include "selftest/RecordingCheck.h"
#include "selftest/ScreenCapturePermissionChecks.h"
#include "selftest/ShortcutSuite.h"
#include "selftest/StitchingAndHistoryChecks.h"

namespace zandrel::SelfTest {

namespace {

// A check that drives the screen source, or one that fails with the reason there is none.
Body onScreen(Machine& machine, const std::function<Body(platform::ScreenSource&)>& makeBody)
{
    if (machine.screenSource)
        return makeBody(*machine.screenSource);
    // Without a source, the body copies the opening error and throws it when the check runs, so
    // the check is still recorded, as a failure.
    return [reason = machine.screenSourceError]() -> QCoro::Task<QString> {
        throw Failure{reason};
        // The co_return makes the lambda a coroutine, so the exception is raised inside the task
        // when check() awaits it, not while the body is being built.
        co_return {};
    };
}

// The process's card stack on this machine's screens: display ids from the screen source,
// translucency where a compositing manager runs, cards on every desktop with a click-through
// margin.
CardStackAccess machineCardStack(Machine& machine, CapturePanelController& controller)
{
    // The hints are static so that they outlive every card service given their address.
    static platform::x11::X11WindowManagerHints hints;
    // Without a screen source the controller's services are left as they were.
    if (machine.screenSource)
        controller.setServices(CapturePanelController::servicesFor(*machine.screenSource, &hints));
    return cardStackOf(controller);
}

} // namespace

QString headerText(const Identity& identity)
{
    // For example, an empty bundle identifier and no version give "Zandrel self-test — NO BUNDLE
    // ID ?" followed by a blank line.
    const QString id = identity.bundleIdentifier.isEmpty() ? QStringLiteral("NO BUNDLE ID") : identity.bundleIdentifier;
    return QStringLiteral("Zandrel self-test — ") + id + QLatin1Char(' ') +
        identity.version.value_or(QStringLiteral("?")) + QLatin1Char('\n');
}

Report& report()
{
    // One report for the whole process, built on first use and printing to standard output.
    static Report instance;
    return instance;
}

std::optional<int> preflight(Report& report, const Identity& identity, const DisplayProbe& probe)
{
    report.print(headerText(identity));
    // Any positive display count lets the run go on. A count of zero or less prints the notice and
    // yields 2, which is distinct from summarize()'s 0 and 1.
    if (probe() > 0)
        return std::nullopt;
    printNoDisplayNotice(report);
    return 2;
}

void printNoDisplayNotice(Report& report)
{
    report.print(QStringLiteral("NO DISPLAY ATTACHED OR THE DISPLAY IS ASLEEP."));
    report.print(QStringLiteral("Capture, panel and recording checks cannot run. Wake the display"));
    report.print(QStringLiteral("(`xset dpms force on`) and rerun. This is not a code failure."));
}

Machine openMachine()
{
    Machine machine;
    // A failed open leaves screenSource empty and keeps its description, which onScreen reports
    // later.
    if (auto source = platform::x11::X11ScreenSource::open())
        machine.screenSource = std::move(source.value());
    else
        machine.screenSourceError = source.description();
    machine.clipboardReader = std::make_shared<platform::x11::X11ClipboardReader>();
    machine.hotKeys = std::make_shared<platform::x11::X11HotKeyService>();
    return machine;
}

QCoro::Task<int> runSections(Report& report, Machine& machine, Services services)
{
    // The sections in report order.
    report.print(QStringLiteral("Permissions"));
    // Each co_await completes one check before the next is started, so output lines and shared
    // state never interleave.
    co_await check(report, QStringLiteral("Screen Recording granted"), onScreen(machine, screenRecordingGranted));

    // The suite prints the section's heading; the magnify check stands under it.
    co_await runShortcutSuite(report, machine.screenSource.get(), machine.screenSourceError, *machine.hotKeys);
    co_await check(report, QStringLiteral("Editor never magnifies a small capture"), checkNeverMagnifies);

    // Filled by "Fullscreen capture"; read by the checks after it.
    ImageRef captureSlot;
    report.print(QStringLiteral("\nCapture"));
    co_await check(report, QStringLiteral("Fullscreen capture"),
                   onScreen(machine, [&](platform::ScreenSource& s) { return fullscreenCapture(s, captureSlot); }));
    co_await check(report, QStringLiteral("Capture is not a blank frame"), captureIsNotABlankFrame(captureSlot));
    co_await check(report, QStringLiteral("Capture reaches the clipboard"),
                   captureReachesTheClipboard(machine.clipboardReader, captureSlot));
    co_await check(report, QStringLiteral("Area capture matches the selection"),
                   onScreen(machine, [](platform::ScreenSource& s) { return areaCaptureMatchesTheSelection(s); }));

    co_await runOCRSuite(report, machine.clipboardReader, services.recognizer, services.textResults);

    // The twelve Features checks, in report order.
    report.print(QStringLiteral("\nFeatures"));
    co_await check(report, QStringLiteral("Scrolling capture stitches"), scrollingCaptureStitches());
    co_await check(report, QStringLiteral("History saves and lists"),
                   historySavesAndLists(historyOf(services.history), captureSlot));
    // The card stack is configured once, after the capture checks, and every panel check below
    // shares it.
    const CardStackAccess cards = machineCardStack(machine, services.cards);
    co_await check(report, QStringLiteral("Quick access panel shows on screen"),
                   quickAccessPanelShowsOnScreen(cards, captureSlot));
    co_await check(report, QStringLiteral("Three panels stack without overlap"),
                   threePanelsStackWithoutOverlap(cards, captureSlot));
    co_await check(report, QStringLiteral("Panel size ignores capture shape"), panelSizeIgnoresCaptureShape(cards));
    co_await check(report, QStringLiteral("Hover never covers the capture"),
                   hoverNeverCoversTheCapture(cards, captureSlot));
    co_await check(report, QStringLiteral("Window capture keeps Retina pixels"),
                   onScreen(machine, [](platform::ScreenSource& s) { return windowCaptureKeepsRetinaPixels(s); }));
    co_await check(
        report, QStringLiteral("Caption does not inflate a real capture"),
        onScreen(machine, [&](platform::ScreenSource& s) { return captionDoesNotInflateARealCapture(cards, s); }));
    co_await check(report, QStringLiteral("Panel metadata reports real pixels"), panelMetadataReportsRealPixels(cards));
    co_await check(report, QStringLiteral("Panel backdrop matches the OS"),
                   panelBackdropMatchesTheOS(cards, captureSlot));
    co_await check(report, QStringLiteral("Rapid captures do not overwrite each other"),
                   rapidCapturesDoNotOverwriteEachOther(historyOf(services.history)));
    // Without sound: the check proves the picture path and never opens the audio server.
    co_await check(report, QStringLiteral("Recording writes a real movie"),
                   onScreen(machine, [](platform::ScreenSource& s) { return recordingWritesARealMovie(s); }));

    // The editor suites print their own sections and record into the same report, so summarize()
    // counts their outcomes too.
    co_await runEditorSuite(report);
    co_await runEditorChromeSuite(report);
    co_return report.summarize();
}

QCoro::Task<int> run(Services services)
{
    // The machine lives in this frame for the whole awaited run, so the references that checks
    // hold to its screen source stay valid.
    Machine machine = openMachine();
    co_return co_await runSections(report(), machine, services);
}

} // namespace zandrel::SelfTest
