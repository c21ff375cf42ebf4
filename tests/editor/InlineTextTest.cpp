// Inline text editing through real events: opening, typing, the commit rules for blank and
// untrimmed text, re-editing, what ends an edit and what does not, the editor's size, and the
// pixel check that typed glyphs land where the committed annotation draws them.
#include "../model/QtPrinters.h"
#include "CanvasHarness.h"
#include "model/Colors.h"
#include "model/TextMetrics.h"
#include "support/TestSupport.h"

#include <QAction>
#include <QFontMetricsF>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace zandrel;
using zandrel::test::CanvasHarness;
using zandrel::test::plainImage;

namespace {

// Fixture whose canvas is the image's own size, 400 x 300, with the text tool chosen in purple at
// size 30. The event loop is spun once after setting the tool state and before any test clicks.
// Clicks given in image points therefore land on the same view points.
struct TextFixture : ::testing::Test {
    TextFixture() : h(plainImage(400, 300, Qt::white), {400, 300})
    {
        h.tools->currentTool.set(ToolType::text);
        h.tools->strokeColor.set(SystemColors::purple());
        h.tools->fontSize.set(30);
        test::spin();
    }
    // Returns whatever editor the click left open, or null if the click opened none, so callers
    // assert on it before using it.
    InlineTextEditor* open(QPointF at)
    {
        h.click(at);
        return h.canvas->textEditor();
    }
    // Both helpers send keys to the canvas's current editor, so they are only meaningful between
    // an open and the keystroke that ends the edit.
    void type(const QString& s) { QTest::keyClicks(h.canvas->textEditor(), s); }
    void press(int key) { QTest::keyClick(h.canvas->textEditor(), Qt::Key(key)); }
    // Null unless the document holds exactly one annotation. Cases that expect nothing added
    // therefore cannot pass by accident through a leftover annotation.
    const TextAnnotation* onlyText() const
    {
        return h.doc->annotations().size() == 1 ? h.doc->annotations()[0].as<TextAnnotation>() : nullptr;
    }
    CanvasHarness h;
};

} // namespace

// Cancelling an empty edit must leave no annotation and no undo entry, remove the click monitor,
// detach the editor and hand focus back to the canvas.
TEST_F(TextFixture, EscapeWithNothingTypedLeavesNoTrace)
{
    InlineTextEditor* editor = open({50, 100});
    ASSERT_TRUE(editor);
    EXPECT_EQ(h.window->focusWidget(), editor) << "typing goes into the editor at once";
    EXPECT_TRUE(h.canvas->hasTextClickMonitor());
    press(Qt::Key_Escape);
    EXPECT_FALSE(h.canvas->textEditor());
    EXPECT_FALSE(h.canvas->textSession());
    EXPECT_FALSE(h.canvas->hasTextClickMonitor());
    EXPECT_EQ(editor->parentWidget(), nullptr) << "the editor left the canvas";
    EXPECT_TRUE(h.doc->annotations().isEmpty());
    EXPECT_TRUE(h.doc->undoStack().isEmpty());
    EXPECT_EQ(h.window->focusWidget(), h.canvas);
}

