#include "app/TrayApplication.h"

#include "app/AppDelegate.h"
#include "app/DelegateParts.h"
#include "app/QuickSave.h"
#include "app/QuitOnSignals.h"
#include "app/SecondClickGuard.h"
#include "app/SingleInstance.h"
#include "app/StatusBarController.h"
#include "base/SystemLog.h"
#include "panel/history/CaptureHistory.h"
#include "platform/pulse/PulseAudioSource.h"
#include "platform/x11/X11CaptureAccess.h"
#include "platform/x11/X11ClipboardReader.h"
#include "platform/x11/X11HotKeyService.h"
#include "platform/x11/X11WindowManagerHints.h"
#include "platform/x11/screen/X11ScreenSource.h"
#include "platform/x11/screen/X11SyntheticInput.h"
#include "settings/SettingsStore.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <cstdio>

namespace zandrel {

int runTrayApplication(QApplication& app, SingleInstance* instance)
{
    // Editors, pinned images and the settings window come and go; only "Quit Zandrel" ends it.
    QApplication::setQuitOnLastWindowClosed(false);

    auto screen = platform::x11::X11ScreenSource::open();
    if (!screen) {
        std::fprintf(stderr, "Zandrel: cannot read the X11 screen: %s\n", qPrintable(screen.description()));
        return 1;
    }
    // Recordings take the system's sound from PulseAudio (or PipeWire's pulse server).
    screen.value()->setAudioSource(std::make_shared<platform::pulse::PulseAudioSource>());
    platform::x11::X11CaptureAccess access;
    // Without XTest there is no scrolling capture; everything else works.
    auto input = platform::x11::X11SyntheticInput::open(*screen.value());
    platform::x11::X11WindowManagerHints hints;
    // The hot keys' own display connection opens at registration; no thread.
    platform::x11::X11HotKeyService hotKeys;

    // The tray program's one instance of each shared object, handed down from here; each outlives
    // the delegate and everything it makes.
    SettingsStore settings(SettingsStore::userFilePath());
    auto quickSave = std::make_unique<QuickSave>(settings);
    // The user's capture history, pruned by the settings' retention.
    CaptureHistory history(CaptureHistory::defaultDirectory(), CaptureHistory::retentionOf(settings));

    // What saves killed mid-write left behind in the program's own folders; a save of another
    // display's Zandrel in the same folder holds its temporary locked and keeps it.
    const auto removedStale = [](int removed, const char* what, const QString& folder) {
        if (removed > 0)
            SystemLog::write(QStringLiteral("[Zandrel] Removed %1 unfinished %2(s) from %3")
                                 .arg(removed)
                                 .arg(QLatin1String(what), folder));
    };
    removedStale(QuickSave::removeStaleTemporaries(quickSave->folder()), "quick save", quickSave->folder());
    removedStale(history.removeStaleTemporaries(), "history save", history.historyDirectory());
    DelegateParts parts;
    AppDelegate delegate({*screen.value(), access, input ? input.value().get() : nullptr, &hints, &hotKeys,
                          std::make_shared<platform::x11::X11ClipboardReader>()},
                         parts.services(settings, std::move(quickSave), &history));
    // A later start on this display opens the menu here, by the icon, instead of a second icon.
    if (instance && instance->role() == SingleInstance::Role::first) {
        instance->listen([delegate = QPointer<AppDelegate>(&delegate)](const QString& message) {
            if (message == QLatin1String(SingleInstance::kOpenMenu) && delegate && delegate->statusBarController())
                delegate->statusBarController()->showMenuByIcon();
        });
    }
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &delegate,
                     [&delegate] { delegate.applicationWillTerminate(); });
    // Logout, shutdown and Ctrl+C end the program as "Quit Zandrel" does.
    QuitOnSignals quitOnSignals;
    // A window opened by the first click of a double click (an editor from the history) takes
    // nothing from its second.
    SecondClickGuard secondClicks;
    app.installEventFilter(&secondClicks);
    // Launching finishes inside the loop, as the delegate's windows and timers need it.
    QTimer::singleShot(0, &delegate, [&delegate] { delegate.applicationDidFinishLaunching(); });
    app.exec();
    if (instance)
        instance->stopListening();
    return 0;
}

} // namespace zandrel
