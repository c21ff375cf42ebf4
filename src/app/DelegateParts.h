// The tray program's one instance of each object a tray delegate is handed beside its settings,
// quick save and history: the tray's composition root holds them, and so do tests and benches
// that launch a delegate of their own, built the same way. Declared before the delegate, so that
// they outlive it and everything it makes.
#pragma once

#include "app/AppDelegate.h"
#include "app/QuickSave.h"
#include "app/UpdaterController.h"
#include "editor/OpenEditors.h"
#include "editor/pin/PinManager.h"
#include "ocr/OCRResultPanelController.h"
#include "ocr/TextRecognizer.h"
#include "panel/card/CapturePanelController.h"

#include <functional>
#include <memory>

namespace zandrel {

struct DelegateParts {
    // The one pin manager; it outlives every editor it opens.
    PinManager pins;
    // The one list of open editors, whoever opened them.
    OpenEditors editors{pins};
    // No update source is configured: the check says so.
    UpdaterController updater{std::make_unique<UnavailableUpdater>()};
    // Loads its engine once the icon has docked; released when the application quits.
    TextRecognizer recognizer;
    OCRResultPanelController textResults;
    // Given its screens, window hints, pin manager and auto-close at launch.
    CapturePanelController cards;

    // The delegate's services: these objects with the given settings, quick save, history and
    // way of telling the user.
    AppDelegate::Services services(SettingsStore& settings, std::unique_ptr<QuickSave> quickSave,
                                   CaptureHistory* history = nullptr,
                                   std::function<void(const QString&, const QString&)> tellUser = {})
    {
        return {settings,   std::move(quickSave), pins,  editors, updater,
                recognizer, textResults,          cards, history, std::move(tellUser)};
    }
};

} // namespace zandrel
