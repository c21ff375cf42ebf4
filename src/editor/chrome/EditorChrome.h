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

class EditorChipButton;
class EditorGlyphButton;
class EditorLabelButton;
class EditorSlabView;
class EditorSwatchButton;
class EditorWidthButton;
class ReadoutLabel;

struct EditorChrome {
    EditorSlabView* palette = nullptr;
    EditorSlabView* styleBar = nullptr;
    EditorSlabView* actionBar = nullptr;
    EditorSlabView* cropBar = nullptr;

    // The palette's tools, top to bottom in their groups.
    std::map<ToolType, EditorGlyphButton*> toolButtons;
    // The style bar: the swatches and widths in their tables' order, and the custom colour.
    QList<EditorSwatchButton*> swatchButtons;
    EditorGlyphButton* customColorButton = nullptr;
    QList<EditorWidthButton*> widthButtons;
    // The action bar.
    EditorGlyphButton* undoButton = nullptr;
    EditorGlyphButton* redoButton = nullptr;
    EditorLabelButton* pinButton = nullptr;
    EditorLabelButton* copyButton = nullptr;
    EditorLabelButton* saveButton = nullptr;
    // The crop bar.
    std::map<CropAspect, EditorChipButton*> aspectButtons;
    ReadoutLabel* cropSizeLabel = nullptr;
    EditorLabelButton* cropCancelButton = nullptr;
    EditorLabelButton* cropApplyButton = nullptr;

    // Builds the four bars as children of the view.
    static EditorChrome build(QWidget* view);
};

} // namespace zandrel