// Whitespace alone, including a tab and a no-break space, counts as blank and is dropped. Anything
// else is kept byte for byte, with no trimming.
TEST_F(TextFixture, BlankTextIsDroppedAndOtherTextIsStoredExactlyAsTyped)
{
    const struct {
        const char* name;
        QString typed; // "\n" typed as Return
        bool added;
    } cases[] = {
        {"spaces and line breaks only", QStringLiteral("  \n \n"), false},
        {"a tab and a no-break space", QStringLiteral("\t\u00a0"), false},
        {"two lines", QStringLiteral("Hello\nworld"), true},
        {"leading and trailing blanks kept", QStringLiteral("  padded \n"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so onlyText sees only this case's annotation.
        h.doc->annotations.set({});
        // A session with no annotation id, so every case creates a new text rather than editing
        // the previous one.
        h.canvas->beginTextSession(TextSession{std::nullopt, {50, 100}, 30, Qt::black}, QString());
        // Each line break is sent as a Return key rather than inserted as text. For example, "  \n
        // \n" becomes insert "  ", Return, insert " ", Return, insert "".
        const QStringList lines = c.typed.split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                press(Qt::Key_Return);
            h.canvas->textEditor()->insertText(lines[i]);
        }
        press(Qt::Key_Escape);
        if (!c.added) {
            EXPECT_TRUE(h.doc->annotations().isEmpty());
            continue;
        }
        ASSERT_TRUE(onlyText());
        EXPECT_EQ(onlyText()->text, c.typed);
    }
}

// The committed text takes its position from the click and its size and colour from the tool
// state. It reaches the document only on Escape, as one undo entry, and is left unselected.
TEST_F(TextFixture, ANewTextTakesTheClickPointAndTheToolStyle)
{
    open({50, 100});
    type(QStringLiteral("INLINE"));
    press(Qt::Key_Return);
    type(QStringLiteral("ZOQ"));
    EXPECT_TRUE(h.doc->annotations().isEmpty()) << "nothing reaches the document while typing";
    press(Qt::Key_Escape);
    const TextAnnotation* t = onlyText();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text, QStringLiteral("INLINE\nZOQ"));
    EXPECT_EQ(t->position, QPointF(50, 100));
    EXPECT_EQ(t->fontSize, 30);
    EXPECT_EQ(t->strokeColor, SystemColors::purple());
    // The fixture never sets a stroke width, so 3 is whatever the tool state holds by default.
    EXPECT_EQ(t->strokeWidth, 3);
    EXPECT_FALSE(h.doc->selectedAnnotationID());
    EXPECT_EQ(h.doc->undoStack().size(), 1);
}

TEST_F(TextFixture, ReEditingKeepsTheAnnotationAndEmptyingRemovesIt)
{
    open({80, 180});
    type(QStringLiteral("OLD"));
    press(Qt::Key_Escape);
    ASSERT_TRUE(onlyText());
    const TextAnnotation old = *onlyText();

    // A click at (90, 175) falls inside the text committed at (80, 180), so it reopens that
    // annotation instead of starting a new one.
    InlineTextEditor* editor = open({90, 175});
    ASSERT_TRUE(editor);
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("OLD"));
    EXPECT_EQ(editor->textCursor().position(), 3) << "the insertion point is at the end";
    // The range {0, 3} covers all of "OLD", so the whole text is replaced.
    editor->insertText(QStringLiteral("NEW WORDS"), InlineTextEditor::TextRange{0, 3});
    press(Qt::Key_Escape);
    ASSERT_TRUE(onlyText());
    EXPECT_EQ(onlyText()->id, old.id);
    EXPECT_EQ(onlyText()->text, QStringLiteral("NEW WORDS"));
    EXPECT_EQ(onlyText()->position, old.position);
    // Two entries: the first commit and the edit. Undo and redo then step across the edit alone.
    EXPECT_EQ(h.doc->undoStack().size(), 2);
    h.doc->undo();
    ASSERT_TRUE(onlyText());
    EXPECT_EQ(onlyText()->text, QStringLiteral("OLD"));
    h.doc->redo();

    // Reopening without a change records nothing.
    open({90, 175});
    press(Qt::Key_Escape);
    EXPECT_EQ(h.doc->undoStack().size(), 2);

    editor = open({90, 175});
    // A range reaching far past the end clears everything. The emptied text is removed, and that
    // removal is itself undoable, as the undo below shows.
    editor->insertText(QString(), InlineTextEditor::TextRange{0, 999});
    press(Qt::Key_Escape);
    EXPECT_TRUE(h.doc->annotations().isEmpty());
    h.doc->undo();
    ASSERT_TRUE(onlyText());
    EXPECT_EQ(onlyText()->text, QStringLiteral("NEW WORDS"));
}

