// What the cards and the history window ask of the editor, carried out by the composition root:
// panel/ knows nothing of the editor. An editor on an image opens in the process's one list of
// open editors, its window in front; a pin goes to the process's pin manager.
#pragma once

namespace zandrel {

class CapturePanelController;
class HistoryWindowController;
class OpenEditors;
class PinManager;

namespace PanelEditors {

// `editors` and `pins` outlive the cards' use of them.
void connectCards(CapturePanelController& cards, OpenEditors& editors, PinManager& pins);
// `editors` outlives the history window controller's use of it.
void connectHistory(HistoryWindowController& history, OpenEditors& editors);

} // namespace PanelEditors

} // namespace zandrel
