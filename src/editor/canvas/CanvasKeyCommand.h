// The canvas's key table: which command a key press stands for, given the current tool.
//
// Kept apart from acting on it so that the canvas can claim exactly the keys it will take when
// the window's shortcuts ask first. Command is Ctrl here, Option is Alt. The tool letters are
// the bare keys only: any modifier, a keypad key, or Caps Lock (which Qt reports only in the
// native modifiers) passes the key on.
#pragma once

#include "model/ToolType.h"

#include <Qt>

#include <optional>

class QKeyEvent;

namespace zandrel {

struct CanvasKeyCommand {
    enum class Kind { applyCrop, cancelCrop, undo, redo, deleteSelected, chooseTool };
    Kind kind;
    ToolType tool = ToolType::select; // for chooseTool

    // The command of a key press, or nothing when the key is to be passed on.
    static std::optional<CanvasKeyCommand> of(int key, Qt::KeyboardModifiers modifiers, bool capsLock,
                                              ToolType currentTool);
    static std::optional<CanvasKeyCommand> of(const QKeyEvent& event, ToolType currentTool);

    // Whether the native modifier state of a key event has Caps Lock on.
    static bool capsLockIn(const QKeyEvent& event);
};

} // namespace zandrel
