// The canvas's key table through real key events: what each key does and which keys are passed
// on to the window.
#include "CanvasHarness.h"
#include "editor/canvas/CanvasKeyCommand.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QCoreApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

using namespace zandrel;
using zandrel::test::CanvasHarness;
using zandrel::test::plainImage;

namespace {

// Sent as the native modifier state of a bare R press below, which the canvas must pass on like a
// modified one.
constexpr quint32 x11CapsLock = 0x2;

// Each test gets its own harness on a 400 x 300 white image, with two red rectangles so that undo,
// redo and delete have something to act on.
struct KeyFixture : ::testing::Test {
    KeyFixture() : h(plainImage(400, 300, Qt::white), {400, 300})
    {
        h.doc->add(RectangleAnnotation{QUuid::createUuid(), 0, Qt::red, 3, {20, 20}, {50, 50}});
        h.doc->add(RectangleAnnotation{QUuid::createUuid(), 0, Qt::red, 3, {120, 20}, {50, 50}});
    }
    CanvasHarness h;
};

} // namespace

TEST_F(KeyFixture, BareLettersChooseToolsAndAnyModifierOrCapsLockPassesThemOn)
{
    const struct {
        int key;
        ToolType tool;
    } letters[] = {
        {Qt::Key_V, ToolType::select},  {Qt::Key_C, ToolType::crop},      {Qt::Key_R, ToolType::rectangle},
        {Qt::Key_E, ToolType::ellipse}, {Qt::Key_A, ToolType::arrow},     {Qt::Key_L, ToolType::line},
        {Qt::Key_P, ToolType::pen},     {Qt::Key_H, ToolType::highlight}, {Qt::Key_B, ToolType::blur},
        {Qt::Key_T, ToolType::text},    {Qt::Key_N, ToolType::number},
    };
    // The tool is reset to arrow before each letter, so a letter that changed nothing fails its
    // tool check; only A, whose tool is arrow, relies on the returned value alone.
    for (const auto& l : letters) {
        h.tools->currentTool.set(ToolType::arrow);
        // Lowercase text from the key code: Key_R lies 17 after Key_A, giving 'a' + 17, that is
        // 'r'.
        const QString text(QChar(u'a' + (l.key - Qt::Key_A)));
        EXPECT_TRUE(h.key(l.key, Qt::NoModifier, text)) << text.toStdString();
        EXPECT_EQ(h.tools->currentTool(), l.tool) << text.toStdString();
    }

    h.tools->currentTool.set(ToolType::arrow);
    const struct {
        const char* name;
        Qt::KeyboardModifiers mods;
        quint32 native;
        QString text;
    } passed[] = {
        {"Shift+R", Qt::ShiftModifier, 0, QStringLiteral("R")},
        {"Alt+R", Qt::AltModifier, 0, QStringLiteral("r")},
        {"Ctrl+R", Qt::ControlModifier, 0, QString(QChar(0x12))},
        {"Meta+R", Qt::MetaModifier, 0, QStringLiteral("r")},
        {"keypad", Qt::KeypadModifier, 0, QStringLiteral("r")},
        {"Caps Lock", Qt::NoModifier, x11CapsLock, QStringLiteral("R")},
    };
    // Each press must reach the window and leave the arrow tool chosen.
    for (const auto& p : passed) {
        EXPECT_FALSE(h.key(Qt::Key_R, p.mods, p.text, p.native)) << p.name;
        EXPECT_EQ(h.tools->currentTool(), ToolType::arrow) << p.name;
    }
    EXPECT_FALSE(h.key(Qt::Key_X, Qt::NoModifier, QStringLiteral("x"))) << "no tool's letter";
    EXPECT_FALSE(h.key(Qt::Key_F1)) << "no letter at all";
    // Eight: the six R presses above, then X and F1; the eleven letter presses were all taken and
    // added none.
    EXPECT_EQ(h.keysPassedOn(), 8);
}

TEST_F(KeyFixture, ToolLettersFollowTheCropRule)
{
    h.tools->currentTool.set(ToolType::crop);
    h.tools->cropRect.set(QRectF(10, 10, 50, 50));
    h.key(Qt::Key_C, Qt::NoModifier, QStringLiteral("c"));
    EXPECT_TRUE(h.tools->cropRect()) << "choosing crop again keeps the pending rectangle";
    h.key(Qt::Key_V, Qt::NoModifier, QStringLiteral("v"));
    EXPECT_EQ(h.tools->currentTool(), ToolType::select);
    EXPECT_FALSE(h.tools->cropRect());
}

