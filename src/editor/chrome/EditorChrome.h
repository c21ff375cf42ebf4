// The editor's four floating bars as built: the tool palette, the style bar, the action bar and
// the crop bar, each a slab holding its buttons at their places, and every button its owner
// binds. Building connects nothing: the owner (the root view) wires the buttons to its actions
// and places the slabs with EditorChromeLayout.
//
// The slabs are made children of the given view in the order palette, style bar, action bar,
// crop bar, so later ones stack above earlier ones; the crop bar starts hidden and transparent.
#pragma once

#include "model/CropAspect.h"
#include "model/ToolType.h"

#include <QList>

#include <map>

class QWidget;

namespace zandrel {

class ChromeChipButton;
class ChromeGlyphButton;
class ChromeLabelButton;
class EditorSlabView;
class ChromeSwatchButton;
class ChromeWidthButton;
class ReadoutLabel;

struct EditorChrome {
    EditorSlabView* palette = nullptr;
    EditorSlabView* styleBar = nullptr;
    EditorSlabView* actionBar = nullptr;
    EditorSlabView* cropBar = nullptr;

    // The palette's tools, top to bottom in their groups.
    std::map<ToolType, ChromeGlyphButton*> toolButtons;
    // The style bar: the swatches and widths in their tables' order, and the custom colour.
    QList<ChromeSwatchButton*> swatchButtons;
    ChromeGlyphButton* customColorButton = nullptr;
    QList<ChromeWidthButton*> widthButtons;
    // The action bar.
    ChromeGlyphButton* undoButton = nullptr;
    ChromeGlyphButton* redoButton = nullptr;
    ChromeLabelButton* pinButton = nullptr;
    ChromeLabelButton* copyButton = nullptr;
    ChromeLabelButton* saveButton = nullptr;
    // The crop bar.
    std::map<CropAspect, ChromeChipButton*> aspectButtons;
    ReadoutLabel* cropSizeLabel = nullptr;
    ChromeLabelButton* cropCancelButton = nullptr;
    ChromeLabelButton* cropApplyButton = nullptr;

    // Builds the four bars as children of the view.
    static EditorChrome build(QWidget* view);
};

} // namespace zandrel
