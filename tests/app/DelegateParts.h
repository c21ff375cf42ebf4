// The objects a tray delegate is handed beside its settings and quick save, made as the
// composition root makes them, for tests that launch a delegate of their own. Declared before
// the delegate, so that they outlive it.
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

namespace zandrel::test {

struct DelegateParts {
    PinManager pins;
    OpenEditors editors{pins};
    UpdaterController updater{std::make_unique<UnavailableUpdater>()};
    TextRecognizer recognizer;
    OCRResultPanelController textResults;
    CapturePanelController cards;

    // The delegate's services: these objects with the test's settings, quick save, history and
    // way of telling the user.
    AppDelegate::Services services(SettingsStore& settings, std::unique_ptr<QuickSave> quickSave,
                                   CaptureHistory* history = nullptr,
                                   std::function<void(const QString&, const QString&)> tellUser = {})
    {
        return {settings,   std::move(quickSave), pins,  editors, updater,
                recognizer, textResults,          cards, history, std::move(tellUser)};
    }
};

} // namespace zandrel::test
