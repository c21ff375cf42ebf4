/*
 * Wires a capture panel's cards and the history window to the shared editor list and pin manager,
 * so that a request opens and shows an editor on the image, or pins the image.
 */
#include "app/PanelEditors.h"

#include "editor/EditorWindowController.h"
#include "editor/OpenEditors.h"
#include "editor/pin/PinManager.h"
#include "panel/card/CapturePanelController.h"
#include "panel/history/HistoryWindowController.h"

namespace zandrel::PanelEditors {

void connectCards(CapturePanelController& cards, OpenEditors& editors, PinManager& pins)
{
    // The lambdas hold `editors` and `pins` by reference, and the connections last as long as
    // `cards`, so both must outlive it.
    QObject::connect(&cards, &CapturePanelController::editorRequested, &cards,
                     [&editors](const QImage& image) { editors.open(image)->showWindow(); });
    QObject::connect(&cards, &CapturePanelController::pinRequested, &cards,
                     [&pins](const QImage& image) { pins.pin(image); });
}

void connectHistory(HistoryWindowController& history, OpenEditors& editors)
{
    QObject::connect(&history, &HistoryWindowController::editorRequested, &history,
                     [&editors](const QImage& image) { editors.open(image)->showWindow(); });
}

} // namespace zandrel::PanelEditors