TEST_F(KeyFixture, UndoAndRedoOnCtrlZWhateverElseIsHeldAndWithAnyTool)
{
    const struct {
        const char* name;
        Qt::KeyboardModifiers mods;
        ToolType tool;
        qsizetype annotationsAfter;
    } cases[] = {
        {"Ctrl+Z undoes", Qt::ControlModifier, ToolType::select, 1},
        {"Shift+Ctrl+Z redoes", Qt::ControlModifier | Qt::ShiftModifier, ToolType::select, 2},
        {"Alt+Ctrl+Z undoes", Qt::ControlModifier | Qt::AltModifier, ToolType::arrow, 1},
        {"Shift+Ctrl+Z redoes again", Qt::ControlModifier | Qt::ShiftModifier, ToolType::arrow, 2},
        {"Meta+Ctrl+Z undoes", Qt::ControlModifier | Qt::MetaModifier, ToolType::pen, 1},
        {"Ctrl+Z undoes with the crop tool", Qt::ControlModifier, ToolType::crop, 0},
        {"Ctrl+Z with nothing to undo is still taken", Qt::ControlModifier, ToolType::crop, 0},
    };
    // The cases run in order on one history. From two rectangles, undo gives 1, redo 2, undo 1,
    // redo 2 and undo 1. The crop-tool undo then reaches 0, and the last case finds nothing left
    // to undo yet is still taken.
    for (const auto& c : cases) {
        h.tools->currentTool.set(c.tool);
        EXPECT_TRUE(h.key(Qt::Key_Z, c.mods)) << c.name;
        EXPECT_EQ(h.doc->annotations().size(), c.annotationsAfter) << c.name;
    }
    // No case reached the window, not even the undo with an empty history.
    EXPECT_EQ(h.keysPassedOn(), 0);
}

TEST_F(KeyFixture, DeleteRemovesTheSelectionWithAnyModifiers)
{
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers mods;
    } cases[] = {
        {"Backspace", Qt::Key_Backspace, Qt::NoModifier},
        {"Ctrl+Backspace", Qt::Key_Backspace, Qt::ControlModifier},
        {"Shift+Delete", Qt::Key_Delete, Qt::ShiftModifier},
    };
    // Stays at the fixture's two: each case adds a third rectangle and selects it, and the key
    // must remove it and clear the selection.
    qsizetype left = h.doc->annotations().size();
    for (const auto& c : cases) {
        h.doc->add(RectangleAnnotation{QUuid::createUuid(), 0, Qt::red, 3, {220, 120}, {50, 50}});
        h.doc->selectedAnnotationID.set(h.doc->annotations().last().id());
        EXPECT_TRUE(h.key(c.key, c.mods)) << c.name;
        EXPECT_EQ(h.doc->annotations().size(), left) << c.name;
        EXPECT_FALSE(h.doc->selectedAnnotationID()) << c.name;
    }
    // With nothing selected, Delete is claimed but removes nothing.
    EXPECT_TRUE(h.key(Qt::Key_Delete)) << "taken without a selection too";
    EXPECT_EQ(h.doc->annotations().size(), left);
}

TEST_F(KeyFixture, CropKeysOnlyWhileCropping)
{
    h.tools->currentTool.set(ToolType::arrow);
    EXPECT_FALSE(h.key(Qt::Key_Return));
    EXPECT_FALSE(h.key(Qt::Key_Escape));
    // The fixture is new, so the count holds only Return and Escape, both passed on outside crop.
    EXPECT_EQ(h.keysPassedOn(), 2);

    h.tools->currentTool.set(ToolType::crop);
    h.tools->cropRect.set(QRectF(20, 20, 100, 100));
    EXPECT_TRUE(h.key(Qt::Key_Return, Qt::ShiftModifier)) << "whatever the modifiers";
    // Confirming the 100 x 100 rectangle crops the base image to 100 points square, measured in
    // points by pointSize.
    EXPECT_EQ(pointSize(h.doc->baseImage()), QSizeF(100, 100));
    EXPECT_EQ(h.tools->currentTool(), ToolType::select);
}

TEST_F(KeyFixture, TheCanvasClaimsItsKeysBeforeTheWindowsShortcuts)
{
    int shortcutFired = 0;
    auto* undoAction = new QAction(h.window.get());
    undoAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    undoAction->setShortcutContext(Qt::WindowShortcut);
    QObject::connect(undoAction, &QAction::triggered, [&] { ++shortcutFired; });
    h.window->addAction(undoAction);
    // A ShortcutOverride the canvas accepts is delivered to it as a key press instead of
    // triggering the window's Ctrl+Z action; the test checks the acceptance only.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Z, Qt::ControlModifier);
    QCoreApplication::sendEvent(h.canvas, &override);
    EXPECT_TRUE(override.isAccepted());
    QKeyEvent save(QEvent::ShortcutOverride, Qt::Key_S, Qt::ControlModifier);
    QCoreApplication::sendEvent(h.canvas, &save);
    EXPECT_FALSE(save.isAccepted()) << "Ctrl+S belongs to the window";
}

TEST(CanvasKeys, WithoutModelsEveryKeyIsPassedOn)
{
    // A canvas with no document or tool state set.
    AnnotationCanvasView canvas;
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    EXPECT_FALSE(canvas.handleKeyDown(del));
}

TEST(CanvasKeys, TheCanvasHasTheKeysWhenItsWindowOpensAndNoClickTakesThemAway)
{
    CanvasHarness h(plainImage(200, 100, Qt::white), {200, 100});
    // The canvas has focus as soon as the harness has shown the window.
    EXPECT_EQ(h.window->focusWidget(), h.canvas);
    h.button->setFocus();
    h.tools->currentTool.set(ToolType::rectangle);
    // Focus is moved to the button first, so a click that took focus would show as the canvas
    // here.
    h.click({50, 50});
    EXPECT_EQ(h.window->focusWidget(), h.button) << "a click on the canvas does not take the focus";
}