// TextRange reads as {start, length}. {5, 1} replaces the "f" at index 5 of "aXYdef", and a start
// past the end clamps to an append.
TEST_F(TextFixture, InsertTextReplacesTheSelectionOrAGivenRange)
{
    InlineTextEditor* editor = open({50, 100});
    editor->insertText(QStringLiteral("abcdef"));
    QTextCursor c = editor->textCursor();
    c.setPosition(1);
    c.setPosition(3, QTextCursor::KeepAnchor);
    editor->setTextCursor(c);
    editor->insertText(QStringLiteral("XY"));
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("aXYdef"));
    editor->insertText(QStringLiteral("€"), InlineTextEditor::TextRange{5, 1});
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("aXYde€"));
    editor->insertText(QStringLiteral("!"), InlineTextEditor::TextRange{100, 5});
    EXPECT_EQ(editor->toPlainText(), QStringLiteral("aXYde€!")) << "a range past the end appends";
}

// An edit survives presses on itself, presses in another window and losing window activation. It
// ends on a press on another view of its own window or a focus move within that window.
TEST_F(TextFixture, WhatEndsAnEditAndWhatDoesNot)
{
    // Another window, with a button of its own.
    QWidget other;
    auto* otherButton = new QPushButton(QStringLiteral("Elsewhere"), &other);
    other.show();

    InlineTextEditor* editor = open({50, 100});
    type(QStringLiteral("Kept"));
    h.pressWidget(editor->viewport(), {3, 3});
    EXPECT_EQ(h.canvas->textEditor(), editor) << "a press on the editor moves the caret";
    h.pressWidget(otherButton);
    EXPECT_EQ(h.canvas->textEditor(), editor) << "a press in another window leaves the edit open";
    QFocusEvent deactivated(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(editor, &deactivated);
    EXPECT_EQ(h.canvas->textEditor(), editor) << "the window losing activation leaves it open";

    // A press on the palette commits before the button acts.
    qsizetype seenByButton = -1;
    // Records the annotation count at the moment the button fires, showing the commit happened
    // before the press reached the button.
    QObject::connect(h.button, &QPushButton::pressed, [&] { seenByButton = h.doc->annotations().size(); });
    h.pressWidget(h.button);
    EXPECT_FALSE(h.canvas->textEditor());
    EXPECT_EQ(seenByButton, 1);

    // The focus going to another view of the window ends it and leaves the focus there.
    open({50, 200});
    type(QStringLiteral("Second"));
    h.button->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(h.canvas->textEditor());
    EXPECT_EQ(h.doc->annotations().size(), 2);
    EXPECT_EQ(h.window->focusWidget(), h.button);
}

// An Escape shortcut on the window counts any Escape that escapes the editor. The crop tool with a
// set crop rect would also react to an Escape passed on.
TEST_F(TextFixture, EscapeInTheEditorNeverReachesTheCropOrTheWindow)
{
    int windowEscapes = 0;
    auto* escape = new QAction(h.window.get());
    escape->setShortcut(QKeySequence(Qt::Key_Escape));
    QObject::connect(escape, &QAction::triggered, [&] { ++windowEscapes; });
    h.window->addAction(escape);

    h.tools->currentTool.set(ToolType::crop);
    h.tools->cropRect.set(QRectF(10, 10, 100, 100));
    test::spin();
    h.canvas->beginTextSession(TextSession{std::nullopt, {200, 200}, 24, Qt::black}, QStringLiteral("x"));
    // Accepting ShortcutOverride is what stops the window's QAction shortcut from taking the
    // Escape before the editor's own key handling.
    QKeyEvent override(QEvent::ShortcutOverride, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(h.canvas->textEditor(), &override);
    EXPECT_TRUE(override.isAccepted());
    press(Qt::Key_Escape);
    EXPECT_FALSE(h.canvas->textEditor());
    EXPECT_EQ(h.tools->cropRect(), QRectF(10, 10, 100, 100));
    EXPECT_EQ(h.tools->currentTool(), ToolType::crop);
    EXPECT_EQ(h.keysPassedOn(), 0);
    EXPECT_EQ(windowEscapes, 0);
}

TEST_F(TextFixture, ReEditedTextIsHiddenAndTheEditorOutlined)
{
    // Large dark glyphs, so the ink count inside their bounds is well above 100 when the canvas
    // draws them.
    h.doc->add(TextAnnotation{QUuid::createUuid(), 0, Qt::black, 3, {40, 100}, QStringLiteral("WWWW"), 40});
    const QRectF bounds = h.doc->annotations()[0].bounds();
    // Counts pixels with grey below 100 inside the annotation's bounds, measured in image pixels
    // on this scale-1 canvas.
    auto darkInk = [&](const QImage& img) {
        int n = 0;
        for (int y = int(bounds.top()); y < int(bounds.bottom()); ++y)
            for (int x = int(bounds.left()); x < int(bounds.right()); ++x)
                n += qGray(img.pixel(x, y)) < 100;
        return n;
    };
    EXPECT_GT(darkInk(h.render()), 100);

    // Passing the annotation's id marks it as the one under edit, which is what makes the canvas
    // skip drawing it.
    h.canvas->beginTextSession(TextSession{h.doc->annotations()[0].id(), {40, 100}, 40, Qt::black},
                               QStringLiteral("WWWW"));
    const QImage drawn = h.render();
    EXPECT_EQ(darkInk(drawn), 0) << "the canvas leaves the edited text to the editor";
    // The outline sits 3 px outside the editor frame horizontally and 2 px vertically. Only its
    // top row is sampled.
    const QRectF outline = h.canvas->textEditor()->exactFrame().adjusted(-3, -2, 3, 2);
    int blue = 0;
    for (int x = int(outline.left()); x < int(outline.right()); ++x) {
        const QColor c = test::pixel(drawn, x, int(outline.top()));
        blue += c.blue() > 200 && c.red() < 150;
    }
    // Strongly blue, weakly red pixels along that row. A share between a quarter and three
    // quarters of the width separates a dash pattern from a solid or absent line.
    EXPECT_GT(blue, outline.width() / 4) << "a dashed blue line along the top of the outline";
    EXPECT_LT(blue, outline.width() * 3 / 4) << "dashed, not solid";

    // A new text hides nothing.
    h.canvas->beginTextSession(TextSession{std::nullopt, {200, 250}, 40, Qt::black}, QString());
    EXPECT_GT(darkInk(h.render()), 100);
}

TEST(InlineTextLayout, TheEditorWearsTheAnnotationFontAtTheCanvasScale)
{
    // caretRoom is 0.15 x the scaled font size with a floor of 2. At scale 1 that is 0.15 x 24 =
    // 3.6. At scale 0.5 it is 0.15 x 12 = 1.8, which the floor raises to 2.
    const struct {
        const char* name;
        QSize canvas;
        double scale;
        double caretRoom;
    } cases[] = {
        {"scale 1: 0.15 x 24", {400, 300}, 1.0, 3.6},
        {"scale 0.5: at least 2", {200, 150}, 0.5, 2.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CanvasHarness h(plainImage(400, 300, Qt::white), c.canvas);
        ASSERT_DOUBLE_EQ(h.canvas->displayScale(), c.scale);
        h.canvas->beginTextSession(TextSession{std::nullopt, {100, 100}, 24, Qt::black}, QString());
        InlineTextEditor* e = h.canvas->textEditor();
        // The editor's font is the annotation's size times the display scale: 24 at scale 1, 12 at
        // scale 0.5.
        const double px = 24 * c.scale;
        const QFontMetricsF fm(TextMetrics::font(px, e));
        EXPECT_NEAR(QFontMetricsF(e->font()).height(), fm.height(), 1e-9) << "the annotation face at " << px;
        EXPECT_EQ(e->font().family(), TextMetrics::font(24).family());
        const double lineHeight = c.scale * TextMetrics::lineHeight(24);
        EXPECT_NEAR(e->exactFrame().height(), lineHeight, 1e-9) << "an empty editor is one line high";
        // An empty editor's width is 2 plus the caret room: 5.6 at scale 1, 4.0 at scale 0.5.
        EXPECT_NEAR(e->exactFrame().width(), 2 + c.caretRoom, 1e-9);

        e->insertText(QStringLiteral("Wide text"));
        // The laid-out width may round each advance; the metrics do not.
        EXPECT_NEAR(e->exactFrame().width(), fm.horizontalAdvance(QStringLiteral("Wide text")) + c.caretRoom, 1.5);
        EXPECT_NEAR(e->exactFrame().x(), 100 * c.scale, 1e-9);
        e->insertText(QStringLiteral("\nline two\nthree"));
        EXPECT_NEAR(e->exactFrame().height(), 3 * lineHeight, 1e-9);
        // The widget's integer x is the exact frame's x rounded, so the editor never drifts by
        // truncation.
        EXPECT_EQ(e->geometry().x(), int(std::round(e->exactFrame().x())));
    }
}

TEST(InlineTextLayout, TheEditorFollowsTheCanvasWhenItIsResized)
{
    CanvasHarness h(plainImage(400, 300, Qt::white), {400, 300});
    h.canvas->beginTextSession(TextSession{std::nullopt, {100, 100}, 24, Qt::black}, QStringLiteral("Hi"));
    const QFont before = h.canvas->textEditor()->font();
    // Halving the canvas halves the display scale. The editor's x goes from 100 to 50 and its font
    // shrinks with it.
    h.canvas->resize(200, 150);
    EXPECT_NEAR(h.canvas->textEditor()->exactFrame().x(), 50, 1e-9);
    EXPECT_LT(QFontMetricsF(h.canvas->textEditor()->font()).height(), QFontMetricsF(before).height());
}

// Deleting the canvas must also delete its editor and uninstall the click monitor. The button is
// reparented so a click can still be sent after its window's canvas is gone.
TEST(InlineTextLifetime, ACanvasDestroyedWithAnOpenEditTakesItsMonitorAlong)
{
    auto h = std::make_unique<CanvasHarness>(plainImage(200, 100, Qt::white), QSize(200, 100));
    h->canvas->beginTextSession(TextSession{std::nullopt, {10, 50}, 24, Qt::black}, QStringLiteral("unsaved"));
    QPointer<InlineTextEditor> editor = h->canvas->textEditor();
    QPushButton* button = h->button;
    button->setParent(nullptr); // survives the window
    delete h->canvas;
    EXPECT_FALSE(editor);
    QTest::mouseClick(button, Qt::LeftButton); // would reach the monitor if it were still installed
    delete button;
    h.reset();
    test::spin();
}

// The glyphs of the open editor and of the committed annotation, compared on the same canvas.
class InlineGlyphs : public ::testing::TestWithParam<double> {};

namespace {

// Bounding box, darkness-weighted centroid and count of the ink pixels found by inkOf.
struct Ink {
    QRect box;
    QPointF centroid;
    int count = 0;
};

// Dark, neutral pixels only: the editor's blue outline is excluded.
Ink inkOf(const QImage& img)
{
    Ink ink;
    double sx = 0, sy = 0, sw = 0;
    for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = test::pixel(img, x, y);
            const int darkness = 255 - std::max({c.red(), c.green(), c.blue()});
            if (darkness < 60 || c.blue() - c.red() > 40)
                continue;
            ink.box = ink.box.isNull() ? QRect(x, y, 1, 1) : ink.box.united(QRect(x, y, 1, 1));
            sx += x * darkness;
            sy += y * darkness;
            sw += darkness;
            ++ink.count;
        }
    }
    if (sw > 0)
        ink.centroid = {sx / sw, sy / sw};
    return ink;
}

} // namespace

TEST_P(InlineGlyphs, TypedGlyphsLandOnTheCommittedGlyphsWithinOnePixel)
{
    const double scale = GetParam();
    // A canvas of the image size times the scale makes the display scale equal the parameter.
    // Clicks are given in image points times the scale.
    CanvasHarness h(plainImage(600, 300, Qt::white), QSize(int(600 * scale), int(300 * scale)));
    ASSERT_DOUBLE_EQ(h.canvas->displayScale(), scale);
    h.tools->currentTool.set(ToolType::text);
    h.tools->strokeColor.set(Qt::black);
    h.tools->fontSize.set(40);
    test::spin();
    h.click(QPointF(63, 121) * scale);
    ASSERT_TRUE(h.canvas->textEditor());
    QTest::keyClicks(h.canvas->textEditor(), QStringLiteral("Hxg Ay"));
    QTest::keyClick(h.canvas->textEditor(), Qt::Key_Return);
    QTest::keyClicks(h.canvas->textEditor(), QStringLiteral("fjord"));
    test::spin();
    h.grabWithChildren().save(test::artifactDir() + QStringLiteral("/canvas-inline-editor-%1.png").arg(scale));
    // The glyphs only: the insertion point is ink of the same colour.
    h.canvas->textEditor()->setReadOnly(true);
    test::spin();
    const QImage typing = h.grabWithChildren();

    QTest::keyClick(h.canvas->textEditor(), Qt::Key_Escape);
    ASSERT_EQ(h.doc->annotations().size(), 1);
    test::spin();
    const QImage committed = h.grabWithChildren();

    const Ink a = inkOf(typing);
    const Ink b = inkOf(committed);
    ASSERT_GT(b.count, 200);
    // Counts may differ by 15%, but every box edge and both centroid coordinates must agree to
    // within one pixel.
    EXPECT_NEAR(a.count, b.count, b.count * 0.15);
    EXPECT_LE(std::abs(a.box.left() - b.box.left()), 1);
    EXPECT_LE(std::abs(a.box.right() - b.box.right()), 1);
    EXPECT_LE(std::abs(a.box.top() - b.box.top()), 1);
    EXPECT_LE(std::abs(a.box.bottom() - b.box.bottom()), 1);
    EXPECT_NEAR(a.centroid.x(), b.centroid.x(), 1.0);
    EXPECT_NEAR(a.centroid.y(), b.centroid.y(), 1.0);
}

// Named explicitly because generated test names may hold only letters, digits and underscores, and
// "0.5" would not qualify.
INSTANTIATE_TEST_SUITE_P(Canvas, InlineGlyphs, ::testing::Values(1.0, 0.5), [](const auto& test) {
    return test.param == 1.0 ? std::string("scale1") : std::string("scaleHalf");
});

// The self-test's way: a canvas exactly the image's size as the content of a window that is never
// shown, driven by synthesized events handed to the handlers directly.
TEST(InlineTextUnshown, TypingWorksInAWindowThatWasNeverShown)
{
    // The window is never shown. Events go straight to handleMouseDown, handleKeyDown and
    // sendEvent, and the display scale is 1, so the view point (80, 180) is also the committed
    // position.
    QWidget window;
    window.resize(640, 400);
    auto* canvas = new AnnotationCanvasView(&window);
    canvas->resize(640, 400);
    EXPECT_EQ(findCanvasView(&window), canvas);
    auto doc = std::make_shared<AnnotationDocument>(makeImageRef(plainImage(640, 400, Qt::white)));
    auto tools = std::make_shared<ToolState>();
    tools->currentTool.set(ToolType::text);
    canvas->setDocument(doc);
    canvas->setToolState(tools);
    ASSERT_EQ(canvas->displayScale(), 1.0);

    canvas->handleMouseDown(CanvasMouseEvent::at(canvas, {80, 180}));
    InlineTextEditor* e = canvas->textEditor();
    ASSERT_TRUE(e);
    EXPECT_EQ(window.focusWidget(), e) << "the editor is the window's focus even before it is shown";
    e->insertText(QStringLiteral("INLINE"));
    QKeyEvent ret(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    e->handleKeyDown(&ret);
    e->insertText(QStringLiteral("ZOQ"));
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, QString(QChar(0x1b)));
    QCoreApplication::sendEvent(e, &esc);
    EXPECT_FALSE(canvas->textEditor());
    EXPECT_FALSE(e->parentWidget());
    ASSERT_EQ(doc->annotations().size(), 1);
    const TextAnnotation* t = doc->annotations()[0].as<TextAnnotation>();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text, QStringLiteral("INLINE\nZOQ"));
    EXPECT_EQ(t->position, QPointF(80, 180));
    EXPECT_EQ(window.focusWidget(), canvas);
}
