/*
 * Maps a key press to a canvas command for the current tool, or to nothing when the key is to be
 * passed on. The event overload reads the key, the modifiers and the native Caps Lock bit, then
 * hands them to the value overload. That overload tries the crop keys first, then Ctrl+Z, then the
 * deletion keys, and only last the bare tool letters.
 */
#include "editor/canvas/CanvasKeyCommand.h"

#include <QKeyEvent>

namespace zandrel {

namespace {

// The letter of a key without modifiers, as typed with Caps Lock off.
QString bareLetter(int key)
{
    // Qt's letter key codes are consecutive, so Key_C gives 'c' (an offset of 2 from Key_A).
    if (key >= Qt::Key_A && key <= Qt::Key_Z)
        return QString(QChar(u'a' + (key - Qt::Key_A)));
    return {};
}

} // namespace

bool CanvasKeyCommand::capsLockIn(const QKeyEvent& event)
{
    // X11's Lock bit of the key event's state; xkb-based platforms use the same bit.
    constexpr quint32 lockMask = 0x2;
    return (event.nativeModifiers() & lockMask) != 0;
}

std::optional<CanvasKeyCommand> CanvasKeyCommand::of(const QKeyEvent& event, ToolType currentTool)
{
    return of(event.key(), event.modifiers(), capsLockIn(event), currentTool);
}

std::optional<CanvasKeyCommand> CanvasKeyCommand::of(int key, Qt::KeyboardModifiers modifiers, bool capsLock,
                                                     ToolType currentTool)
{
    // Return and Escape mean something only under the crop tool; under any other tool they are
    // passed on.
    if (currentTool == ToolType::crop) {
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return CanvasKeyCommand{Kind::applyCrop};
        if (key == Qt::Key_Escape)
            return CanvasKeyCommand{Kind::cancelCrop};
    }
    // Ctrl+Z is taken whatever else is held: Shift turns it into redo, and Ctrl+Alt+Z is still
    // undo.
    if ((modifiers & Qt::ControlModifier) && key == Qt::Key_Z)
        return CanvasKeyCommand{(modifiers & Qt::ShiftModifier) ? Kind::redo : Kind::undo};
    // The deletion keys are taken with any modifiers, since this comes before the bare-key check.
    if (key == Qt::Key_Backspace || key == Qt::Key_Delete)
        return CanvasKeyCommand{Kind::deleteSelected};

    constexpr Qt::KeyboardModifiers anyModifier = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier |
        Qt::MetaModifier | Qt::KeypadModifier | Qt::GroupSwitchModifier;
    // Shift+V or V with Caps Lock on is passed on, not taken as a tool letter.
    if ((modifiers & anyModifier) || capsLock)
        return std::nullopt;
    const QString letter = bareLetter(key);
    if (letter.isEmpty())
        return std::nullopt;
    // The first tool in allToolTypes whose lowercased shortcut matches wins.
    for (ToolType tool : allToolTypes) {
        if (shortcutKey(tool).toLower() == letter)
            return CanvasKeyCommand{Kind::chooseTool, tool};
    }
    return std::nullopt;
}

} // namespace zandrel
